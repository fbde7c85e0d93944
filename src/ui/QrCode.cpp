/*
 * Turns bytes into a grid of dark and light modules with libqrencode, then paints that grid black
 * on white inside a quiet-zone border. EncodeQr keeps only the colour bit of each libqrencode
 * module byte, stored row by row in a bool vector. QrImage gives every module the same whole
 * number of pixels.
 */
#include "ui/QrCode.h"

#include <QPainter>

#include <qrencode.h>

#include <memory>

QrSymbol EncodeQr(const QByteArray& text) {
    QrSymbol symbol;
    if (text.isEmpty())
        return symbol;
    // Version 0: the smallest symbol that holds the text.
    const std::unique_ptr<QRcode, decltype(&QRcode_free)> code(
        QRcode_encodeData(int(text.size()),
                          reinterpret_cast<const unsigned char*>(text.constData()), 0,
                          QR_ECLEVEL_M),
        &QRcode_free);
    if (!code)
        return symbol;
    symbol.size = code->width;
    // The product is taken in size_t, so squaring the width cannot overflow int.
    const std::size_t count = std::size_t(code->width) * std::size_t(code->width);
    symbol.modules.resize(count);
    // The lowest bit of each byte is the module's colour; the others say what the
    // module is part of.
    for (std::size_t i = 0; i < count; ++i)
        symbol.modules[i] = (code->data[i] & 1) != 0;
    return symbol;
}

QImage QrImage(const QrSymbol& symbol, int minSide) {
    if (symbol.size <= 0)
        return {};
    const int modules = symbol.size + 2 * kQrQuietModules;
    // Rounds up to a whole scale: 21 modules plus 8 quiet ones is 29, so minSide 264 gives (264 +
    // 28) / 29 = 10 and a 290-pixel image.
    const int scale = std::max(1, (minSide + modules - 1) / modules);
    QImage image(modules * scale, modules * scale, QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter painter(&image);
    for (int y = 0; y < symbol.size; ++y)
        for (int x = 0; x < symbol.size; ++x)
            if (symbol.dark(x, y))
                painter.fillRect((x + kQrQuietModules) * scale, (y + kQrQuietModules) * scale,
                                 scale, scale, Qt::black);
    return image;
}
