#pragma once

#include "console/AlertSettings.h"
#include "kiosk/ClientThread.h"

#include <QElapsedTimer>
#include <QHash>
#include <QList>
#include <QObject>
#include <QString>
#include <QTime>

#include <memory>

class NotificationSink;
class QTimer;
class SoundSink;

// Makes sure a customer who waits is never missed, and a kiosk that falls silent is
// noticed, even while the console sits hidden in the tray.
//
// The main window tells it what happens; it decides what the operator hears and sees:
// - OrderWindowOpened(device, sum): when an order window opens (sum = the device's
//   OrderBilled as the window shows it). At once a notification "<kiosk>: заказ на
//   <sum> ждёт подтверждения", the alert sound and the tray's "order waits" icon.
//   While any order waits, one combined reminder repeats every RepeatSeconds (the same
//   text for one order, "Ждут подтверждения: N заказов" with a line per kiosk for
//   more), each time replacing the previous bubble and with the sound.
//   When one of several waiting orders goes, the bubble is replaced at once by one of
//   those still waiting (no sound): a decided order never shows as waiting.
// - OrderWindowClosed(device, lostDuringPayment): whenever an order window goes away,
//   however it ends. When the last one goes, the reminder is withdrawn, the repeating
//   stops and the tray icon is itself again. lostDuringPayment says the window closed
//   because the kiosk's connection ended during payment; the operator is then told
//   "<kiosk>: связь потеряна во время оплаты, заказ на <sum> не подтверждён".
// - KioskStateChanged(device, state): on every state notification of a kiosk. A kiosk
//   that is enabled and not Reachable() for OfflineAlertSeconds gives one notification
//   "<kiosk>: нет связи с hh:mm", and its return "<kiosk>: связь восстановлена".
// - KioskRemoved(device): when a kiosk leaves the list, so that it is never reported.
// - Apply(settings): after the settings were loaded or edited.
//
// Device pointers serve only as keys: names and sums are copied when they are told, so
// a device deleted while its window was open is never dereferenced.
//
// Notifications go to the notification sink (the desktop's notification service); where
// there is none, or it fails, they are told by notified(..., desktop false), which the
// tray shows as its balloon. The sound is the sound sink's, or beepRequested() where that
// cannot be played. Offline and return notices make no sound: the sound means "a
// customer waits". The rules live here; the outlets (the session bus, the sound theme,
// the tray) are handed in or listen, so the rules run without a desktop.
// Main thread only.
class TOrderAlerts : public QObject {
    Q_OBJECT
public:
    // Either sink may be null: notifications then go to notified() only, and every sound
    // becomes beepRequested().
    TOrderAlerts(std::unique_ptr<NotificationSink> notifications, std::unique_ptr<SoundSink> sound,
                 QObject* parent = nullptr);
    ~TOrderAlerts() override;

    void Apply(const TAlertSettings& settings);
    const TAlertSettings& Settings() const { return m_settings; }

    void OrderWindowOpened(const TDeviceItem& device, double sum);
    void OrderWindowClosed(const TDeviceItem* device, bool lostDuringPayment = false);
    void KioskStateChanged(const TDeviceItem& device, TThreadState state);
    void KioskRemoved(const TDeviceItem* device);

    // Connected, waiting for a customer, taking an order or finishing one: the kiosk
    // answers. Every other state is a kiosk the console cannot reach.
    static bool Reachable(TThreadState state);

    int WaitingOrders() const { return static_cast<int>(m_waiting.size()); }

    // The texts, one place for each.
    static QString SumText(double sum);
    static QString OrderWaitsText(const QString& kiosk, double sum);
    static QString OrdersWaitText(int count);
    static QString PaymentLostText(const QString& kiosk, double sum);
    static QString OfflineText(const QString& kiosk, const QTime& since);
    static QString BackOnlineText(const QString& kiosk);

signals:
    // Every notification as it goes out; desktop is false when it went to the tray.
    void notified(const QString& summary, const QString& body, bool desktop);
    // Some order waits, or none does any more: the tray's "order waits" image.
    void waitingChanged(bool waiting);
    // The alert sound could not be played: the system beep instead.
    void beepRequested();

private:
    struct Waiting {
        const TDeviceItem* device;
        QString name;
        double sum;
    };
    struct Offline {
        QString name;
        QElapsedTimer since;
        QTime wentAway;
        bool alerted = false;
    };

    void notify(const QString& key, const QString& summary, const QString& body, bool urgent);
    void fallback(const QString& summary, const QString& body);
    void sound();
    void remind();
    // The one bubble of the orders that wait now (one by name, several counted).
    void showWaiting();
    void checkOffline();
    void updateTimers();
    static QString kioskKey(const TDeviceItem* device);

    std::unique_ptr<NotificationSink> m_notifications;
    std::unique_ptr<SoundSink> m_sound;
    TAlertSettings m_settings;
    QList<Waiting> m_waiting; // in the order the windows opened
    QHash<const TDeviceItem*, Offline> m_offline;
    QTimer* m_repeat;
    QTimer* m_offlineTick;
    bool m_toldWaiting = false;
};
