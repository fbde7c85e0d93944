/*
 * Turns the console's device list into the /api/kiosks document. Each row becomes a KioskView,
 * with its colours resolved against a palette and its waiting order taken from a WebOrderOf. Each
 * view then becomes compact JSON bytes, and the document is written around those bytes without
 * parsing them again. CoreOrders supplies the orders from the console core, and ThreadStateName
 * also gives the metrics' state labels.
 */
#include "web/KiosksJson.h"

#include "console/ConsoleCore.h"
#include "console/DeviceListModel.h"
#include "console/SystemColors.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QPalette>

QString ThreadStateName(TThreadState state) {
    switch (state) {
    case tsSuspended:
        return QStringLiteral("tsSuspended");
    case tsWaiting:
        return QStringLiteral("tsWaiting");
    case tsConnecting:
        return QStringLiteral("tsConnecting");
    case tsConnected:
        return QStringLiteral("tsConnected");
    case tsDisconnected:
        return QStringLiteral("tsDisconnected");
    case tsWorkingIdle:
        return QStringLiteral("tsWorkingIdle");
    case tsWorkingOrder:
        return QStringLiteral("tsWorkingOrder");
    case tsOrderingFinished:
        return QStringLiteral("tsOrderingFinished");
    case tsError:
        return QStringLiteral("tsError");
    case tsWaitingVersion:
        return QStringLiteral("tsWaitingVersion");
    case tsObsoleteVersion:
        return QStringLiteral("tsObsoleteVersion");
    }
    // A value outside the listed states still gets a name made of "ts" and its number: 42 gives
    // "ts42".
    return QStringLiteral("ts%1").arg(int(state));
}

QString IsoTimeWithOffset(const QDateTime& time) {
    const int offset = time.offsetFromUtc();
    // The sign is written apart, and the hours and minutes come from the absolute offset: -12600
    // seconds is 210 minutes, written "-03:30".
    const int minutes = (offset < 0 ? -offset : offset) / 60;
    // toOffsetFromUtc keeps the instant and fixes its offset, so the wall time printed is the one
    // the suffix names.
    return time.toOffsetFromUtc(offset).toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss")) +
           (offset < 0 ? QLatin1Char('-') : QLatin1Char('+')) +
           QStringLiteral("%1:%2")
               .arg(minutes / 60, 2, 10, QLatin1Char('0'))
               .arg(minutes % 60, 2, 10, QLatin1Char('0'));
}

QJsonObject KioskJson(const KioskView& kiosk, bool showSums) {
    QJsonObject order;
    if (kiosk.order) {
        order.insert(QStringLiteral("waiting_s"), kiosk.order->waitingSeconds);
        // Without showSums the key is left out altogether, so the client sees no sum rather than
        // zero.
        if (showSums)
            order.insert(QStringLiteral("sum"), kiosk.order->sum);
    }
    return QJsonObject{
        {QStringLiteral("id"), kiosk.id},
        {QStringLiteral("name"), kiosk.name},
        {QStringLiteral("address"), kiosk.address},
        {QStringLiteral("port"), kiosk.port},
        {QStringLiteral("enabled"), kiosk.enabled},
        {QStringLiteral("state"), ThreadStateName(kiosk.state)},
        {QStringLiteral("status"), kiosk.status},
        {QStringLiteral("color"), kiosk.color.name(QColor::HexRgb)},
        {QStringLiteral("text_color"), kiosk.textColor.name(QColor::HexRgb)},
        {QStringLiteral("since"), kiosk.since.isValid()
                                      ? QJsonValue(IsoTimeWithOffset(kiosk.since.toLocalTime()))
                                      : QJsonValue(QJsonValue::Null)},
        {QStringLiteral("order"), kiosk.order ? QJsonValue(order) : QJsonValue(QJsonValue::Null)},
    };
}

KioskView ViewOf(const DeviceListModel& model, int row, const QPalette& palette,
                 const WebOrderOf& orderOf) {
    KioskView view;
    const auto device = model.DeviceAt(row);
    // A row without a device gives a default view (empty id, tsSuspended, no order), which still
    // becomes an object in the document.
    if (!device)
        return view;
    const QModelIndex index = model.index(row, 0);
    // The id, enabled flag, status text, colours and time come from the model's roles, as the list
    // shows them; the name, address, port and state come from the device itself.
    view.id = model.data(index, DeviceListModel::IdRole).toString();
    view.name = device->Name;
    view.address = device->Address();
    view.port = device->Port();
    view.enabled = model.data(index, DeviceListModel::EnabledRole).toBool();
    view.state = device->ThreadState();
    view.status = model.data(index, DeviceListModel::StateTextRole).toString();
    view.color = ColorToQColor(
        model.data(index, DeviceListModel::CellBackgroundRole).value<TColor>(), palette);
    view.textColor =
        ColorToQColor(model.data(index, DeviceListModel::CellTextRole).value<TColor>(), palette);
    view.since = model.data(index, DeviceListModel::SinceRole).toDateTime();
    // Without orderOf the view has no order, and its "order" is null.
    if (orderOf)
        view.order = orderOf(*device);
    return view;
}

QPalette WebPalette() {
    // Without a GUI application there is no desktop palette to ask; QPalette's own
    // (black-based) stands in, so the document is made all the same.
    return qobject_cast<QGuiApplication*>(QCoreApplication::instance()) ? QGuiApplication::palette()
                                                                        : QPalette();
}

QByteArray KioskJsonBytes(const KioskView& kiosk, bool showSums) {
    return QJsonDocument(KioskJson(kiosk, showSums)).toJson(QJsonDocument::Compact);
}

QByteArray KiosksJson(const QString& console, const QDateTime& now,
                      const std::vector<QByteArray>& kioskObjects) {
    // Written as QJsonDocument writes the compact object (its keys sorted), the kiosks'
    // bytes as they are: nothing is parsed or made again.
    const auto text = [](const QString& value) {
        // A one-element JSON array of the string, less its brackets, is the string quoted and
        // escaped just as QJsonDocument writes it: ["a\"b"] gives "a\"b".
        const QByteArray array = QJsonDocument(QJsonArray{value}).toJson(QJsonDocument::Compact);
        return array.mid(1, array.size() - 2);
    };
    // This is only a reservation: 64 bytes for the fixed keys and the time, the console name twice
    // over for escapes, and each kiosk with its comma; the array grows past it when needed.
    qsizetype size = 64 + console.size() * 2;
    for (const QByteArray& kiosk : kioskObjects)
        size += kiosk.size() + 1;
    QByteArray document;
    document.reserve(size);
    // The keys go in the order console, kiosks, time, which is the sorted order QJsonDocument
    // uses.
    document += "{\"console\":";
    document += text(console);
    document += ",\"kiosks\":[";
    for (std::size_t i = 0; i < kioskObjects.size(); ++i) {
        if (i > 0)
            document += ',';
        document += kioskObjects[i];
    }
    document += "],\"time\":";
    document += text(IsoTimeWithOffset(now));
    document += '}';
    return document;
}

QByteArray KiosksJson(const DeviceListModel& model, const QString& console, const QDateTime& now,
                      bool showSums, const WebOrderOf& orderOf) {
    const QPalette palette = WebPalette();
    std::vector<QByteArray> kiosks;
    kiosks.reserve(std::size_t(model.rowCount()));
    for (int row = 0; row < model.rowCount(); ++row)
        kiosks.push_back(KioskJsonBytes(ViewOf(model, row, palette, orderOf), showSums));
    return KiosksJson(console, now, kiosks);
}

WebOrderOf CoreOrders(const ConsoleCore& core) {
    // The function holds core by reference, so it must not be called after the core is gone.
    return [&core](const TDeviceItem& device) -> std::optional<WebOrder> {
        const KioskOrder* order = core.Order(core.OrderOf(&device));
        if (!order)
            return std::nullopt;
        // Whole seconds, truncated: 2999 ms of waiting gives 2, and an invalid timer gives 0.
        return WebOrder{order->waiting.isValid() ? order->waiting.elapsed() / 1000 : 0, order->sum};
    };
}
