#pragma once

#include <QString>

class QImage;

// A real QR reader for the images the console draws: zbarimg (Debian zbar-tools), the one
// the barcode tests read receipts with.
bool QrReaderAvailable();
// The text of the one QR code in the image as zbarimg reads it; empty when it reads none.
QString ReadQr(const QImage& image);
