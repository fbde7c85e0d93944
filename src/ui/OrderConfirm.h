#pragma once

#include "console/ConsoleCore.h"
#include "console/KioskOrder.h"

#include <QElapsedTimer>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <memory>

class QKeyEvent;
class QLabel;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;
class QTimer;
class TDeviceItem;
struct ReceiptOutcome;

// The window in which the operator carries out, cancels or returns a kiosk's order.
// Not modal; one per kiosk. It refuses every close except its own decisions and the
// main window's ForceClose, so a stray Alt+F4 cannot lose a customer's payment.
//
// It shows one order session of the console core and passes the operator's decision on
// to it; the core sends the kiosk its command and records the journal's row.
//
// The window holds its device weakly: a kiosk deleted while its window is open makes
// the window inert rather than keeping a dead record busy.
class TfrmOrderConfirm : public QWidget {
    Q_OBJECT
public:
    explicit TfrmOrderConfirm(QWidget* owner);
    ~TfrmOrderConfirm() override;

    void SetDevice(const std::shared_ptr<TDeviceItem>& device) { FDevice = device; }
    std::shared_ptr<TDeviceItem> Device() const { return FDevice.lock(); }
    // True for an open window of that device (a closed one only waits for deletion).
    bool IsForDevice(const TDeviceItem* device) const;
    bool IsClosed() const { return FClosed; }

    // The order session the window shows and decides; its value fills the window.
    void SetOrder(ConsoleCore* core, ConsoleCore::OrderId id);
    ConsoleCore::OrderId OrderId() const { return FOrderId; }
    // Fills the window; without an order session, from the device's record as it stands.
    void PrepareForShow();
    // Shown while the operator works in another window of the console: that window stays
    // in front and keeps the keyboard. A window system that stacks a new window on top
    // gets the operator's window raised again once this one is on screen, and one that
    // activates every new window anyway gets that activation handed back at once.
    void KeepKeyboardWith(QWidget* operatorWindow);

    // The operator's keys and clicks decide the order only once the window has had the
    // keyboard for this long: a key typed for another window, or an Enter pressed twice,
    // must not decide an order the operator has not seen yet.
    static constexpr int kDecisionGuardMs = 600;
    // Whether a decision key or a click on a decision button would decide now.
    bool DecisionsAllowed() const;
    void ForceClose();

    void btnAcceptClick(QObject* Sender);
    void btnPrintClick(QObject* Sender);
    // Enter accepts, Esc denies; true when the key was one of them.
    bool FormKeyPress(QChar Key);

    QLabel* lblTitle = nullptr;
    QPlainTextEdit* memInvoice = nullptr;
    QPushButton* btnAccept = nullptr;
    QPushButton* btnPrint = nullptr;
    QPushButton* btnResumeOrder = nullptr;
    QPushButton* btnDeny = nullptr;
    QTimer* timKeepAlive = nullptr;
    QLabel* lblWaiting = nullptr;     // mm:ss the customer has waited since the window opened
    QLabel* lblPrintState = nullptr;  // where the last receipt of this order went
    QProgressBar* prbPrint = nullptr; // the receipt on its way to the printer
    QPushButton* btnPrintCancel = nullptr;
    QLabel* lblHold = nullptr; // "подождите…": a decision came too early and was not taken

    // The receipt of this window on the spooler; 0 when none is under way.
    int PrintJob() const;

    // Seconds since the window opened (the payment began).
    int WaitingSeconds() const;
    // The same with its fractions, as the journal keeps it.
    double WaitedSeconds() const;

signals:
    // The operator decided the order (a key or a button); hadKeyboard: this window was the
    // active one, so that the keyboard must find the next waiting order.
    void decided(bool hadKeyboard);

protected:
    void closeEvent(QCloseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void timKeepAliveTimer();
    void updateWaiting();
    void fitCaptions();
    void receiptProgress(int job, qint64 sent, qint64 total);
    void receiptFinished(int job, const ReceiptOutcome& outcome);
    void showPrintState(const QString& state, const QStringList& warnings);
    // Enter or Esc of the window or its invoice; true when the key was one of them, whether
    // it decided or was held back.
    bool formKey(const QKeyEvent* event);
    // Says "подождите…" for a moment instead of deciding.
    void holdDecision();
    // The operator's own input on a decision button while decisions are held: swallowed.
    bool heldClick(QObject* watched, const QEvent* event);
    void restoreOperatorWindow();
    void showOrder(const KioskOrder& order);

    std::weak_ptr<TDeviceItem> FDevice;
    bool FAllowClosing = false;
    bool FClosed = false;
    QElapsedTimer FWaiting;
    QPointer<QWidget> FKeyboardOwner;
    QElapsedTimer FKeyboardOwnerSince;
    bool FOwnerRestored = false; // the operator's window went back in front once
    QElapsedTimer FActiveSince;  // since the window last got the keyboard; invalid without it
    QTimer* FHoldTimer = nullptr;
    int FPrintJob = 0;
    QPointer<ConsoleCore> FCore;
    ConsoleCore::OrderId FOrderId = 0;
    bool FShown = false; // an order fills the window
};
