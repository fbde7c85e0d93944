#pragma once

#include "console/AlertSinks.h"
#include "console/ConsoleMetrics.h"
#include "console/KioskLogLines.h"
#include "console/KioskOrder.h"
#include "journal/JournalRecord.h"
#include "journal/OrderJournal.h"
#include "kiosk/ClientThread.h"
#include "kiosk/KioskObserver.h"

#include <QList>
#include <QObject>
#include <QString>

#include <memory>

class DeviceListModel;
class JournalRecorder;
class QTimer;
class TOrderAlerts;
struct ReceiptOutcome;
struct DrawerOutcome;

// What the console decides, without a window: it owns the kiosks' records and their
// connection threads, hears every kiosk notification, and keeps the order sessions, the
// journal and the alerts' rules. The main window, the board and any other face show what
// it says (its signals) and pass on what the operator does (its calls); a test drives it
// under QCoreApplication alone.
//
// An order session lasts from the kiosk's PAY_BLOCK until one of: the operator's decision
// (Decide), the kiosk's PAY_END, a state change of the kiosk other than "connected", the
// kiosk's removal, or CloseOrder (its window went without a decision, the console ends).
// Each end is recorded once in the journal and withdraws the order's alerts.
//
// Main thread only. It is the process-wide kiosk observer while it lives.
class ConsoleCore : public QObject, public IKioskObserver {
    Q_OBJECT
public:
    using OrderId = quint64;

    // How an order session ended; the face closes the order's window accordingly.
    enum class OrderEnd {
        Decided,      // the operator decided (its command is queued for the kiosk)
        PaymentEnded, // the kiosk said PAY_END
        KioskLeft,    // the kiosk's state changed: lost, disabled, refused
        KioskRemoved, // the operator deleted the kiosk; its window stays, inert
        Closed,       // the window went without a decision, or the console ends
    };
    Q_ENUM(OrderEnd)

    // Where the operator works at the moment an order comes in.
    enum class OperatorAt {
        Nowhere,       // no window of the console has the keyboard
        Board,         // the board, which is for looking at
        ConsoleWindow, // a dialog, a box, the main window or another order window
    };

    // Works on the process's data folder (where the journal lives; empty: nothing is
    // recorded) and configuration file, as the settings windows do: the file's name is
    // taken at every load and save. Either sink may be null (notifications are then only
    // signalled, sounds become beep requests).
    explicit ConsoleCore(std::unique_ptr<NotificationSink> notifications = nullptr,
                         std::unique_ptr<SoundSink> sound = nullptr, QObject* parent = nullptr);
    ~ConsoleCore() override;

    // ---- The kiosks
    TDeviceItemList& Devices() { return FDevices; }
    const TDeviceItemList& Devices() const { return FDevices; }
    // Reads the kiosk list of the configuration file.
    void LoadIni();
    // Writes it; throws orvanta::Exception when the file cannot be written (the list in
    // memory stays as it is).
    void SaveIni();
    // The losses of the last day and each kiosk's last error, from the journal of the last
    // run (so that a restart does not wipe them), then every enabled kiosk's thread starts.
    void Start();
    void EnableKiosk(const std::shared_ptr<TDeviceItem>& device);
    void DisableKiosk(const std::shared_ptr<TDeviceItem>& device);
    // A new record, already filled in: it joins the list and, when enabled, connects.
    void AddKiosk(const std::shared_ptr<TDeviceItem>& device);
    // The record leaves the list; its open order ends for the journal (KioskRemoved).
    void RemoveKiosk(const std::shared_ptr<TDeviceItem>& device);
    // The operator changed the record's settings (name, address): every face shows it anew.
    void KioskEdited(const std::shared_ptr<TDeviceItem>& device);
    // The kiosk list as every face shows it; it follows the list and every change the
    // core hears of, and the waiting orders' time every second.
    DeviceListModel* Model() const { return FModel; }

    // ---- The order sessions
    // The open order of the kiosk; 0 when none waits.
    OrderId OrderOf(const TDeviceItem* device) const;
    // The order's value; null once it ended.
    const KioskOrder* Order(OrderId id) const;
    std::shared_ptr<TDeviceItem> DeviceOf(OrderId id) const;
    // The open orders, the one that has waited longest first.
    QList<OrderId> OpenOrders() const;
    // "ждёт подтверждения mm:ss" while the kiosk's order waits, else empty.
    QString OrderWaitText(const TDeviceItem& device) const;

    // The operator's decision: kcConfirmOrder, kcCancelOrder or kcReturnToOrder goes to
    // the kiosk and into the journal, and the session ends. False when the order is no
    // longer open (decided already, ended) or the command is no decision: nothing is sent.
    // A confirmation also opens the cash drawer when DrawerOnConfirm is set and the
    // receipt printer is the ESC/POS one: the kiosk's command is queued first, and the
    // drawer's pulse goes out from the spooler's worker, so the kiosk never waits for it.
    bool Decide(OrderId id, TKioskCommand command);
    // The order's window went without a decision; the kiosk is told nothing.
    void CloseOrder(OrderId id);
    // Every open order, as the console ends: the kiosks are told nothing.
    void CloseAllOrders();
    // The order's window is still open: the kiosk's payment screen must not time out.
    void KeepKioskAlive(OrderId id);
    // A receipt of the order went to the spooler as job, or was shown on screen.
    void ReceiptStarted(OrderId id, int job);
    void ReceiptShown(OrderId id, const QString& printer);

    // ---- The keyboard
    // Whether the window of an order that comes in now may take the keyboard: not while
    // the operator works in a window of the console, where an Enter meant for that window
    // must not decide an order that popped up a moment before.
    static bool NewOrderTakesKeyboard(OperatorAt at) { return at != OperatorAt::ConsoleWindow; }
    // The order whose window gets the keyboard after the operator decided in the window
    // that had it: the one that has waited longest; 0 when none waits.
    OrderId NextOrderForKeyboard() const;

    // ---- The kiosk log
    const KioskLogLines& Log() const { return FLog; }
    // Keeps a trace line of kiosk (empty: the link's own) and tells logLine.
    void AddLog(const QString& kiosk, const QString& line);

    // The rules' outlets, for the faces that show them.
    TOrderAlerts* Alerts() const { return FAlerts; }
    JournalRecorder* Journal() const { return FJournal; }
    // The counts since the console started: orders by how they ended, link losses,
    // receipts.
    const ConsoleMetrics& Metrics() const { return FMetrics; }

    // ---- Kiosk link notifications (main thread)
    void WMKioskState(const std::shared_ptr<TDeviceItem>& device, TThreadState state) override;
    void WMKioskPayBlock(const std::shared_ptr<TDeviceItem>& device) override;
    void WMKioskPayEnd(const std::shared_ptr<TDeviceItem>& device) override;
    void AddLogLine(const std::shared_ptr<TDeviceItem>& device, const QString& line) override;

signals:
    // A kiosk's row changed (its state, its order's wait); null: a kiosk the list no
    // longer holds, every face refreshes.
    void kioskChanged(const std::shared_ptr<TDeviceItem>& device);
    void orderOpened(ConsoleCore::OrderId id);
    // lost: the kiosk's connection ended during the payment.
    void orderEnded(ConsoleCore::OrderId id, ConsoleCore::OrderEnd how, bool lost);
    // A trace line the log just kept.
    void logLine(const KioskLogLines::Entry& entry);
    // Every receipt's end on the spooler.
    void receiptFinished(int job, const ReceiptOutcome& outcome);
    // Every opening of the cash drawer's end on the spooler.
    void drawerFinished(int job, const DrawerOutcome& outcome);

private:
    struct Session {
        OrderId id = 0;
        std::weak_ptr<TDeviceItem> device;
        const TDeviceItem* key = nullptr; // only compared, never followed
        KioskOrder order;
        OrderJournal::Handle journal = 0;
    };
    Session* sessionOf(OrderId id);
    const Session* sessionOf(OrderId id) const;
    // Ends the session: the journal's decision, the alerts withdrawn, orderEnded.
    void endSession(OrderId id, JournalDecision decision, OrderEnd how, bool lost);

    TDeviceItemList FDevices;
    DeviceListModel* FModel = nullptr;
    QTimer* FWaitTick = nullptr;
    TOrderAlerts* FAlerts = nullptr;
    JournalRecorder* FJournal = nullptr;
    QList<Session> FSessions; // open ones, in the order they opened
    KioskLogLines FLog;
    ConsoleMetrics FMetrics;
    OrderId FLastId = 0;
};
