#pragma once

#include "core/VersionUtils.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QString>

class TDeviceItem;

// "Сумма заказа: %d руб. %.2d коп.": whole roubles truncated toward zero, kopecks the
// fraction times 100 rounded to nearest with halves to even.
QString OrderSumText(double orderBilled);

// One kiosk's order as it stood when its payment began: read from the kiosk's record
// once, under its lock, with the order's name taken from its document once. The order
// window, the journal and the alerts all show this value, so they never disagree and
// never take the record's lock again. An order the kiosk changes makes a new value.
struct KioskOrder {
    QString kiosk;   // the kiosk's name
    QString address; // "address:port" of its record
    TVersion kioskVersion;
    double sum = 0;
    QString invoice;       // the invoice text the kiosk sent, as the window shows it
    QString document;      // the order's XML document; empty when the kiosk sent none
    QString name;          // /order/name of the document; empty without one
    QDateTime opened;      // UTC
    QElapsedTimer waiting; // started when the payment began

    static KioskOrder Read(TDeviceItem& device);
    // The text of /order/name of an order document; empty when there is none or the
    // document does not parse.
    static QString NameOf(const QString& document);
    // Whether the kiosk can take the customer back into the order.
    bool CanReturnToOrder() const;
};
