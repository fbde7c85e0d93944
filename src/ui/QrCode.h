#pragma once

#include <QByteArray>
#include <QImage>

#include <vector>

// A QR code symbol as modules: size x size, row by row, true where dark.
struct QrSymbol {
    int size = 0; // 0: nothing could be encoded
    std::vector<bool> modules;

    bool dark(int x, int y) const { return modules[std::size_t(y) * std::size_t(size) + x]; }
};

// The quiet zone the standard asks for round a symbol, in modules: a camera finds the
// symbol by its edge, and a dark frame or a picture close to it hides that edge.
constexpr int kQrQuietModules = 4;

// Encodes the bytes as they are (byte mode), with error correction level M: a
// smudged screen or a glare on it still reads. An empty symbol (size 0) when the text
// does not fit the largest symbol.
QrSymbol EncodeQr(const QByteArray& text);

// The symbol black on white with its quiet zone, each module a square of whole pixels
// (so no module is blurred between two), as few as make the image at least minSide
// pixels wide. A null image for an empty symbol.
QImage QrImage(const QrSymbol& symbol, int minSide);
