/*
 * Builds the ESC/POS drawer-kick command and routes it to the receipt printer. OpenCashDrawer
 * refuses page printers and any type other than 3, previews the pulse for the screen connection,
 * and otherwise queues it on the spooler with a copied route.
 */
#include "printing/CashDrawer.h"

#include "printing/EscPosRoute.h"
#include "printing/ReceiptSpooler.h"

#include <algorithm>

QByteArray CashDrawerPulse(int pin, int pulseMs) {
    const int ms = std::clamp(pulseMs, kDrawerPulseMinMs, kDrawerPulseMaxMs);
    // Rounds up to 2 ms steps: 101 ms gives t1 51 and t2 102, provided 101 lies within the clamp
    // range.
    const int t1 = (ms + 1) / 2;
    // 255 is the largest value one byte can hold: t1 128 would give 256, so t2 becomes 255.
    const int t2 = std::min(2 * t1, 255);
    QByteArray bytes("\x1B\x70", 2);
    bytes.append(static_cast<char>(pin == 1 ? 1 : 0));
    bytes.append(static_cast<char>(t1));
    bytes.append(static_cast<char>(t2));
    return bytes;
}

DrawerStart OpenCashDrawer(const TPrintSettings& Settings, const QString& reason) {
    DrawerStart start;
    if (Settings.PrinterType == 0) {
        start.refusal =
            QStringLiteral("У страничного принтера нет денежного ящика: ящик открывается "
                           "через принтер чеков ESC/POS");
        return start;
    }
    if (Settings.PrinterType != 3) {
        start.refusal = QStringLiteral("Невозможно открыть принтер");
        return start;
    }
    // The worker gets values only, never the settings it could find changed by then.
    EscPosRoute route = EscPosRoute::fromSettings(Settings);
    route.jobTitle = QStringLiteral("Денежный ящик");
    start.printer = route.name();
    const QByteArray pulse = CashDrawerPulse(Settings.DrawerPin, Settings.DrawerPulse);
    if (route.connection == ecScreen) {
        start.preview = pulse;
        return start;
    }
    // The lambda captures the route and pulse by value, so the worker needs no reference to
    // Settings.
    start.job = ReceiptSpooler::instance().submitDrawer(
        start.printer, reason, [route, pulse] { deliverDrawerPulse(route, pulse); });
    return start;
}
