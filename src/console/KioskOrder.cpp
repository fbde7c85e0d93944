#include "console/KioskOrder.h"

#include "kiosk/ClientThread.h"
#include "printing/XMLUtils.h"

#include <cmath>
#include <exception>

namespace {

// Delphi's "%.2d": at least two digits, the sign in front of them.
QString twoDigits(qint64 value) {
    const QString digits =
        QString::number(value < 0 ? -value : value).rightJustified(2, QLatin1Char('0'));
    return value < 0 ? QLatin1Char('-') + digits : digits;
}

const TVersion& resumeVersion() {
    static const TVersion v(QStringLiteral("6.3.0.0"));
    return v;
}

} // namespace

QString OrderSumText(double orderBilled) {
    // A sum too large for the roubles field, or not a number at all, is as good as
    // an unreadable one.
    if (!std::isfinite(orderBilled) || std::fabs(orderBilled) > 1e15)
        orderBilled = -1.0;
    const double whole = std::trunc(orderBilled);
    auto roubles = static_cast<qint64>(whole);
    // nearbyint follows the default rounding mode: to nearest, halves to even.
    auto kopecks = static_cast<qint64>(std::nearbyint((orderBilled - whole) * 100.0));
    // 12.996 would otherwise read "12 руб. 100 коп.".
    if (kopecks >= 100 || kopecks <= -100) {
        const qint64 sign = kopecks > 0 ? 1 : -1;
        roubles += sign;
        kopecks -= sign * 100;
    }
    return QStringLiteral("Сумма заказа: %1 руб. %2 коп.").arg(roubles).arg(twoDigits(kopecks));
}

KioskOrder KioskOrder::Read(TDeviceItem& device) {
    KioskOrder order;
    order.waiting.start();
    // UTC: the journal keeps instants, and local time would ask the zone on this thread.
    order.opened = QDateTime::currentDateTimeUtc();
    order.kiosk = device.Name;
    order.address = QStringLiteral("%1:%2").arg(device.Address()).arg(device.Port());
    {
        TDeviceLock lock(device);
        order.kioskVersion = device.Version();
        order.sum = device.OrderBilled;
        order.invoice = device.Invoice;
        order.document = device.OrderXML;
    }
    order.name = NameOf(order.document);
    return order;
}

QString KioskOrder::NameOf(const QString& document) {
    if (document.isEmpty())
        return {};
    try {
        auto xml = CreateXMLDocument();
        xml->SetAsync(false);
        if (!xml->LoadXML(document))
            return {};
        return GetXPathText(*xml, QStringLiteral("/order/name")).trimmed();
    } catch (const std::exception&) {
        // A name is worth a row, not a failed order window.
        return {};
    }
}

bool KioskOrder::CanReturnToOrder() const {
    return kioskVersion.NewerThan(resumeVersion()) || kioskVersion.Equal(resumeVersion());
}
