// The main window's device handling: the list view, the device commands, the
// configuration and the kiosk link's notifications with the order windows.
#include "board/Dashboard.h"
#include "ui/Boxes.h"
#include "ui/MainForm.h"

#include "console/DeviceStatus.h"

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
#include <QMessageBox>
#include <QScreen>
#include <QTreeWidget>

#include <algorithm>

namespace {
constexpr int kDeviceRole = Qt::UserRole;
} // namespace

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
    const std::shared_ptr<TDeviceItem> selected = GetSelectedDevice();
    lvDevices->setUpdatesEnabled(false);
    lvDevices->clear();
    const bool onlyEnabled = cbxFilter->currentIndex() == 1;
    for (const auto& device : FCore->Devices())
        if (!onlyEnabled || device->Enabled())
            AddItem(device, true);
    // Keep the operator's row selected across a rebuild where it is still listed.
    if (selected)
        if (QTreeWidgetItem* row = ItemByData(lvDevices, selected.get()))
            lvDevices->setCurrentItem(row);
    lvDevices->setUpdatesEnabled(true);
    QStringList names;
    for (const auto& device : FCore->Devices())
        names.append(device->Name);
    FLog->SetKiosks(names);
}

void TfrmMain::AddItem(const std::shared_ptr<TDeviceItem>& DeviceItem, bool DoUpdate) {
    auto* row = new QTreeWidgetItem(lvDevices);
    row->setData(0, kDeviceRole, QVariant::fromValue(reinterpret_cast<quintptr>(DeviceItem.get())));
    if (DoUpdate)
        UpdateItem(DeviceItem);
}

void TfrmMain::RemoveItem(const TDeviceItem* DeviceItem) {
    delete ItemByData(lvDevices, DeviceItem);
}

QTreeWidgetItem* TfrmMain::ItemByData(QTreeWidget* ListView, const TDeviceItem* Data) {
    const auto key = reinterpret_cast<quintptr>(Data);
    for (int i = 0; i < ListView->topLevelItemCount(); ++i) {
        QTreeWidgetItem* row = ListView->topLevelItem(i);
        if (row->data(0, kDeviceRole).value<quintptr>() == key)
            return row;
    }
    return nullptr;
}

std::shared_ptr<TDeviceItem> TfrmMain::GetSelectedDevice() const {
    const QList<QTreeWidgetItem*> rows = lvDevices->selectedItems();
    if (rows.isEmpty())
        return nullptr;
    // The row only names the record; the list says whether it still exists.
    const auto* data =
        reinterpret_cast<const TDeviceItem*>(rows.first()->data(0, kDeviceRole).value<quintptr>());
    const int index = FCore->Devices().IndexOf(data);
    return index >= 0 ? FCore->Devices()[index] : nullptr;
}

void TfrmMain::UpdateItem(const std::shared_ptr<TDeviceItem>& DeviceItem) {
    if (!DeviceItem) {
        UpdateDashboard();
        return;
    }
    // Only the device's own cell: a storm of state changes from many kiosks then costs
    // a fraction of whole-board repaints, and every cell still shows its last state.
    ::UpdateDashboard(DeviceItem.get());
    if (GetSelectedDevice() == DeviceItem)
        UpdateDeviceActions(DeviceItem.get());
    QTreeWidgetItem* row = ItemByData(lvDevices, DeviceItem.get());
    if (!row)
        return;
    const TDeviceItem& device = *DeviceItem;
    row->setIcon(0, ilListIcons.value(DeviceImageIndex(device)));
    row->setText(0, device.Name);
    row->setText(1, DeviceAddressText(device));
    // A kiosk whose customer waits for the operator's decision says so after its state,
    // with how long: "Оформление заказа" alone reads like a customer still choosing.
    const QString wait = OrderWaitText(device);
    row->setText(2, wait.isEmpty() ? device.GetStatusString()
                                   : device.GetStatusString() + QStringLiteral(" — ") + wait);
    QFont statusFont = row->font(2);
    statusFont.setBold(!wait.isEmpty());
    row->setFont(2, statusFont);
    row->setText(3, DeviceVersionText(device));
    row->setText(kHealthColumn, DeviceHealthText(device));
    const QString hint = DeviceHealthHint(device);
    for (int column = 0; column < lvDevices->columnCount(); ++column)
        row->setToolTip(column, hint);
    // The status column keeps its width: one that grew with the wait mark pushed the
    // columns after it out of sight and made the list jump with every order. What does
    // not fit is elided (the list keeps both ends) and the whole status is in its tip.
    if (!wait.isEmpty())
        row->setToolTip(2, hint.isEmpty() ? row->text(2) : row->text(2) + QLatin1Char('\n') + hint);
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
    UpdateItem(device);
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
    RemoveItem(device.get());
    // Its order window stays, inert: the core ends its order for the journal.
    FCore->RemoveKiosk(device);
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
