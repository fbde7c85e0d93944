#pragma once

#include "console/DashboardSettings.h"
#include "kiosk/ClientThread.h"

#include <QByteArray>
#include <QColor>
#include <QDateTime>
#include <QJsonObject>
#include <QString>

#include <functional>
#include <optional>
#include <vector>

class ConsoleCore;
class DeviceListModel;
class QPalette;

// The /api/kiosks document: the kiosk list as the web face shows it. What leaves the
// console is chosen here, field by field: never an invoice, an order document or an
// order's name, and an order's sum only where the venue asked for it.

// A waiting order as the web face shows it.
struct WebOrder {
    qint64 waitingSeconds = 0;
    double sum = 0;
};

// One kiosk as the document shows it, colours resolved.
struct KioskView {
    QString id; // the record's stable id
    QString name;
    QString address;
    int port = 0;
    bool enabled = false;
    TThreadState state = tsSuspended;
    QString status;
    QColor color;
    QColor textColor;
    QDateTime since; // when it entered its state; invalid: not heard yet
    std::optional<WebOrder> order;
};

// The order a kiosk's customer waits with; nullopt when none waits.
using WebOrderOf = std::function<std::optional<WebOrder>(const TDeviceItem&)>;

// "tsWorkingIdle": the state's name in the code, which scripts can rely on.
QString ThreadStateName(TThreadState state);
// "2026-12-13T14:05:09+03:00": the time with its offset from UTC.
QString IsoTimeWithOffset(const QDateTime& time);

QJsonObject KioskJson(const KioskView& kiosk, bool showSums);

// The kiosk of the list's row, its cell's colours with system colours resolved against
// palette.
KioskView ViewOf(const DeviceListModel& model, int row, const QPalette& palette,
                 const WebOrderOf& orderOf);

// The palette system colours are resolved against: the application's, or QPalette's own
// (black-based) in a program without a GUI.
QPalette WebPalette();

// One kiosk's object as compact JSON, the bytes the document and the event stream carry.
QByteArray KioskJsonBytes(const KioskView& kiosk, bool showSums);

// The document around kiosk objects already made (KioskJsonBytes), in the list's order:
// what lets a face keep each kiosk's object until that kiosk changes.
QByteArray KiosksJson(const QString& console, const QDateTime& now,
                      const std::vector<QByteArray>& kioskObjects);

// {"console": …, "time": …, "kiosks": [...]}, the kiosks in the list's order. System
// colours are resolved against the application's palette (a plain black-based one in a
// program without a GUI).
QByteArray KiosksJson(const DeviceListModel& model, const QString& console, const QDateTime& now,
                      bool showSums, const WebOrderOf& orderOf);

// The open orders of the console core.
WebOrderOf CoreOrders(const ConsoleCore& core);
