// The QR code of the board's address: a real reader (zbarimg) reads back exactly the
// text encoded, and the image keeps the quiet zone a camera needs round the symbol.
#include "QrReaderSupport.h"
#include "TestUtil.h"

#include "ui/QrCode.h"

#include <QImage>

#include <gtest/gtest.h>

namespace {

// Whether every pixel of the rectangle is white.
bool allWhite(const QImage& image, const QRect& area) {
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x)
            if (image.pixel(x, y) != qRgb(255, 255, 255))
                return false;
    return true;
}

TEST(QrCode, ReadsBackAsTheTextWithItsQuietZone) {
    if (!QrReaderAvailable())
        GTEST_SKIP() << "zbarimg (Debian package zbar-tools) is not installed";
    const struct {
        const char* text;
        int minSide;
    } cases[] = {
        // The address as the dialog makes it: a 43-character key.
        {"http://192.168.100.200:65535/board?token=Xy7_-k2bT9qLm0ZpR4sVw8nJcH3dF6gA1eU5oI-Kt_Q",
         264},
        {"http://[fd00::1]:8787/board?token=AAAAAAAAAAAAAAAAAAAAAA", 264},
        // A side that is no whole number of modules: the next that is, never less.
        {"http://127.0.0.1:1/board?token=a", 100},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const QrSymbol symbol = EncodeQr(QByteArray(c.text));
        ASSERT_GT(symbol.size, 0);
        const QImage image = QrImage(symbol, c.minSide);
        ASSERT_FALSE(image.isNull());
        const int modules = symbol.size + 2 * kQrQuietModules;
        ASSERT_EQ(image.width() % modules, 0) << "a module is a whole number of pixels";
        EXPECT_EQ(image.width(), image.height());
        EXPECT_GE(image.width(), c.minSide);
        const int scale = image.width() / modules;
        EXPECT_LT((scale - 1) * modules, c.minSide) << "no bigger than needed";
        const int quiet = kQrQuietModules * scale;
        const int side = image.width();
        EXPECT_TRUE(allWhite(image, QRect(0, 0, side, quiet)));
        EXPECT_TRUE(allWhite(image, QRect(0, side - quiet, side, quiet)));
        EXPECT_TRUE(allWhite(image, QRect(0, 0, quiet, side)));
        EXPECT_TRUE(allWhite(image, QRect(side - quiet, 0, quiet, side)));
        // The finder patterns' outer corners sit right at the quiet zone.
        EXPECT_EQ(image.pixel(quiet, quiet), qRgb(0, 0, 0));
        EXPECT_EQ(image.pixel(side - quiet - 1, quiet), qRgb(0, 0, 0));
        EXPECT_EQ(image.pixel(quiet, side - quiet - 1), qRgb(0, 0, 0));

        EXPECT_EQ(ReadQr(image), QString::fromLatin1(c.text));
    }
}

TEST(QrCode, NothingToShowForNoTextOrTooMuch) {
    EXPECT_EQ(EncodeQr({}).size, 0);
    // Byte mode at level M holds 2331 bytes at most.
    EXPECT_GT(EncodeQr(QByteArray(2331, 'a')).size, 0);
    const QrSymbol tooLong = EncodeQr(QByteArray(2332, 'a'));
    EXPECT_EQ(tooLong.size, 0);
    EXPECT_TRUE(QrImage(tooLong, 264).isNull());
}

} // namespace
