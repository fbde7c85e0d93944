// The main window's device handling: the list view, the device commands, the
// configuration and the kiosk link's notifications with the order windows.
#include "board/Dashboard.h"
#include "ui/Boxes.h"
#include "ui/MainForm.h"

#include "console/DeviceListModel.h"
#include "console/DeviceStatus.h"
#include "ui/DeviceListProxy.h"

#include "common/GlobConst.h"
#include "console/JournalRecorder.h"
#include "console/OrderAlerts.h"
#include "core/IniFile.h"
#include "journal/JournalReader.h"
#include "kiosk/LinkErrorText.h"
#include "platform/Error.h"
#include "ui/DeviceProps.h"
#include "ui/KioskLog.h"
#include "ui/OrderConfirm.h"
#include "ui/TrayIcon.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QFontMetrics>
#include <QHash>
#include <QItemSelectionModel>
#include <QMessageBox>
#include <QScreen>
#include <QTreeView>

#include <algorithm>

// ---- Configuration

void TfrmMain::LoadIni() {
    FCore->LoadIni();
}

void TfrmMain::SaveIni() {
    try {
        FCore->SaveIni();
    } catch (const orvanta::Exception& e) {
        // The list in memory is still right; the operator learns that the file is not.
        showMessageBox(this, QMessageBox::Critical, QStringLiteral("Ошибка"), e.message());
    }
}

// ---- The list view

void TfrmMain::FillList() {
    // The rows are the core's list model; the filter only chooses which of them show.
    // The operator's row stays selected where it is still listed.
    FListProxy->SetOnlyEnabled(cbxFilter->currentIndex() == 1);
    QStringList names;
    for (const auto& device : FCore->Devices())
        names.append(device->Name);
    FLog->SetKiosks(names);
}

void TfrmMain::AddItem(const std::shared_ptr<TDeviceItem>& DeviceItem, bool DoUpdate) {
    // Its row came with the record into the core's list.
    if (DoUpdate)
        UpdateItem(DeviceItem);
}

void TfrmMain::RemoveItem(const std::shared_ptr<TDeviceItem>& DeviceItem) {
    // Its row goes with the record.
    FCore->RemoveKiosk(DeviceItem);
}

QModelIndex TfrmMain::RowIndex(const TDeviceItem* device) const {
    const int row = FCore->Model()->RowOf(device);
    if (row < 0)
        return {};
    return FListProxy->mapFromSource(FCore->Model()->index(row, 0));
}

std::shared_ptr<TDeviceItem> TfrmMain::GetSelectedDevice() const {
    const QModelIndexList rows = lvDevices->selectionModel()->selectedRows();
    if (rows.isEmpty())
        return nullptr;
    return FCore->Model()->DeviceAt(FListProxy->mapToSource(rows.constFirst()).row());
}

void TfrmMain::UpdateItem(const std::shared_ptr<TDeviceItem>& DeviceItem) {
    if (!DeviceItem) {
        UpdateDashboard();
        return;
    }
    // Only the device's own cell: a storm of state changes from many kiosks then costs
    // a fraction of whole-board repaints, and every cell still shows its last state. The
    // list's row follows the core's model by itself.
    ::UpdateDashboard(DeviceItem.get());
    if (GetSelectedDevice() == DeviceItem)
        UpdateDeviceActions(DeviceItem.get());
}

void TfrmMain::UpdateDeviceActions(const TDeviceItem* aDevice) {
    if (!aDevice) {
        for (QAction* a : {actDeviceEnable, actDeviceDisable, actDevicePops, actDeviceDelete})
            a->setEnabled(false);
        return;
    }
    const bool terminating = aDevice->ThreadTerminating();
    const bool enabled = aDevice->Enabled();
    const bool canEnable = !enabled && !terminating;
    const bool canDisable = enabled && !terminating;
    // Visibility first: Qt keeps a hidden action disabled whatever it is told.
    actDeviceEnable->setVisible(canEnable);
    actDeviceEnable->setEnabled(canEnable);
    actDeviceDisable->setVisible(canDisable);
    actDeviceDisable->setEnabled(canDisable);
    actDevicePops->setEnabled(true);
    actDeviceDelete->setEnabled(true);
}

void TfrmMain::cbxFilterChange() {
    FillList();
    UpdateDeviceActions(GetSelectedDevice().get());
}

// ---- Device commands

void TfrmMain::actDeviceEnableExecute() {
    const auto device = GetSelectedDevice();
    if (!device)
        return;
    FCore->EnableKiosk(device);
    SaveIni();
    UpdateDeviceActions(device.get());
    AdaptDashboard();
}

void TfrmMain::actDeviceDisableExecute() {
    const auto device = GetSelectedDevice();
    if (!device)
        return;
    FCore->DisableKiosk(device);
    SaveIni();
    UpdateItem(device);
    if (cbxFilter->currentIndex() > 0)
        FillList();
    UpdateDeviceActions(GetSelectedDevice().get());
    AdaptDashboard();
}

void TfrmMain::actDevicePopsExecute() {
    const auto device = GetSelectedDevice();
    if (!device)
        return;
    TfrmDeviceProps dialog(this);
    dialog.GetProperties(*device);
    dialog.SetOtherDevices(FCore->Devices(), device.get());
    centreOnScreen(dialog, screenOf(this));
    if (execWindowModal(dialog) != QDialog::Accepted)
        return;
    // The record may have left the list while the dialog was open.
    if (!FCore->Devices().Contains(device.get()))
        return;
    dialog.ApplyProperties(*device);
    FCore->KioskEdited(device);
    SaveIni();
}

void TfrmMain::actDeviceNewExecute() {
    TfrmDeviceProps dialog(this);
    dialog.SetOtherDevices(FCore->Devices(), nullptr);
    centreOnScreen(dialog, screenOf(this));
    if (execWindowModal(dialog) != QDialog::Accepted)
        return;
    auto device = TDeviceItem::Create(QString(), 0);
    device->SetEnabled(true);
    dialog.ApplyProperties(*device);
    FCore->AddKiosk(device);
    SaveIni();
    AddItem(device, true);
    AdaptDashboard();
}

void TfrmMain::actDeviceDeleteExecute() {
    const auto device = GetSelectedDevice();
    if (!device)
        return;
    const auto answer = showMessageBox(this, QMessageBox::Question, QStringLiteral("Удаление"),
                                       QStringLiteral("Удалить терминал \"%1\"?").arg(device->Name),
                                       QMessageBox::Yes | QMessageBox::No);
    if (answer != QMessageBox::Yes || !FCore->Devices().Contains(device.get()))
        return;
    // Its order window stays, inert: the core ends its order for the journal.
    RemoveItem(device);
    SaveIni();
    UpdateDeviceActions(GetSelectedDevice().get());
    AdaptDashboard();
}

// ---- Order windows

ConsoleCore::OperatorAt TfrmMain::OperatorPlace() const {
    const QWidget* active = QApplication::activeWindow();
    if (!active)
        return ConsoleCore::OperatorAt::Nowhere;
    return active == Dashboard() ? ConsoleCore::OperatorAt::Board
                                 : ConsoleCore::OperatorAt::ConsoleWindow;
}

void TfrmMain::WMKioskPayBlock(ConsoleCore::OrderId id) {
    const auto device = FCore->DeviceOf(id);
    if (!device || OrderWindowOf(id))
        return;
    // An operator at work in a window of the console (a dialog, a box, this window or
    // another order window) keeps the keyboard and that window stays in front: an Enter
    // meant for it must not decide this order, which popped up a moment before.
    const bool operatorBusy = !ConsoleCore::NewOrderTakesKeyboard(OperatorPlace());
    const QPointer<QWidget> operatorWindow = operatorBusy ? OperatorWindow() : nullptr;
    auto* window = new TfrmOrderConfirm(nullptr);
    FOrderWindows.removeIf([](const QPointer<TfrmOrderConfirm>& w) { return w.isNull(); });
    FOrderWindows.append(window);
    window->SetDevice(device);
    window->SetOrder(FCore, id);
    // A decision in the window the operator works in hands the keyboard on to the order
    // that has waited longest, in front of the others.
    connect(window, &TfrmOrderConfirm::decided, this, [this](bool hadKeyboard) {
        if (!hadKeyboard)
            return;
        TfrmOrderConfirm* next = OrderWindowOf(FCore->NextOrderForKeyboard());
        if (!next)
            return;
        next->raise();
        next->activateWindow();
    });
    PlaceOrderWindow(window);
    window->setAttribute(Qt::WA_ShowWithoutActivating, operatorBusy);
    window->show();
    if (!operatorBusy) {
        window->raise();
        window->activateWindow();
    } else {
        window->KeepKeyboardWith(operatorWindow);
    }
}

void TfrmMain::orderEnded(ConsoleCore::OrderId id, ConsoleCore::OrderEnd how) {
    TfrmOrderConfirm* window = OrderWindowOf(id);
    if (!window)
        return;
    switch (how) {
    case ConsoleCore::OrderEnd::PaymentEnded:
        WMKioskPayEnd(id);
        break;
    case ConsoleCore::OrderEnd::KioskLeft:
    case ConsoleCore::OrderEnd::Decided:
        // Decided here or elsewhere: the window has nothing left to decide.
        if (const auto device = window->Device())
            CloseOrderWindow(device.get());
        else
            window->ForceClose();
        break;
    case ConsoleCore::OrderEnd::KioskRemoved:
    case ConsoleCore::OrderEnd::Closed:
        // Removed: the window stays, inert, until the operator closes it. Closed: the
        // window itself went, or the console ends and closes every window.
        break;
    }
}

QString TfrmMain::OrderWaitText(const TDeviceItem& device) const {
    return FCore->OrderWaitText(device);
}

QWidget* TfrmMain::OperatorWindow() const {
    QWidget* active = QApplication::activeWindow();
    // The board is for looking at, not for working in: order windows go over it.
    if (!active || active == Dashboard())
        return nullptr;
    return active;
}

void TfrmMain::OrderWindowsOverBoard(bool boardOpened) {
    const TfrmDashboard* board = Dashboard();
    const QList<TfrmOrderConfirm*> waiting = OrderWindows();
    if (!board || !board->isVisible() || waiting.isEmpty())
        return;
    // Only while the operator looks at the board or works in an order: a dialog, a box or
    // the main window keeps the keyboard and its place in front.
    const QWidget* active = QApplication::activeWindow();
    const bool boardInFront = boardOpened || !active || active == board;
    // The operator just asked for the board: an order window still coming up must not
    // hand the keyboard back to the window the operator was in before (it would come back
    // over the board with it).
    if (boardOpened)
        for (TfrmOrderConfirm* window : waiting)
            window->KeepKeyboardWith(nullptr);
    TfrmOrderConfirm* front = waiting.constFirst();
    if (!boardInFront) {
        const auto it = std::find(waiting.cbegin(), waiting.cend(), active);
        if (it == waiting.cend())
            return;
        front = *it;
    }
    // A window manager keeps a full-screen window that has the keyboard above all others,
    // and lets a window that has not had the keyboard stay under it: coming from the
    // board, each order takes the keyboard in turn (the front one last) on its way over
    // it. Once an order has the keyboard, raising them is enough.
    for (TfrmOrderConfirm* window : waiting)
        if (window != front) {
            window->raise();
            if (boardInFront)
                window->activateWindow();
        }
    front->raise();
    if (!front->isActiveWindow() || boardInFront)
        front->activateWindow();
}

void TfrmMain::PlaceOrderWindow(TfrmOrderConfirm* window) const {
    // Centred on the screen the operator looks at; each further open window a step down
    // and to the right, so that none hides another completely.
    constexpr int kStep = 32;
    QScreen* screen = screenOf(this);
    if (!screen)
        return;
    centreOnScreen(*window, screen);
    const QRect area = screen->availableGeometry();
    const int others = static_cast<int>(OrderWindows().size()) - 1;
    const int room =
        std::max(1, std::min(area.width() - window->width(), area.height() - window->height()) /
                        (2 * kStep));
    const int step = (others % (room + 1)) * kStep;
    window->move(window->pos() + QPoint(step, step));
}

void TfrmMain::WMKioskPayEnd(ConsoleCore::OrderId id) {
    delete OrderWindowOf(id);
}

void TfrmMain::CloseOrderWindow(const TDeviceItem* DeviceItem) {
    const QList<TfrmOrderConfirm*> windows = OrderWindows();
    for (auto it = windows.rbegin(); it != windows.rend(); ++it)
        if ((*it)->IsForDevice(DeviceItem))
            (*it)->ForceClose();
}

QList<TfrmOrderConfirm*> TfrmMain::OrderWindows() const {
    QList<TfrmOrderConfirm*> open;
    for (const QPointer<TfrmOrderConfirm>& window : FOrderWindows)
        if (window && !window->IsClosed())
            open.append(window.data());
    return open;
}

TfrmOrderConfirm* TfrmMain::OrderWindowOf(const TDeviceItem* device) const {
    for (TfrmOrderConfirm* window : OrderWindows())
        if (window->IsForDevice(device))
            return window;
    return nullptr;
}

TfrmOrderConfirm* TfrmMain::OrderWindowOf(ConsoleCore::OrderId id) const {
    if (id == 0)
        return nullptr;
    for (TfrmOrderConfirm* window : OrderWindows())
        if (window->OrderId() == id)
            return window;
    return nullptr;
}
