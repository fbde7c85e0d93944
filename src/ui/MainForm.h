#pragma once

#include "console/ConsoleCore.h"
#include "kiosk/ClientThread.h"

#include <QIcon>
#include <QList>
#include <QMainWindow>
#include <QModelIndex>
#include <QPointer>

#include <memory>

class QAction;
class QComboBox;
class QMenu;
class QPlainTextEdit;
class QStatusBar;
class QTabWidget;
class QTimer;
class QToolBar;
class QToolButton;
class QTreeView;
class DeviceListProxy;
class QWidget;
class JournalRecorder;
class KioskPublisher;
class TJournalTab;
class TfrmOrderConfirm;
class TKioskLog;
class TOrderAlerts;
class TTrayIcon;
class WebBoard;
struct ReceiptOutcome;

// The console's main window: the operator's view of the console core (which owns the
// kiosk list, their connection threads and the order sessions), with the
// notification-area icon and the order windows. Created hidden; closing it hides it,
// only "Выход" ends the program.
class TfrmMain : public QMainWindow {
    Q_OBJECT
public:
    explicit TfrmMain(QWidget* parent = nullptr);
    ~TfrmMain() override;

    // Configuration.
    void LoadIni();
    void SaveIni();

    // The list view.
    void FillList();
    void AddItem(const std::shared_ptr<TDeviceItem>& DeviceItem, bool DoUpdate);
    void RemoveItem(const std::shared_ptr<TDeviceItem>& DeviceItem);
    void UpdateItem(const std::shared_ptr<TDeviceItem>& DeviceItem);
    // The device's row in the list as it shows now (column 0); invalid when the list
    // does not show it (filtered out, or no such record).
    QModelIndex RowIndex(const TDeviceItem* device) const;
    std::shared_ptr<TDeviceItem> GetSelectedDevice() const;
    void UpdateDeviceActions(const TDeviceItem* aDevice);

    // The list's column "Связь" (console/DeviceStatus holds the rules of every column).
    static constexpr int kHealthColumn = 4;

    // Order windows: opened for each order session the core opens, closed as it ends.
    void WMKioskPayBlock(ConsoleCore::OrderId id);
    void WMKioskPayEnd(ConsoleCore::OrderId id);
    // Force-closes the device's order windows: its kiosk left the payment.
    void CloseOrderWindow(const TDeviceItem* DeviceItem);
    QList<TfrmOrderConfirm*> OrderWindows() const;
    TfrmOrderConfirm* OrderWindowOf(const TDeviceItem* device) const;
    TfrmOrderConfirm* OrderWindowOf(ConsoleCore::OrderId id) const;
    // "ждёт подтверждения mm:ss" while the kiosk's order waits, else empty: the list and
    // the board show it beside the kiosk's state.
    QString OrderWaitText(const TDeviceItem& device) const;
    // The console's window the operator works in (a dialog, a box, this window, an order
    // window), which a new order window must not take the keyboard from; null when the
    // operator is elsewhere or only looks at the board.
    QWidget* OperatorWindow() const;

    // Handlers.
    void actDeviceEnableExecute();
    void actDeviceDisableExecute();
    void actDevicePopsExecute();
    void actDeviceNewExecute();
    void actDeviceDeleteExecute();
    void actShowDashboardExecute();
    void actOptionsPrinterExecute();
    void actOptionsDashboardExecute();
    void actOptionsWebExecute();
    void actOptionsAlertsExecute();
    void timTrayTimer();
    void timDelayedStartTimer();
    void mnuRestoreClick();
    void mnuExitClick();
    void mnuAboutClick();
    void ApplicationEventsHint(const QString& hint);

    ConsoleCore* Core() const { return FCore; }
    TDeviceItemList& Devices() { return FCore->Devices(); }
    TTrayIcon* Tray() const { return TrayIcon; }
    TOrderAlerts* Alerts() const { return FCore->Alerts(); }
    TKioskLog* Log() const { return FLog; }
    JournalRecorder* Journal() const { return FCore->Journal(); }
    WebBoard* Web() const { return FWeb; }
    bool DoExit() const { return FDoExit; }

    // Components, named as the window declares them.
    QToolBar* tbMain = nullptr;
    QToolButton* btnAdd = nullptr;
    QToolButton* BtnRemove = nullptr;
    QToolButton* btnDisable = nullptr;
    QToolButton* btnEnable = nullptr;
    QToolButton* btnProperties = nullptr;
    QToolButton* btnInvoicePrintSetup = nullptr;
    QWidget* pnlFilter = nullptr;
    QComboBox* cbxFilter = nullptr;
    QToolButton* btnDashboard = nullptr;
    QTabWidget* PageControl = nullptr;
    QWidget* tshKiosks = nullptr;
    QWidget* tshLog = nullptr;
    TJournalTab* tshJournal = nullptr; // "Журнал заказов"
    QPlainTextEdit* memLog = nullptr;
    QComboBox* cbxLogKiosk = nullptr;
    QTreeView* lvDevices = nullptr; // over the core's list model, through FListProxy
    QStatusBar* StatusBar = nullptr;
    QMenu* mnuDevicePopup = nullptr;
    QMenu* mnuTrayPopup = nullptr;
    QAction* mnuRestore = nullptr;
    QAction* mnuDashboard = nullptr;
    QAction* mnuAbout = nullptr;
    QAction* mnuExit = nullptr;
    QMenu* popOptions = nullptr;
    QTimer* timTray = nullptr;
    QTimer* timDelayedStart = nullptr;

    QAction* actDeviceEnable = nullptr;
    QAction* actDeviceDisable = nullptr;
    QAction* actDevicePops = nullptr;
    QAction* actDeviceDelete = nullptr;
    QAction* actDeviceNew = nullptr;
    QAction* actShowDashboard = nullptr;
    QAction* actOptionsPrinter = nullptr;
    QAction* actOptionsDashboard = nullptr;
    QAction* actOptionsWeb = nullptr;
    QAction* actOptionsAlerts = nullptr;

    QList<QIcon> ilListIcons;
    QList<QIcon> imgTrayIcons;
    QList<QIcon> ilToolbarIcons;

signals:
    // "Выход" went through: the program is to end.
    void closedForGood();

protected:
    bool event(QEvent* e) override;
    void showEvent(QShowEvent* e) override;
    void closeEvent(QCloseEvent* e) override;

private:
    void createActions();
    void createToolBar();
    void createCentral();
    void createMenus();
    void FormCreate();
    void UpdateDashboard();
    void AdaptDashboard();
    void cbxFilterChange();

    void orderEnded(ConsoleCore::OrderId id, ConsoleCore::OrderEnd how);
    // Where the operator works now, for the core's rule of the keyboard.
    ConsoleCore::OperatorAt OperatorPlace() const;

    void PlaceOrderWindow(TfrmOrderConfirm* window) const;
    // The waiting order windows over the board, the one with the keyboard (else the
    // oldest) in front and with the keyboard: the board is for looking at and never hides
    // an order. boardOpened: the operator just asked for the board, whichever window of
    // the console still has the keyboard.
    void OrderWindowsOverBoard(bool boardOpened = false);
    // Every receipt's end, in the status bar; what the operator must act on also in the
    // tray, and a failure whose order window is gone in a box, since no one else can say it.
    void receiptFinished(int job, const ReceiptOutcome& outcome);
    // Serves the kiosk list to browsers as section Web says (a key made at the first
    // enabling is saved); a service that cannot start is said in the status bar.
    void startWeb();
    // With a shared journal, the kiosks' live state goes to its server too.
    void startChain();

    // What the console decides; the window shows it. Deleted by hand in the destructor,
    // after the order windows and before the tray icon its alerts show through.
    ConsoleCore* FCore = nullptr;
    // The order windows are windows of their own, not children of this one: a box one
    // of them opens then blocks only that window, never this one or the others.
    QList<QPointer<TfrmOrderConfirm>> FOrderWindows;
    TTrayIcon* TrayIcon = nullptr;
    TKioskLog* FLog = nullptr;
    DeviceListProxy* FListProxy = nullptr;
    // The kiosk list served to browsers (section Web); deleted before the core.
    WebBoard* FWeb = nullptr;
    // The kiosks in the shared journal's database; deleted before the core, it marks the
    // console offline there.
    KioskPublisher* FChain = nullptr;
    bool FDoExit = false;
    bool FCentred = false;
    bool FClosedForGood = false;
};
