#include "console/ConsoleCore.h"

#include "common/GlobConst.h"
#include "console/AlertSettings.h"
#include "console/AlertSinks.h"
#include "console/DeviceListModel.h"
#include "console/JournalRecorder.h"
#include "console/OrderAlerts.h"
#include "core/IniFile.h"
#include "journal/JournalReader.h"
#include "printing/CashDrawer.h"
#include "printing/PrintSettings.h"
#include "printing/ReceiptSpooler.h"

#include <QDateTime>
#include <QHash>
#include <QTimer>

#include <algorithm>

namespace {
const QString kDeviceListSection = QStringLiteral("DeviceList");
} // namespace

ConsoleCore::ConsoleCore(std::unique_ptr<NotificationSink> notifications,
                         std::unique_ptr<SoundSink> sound, QObject* parent)
    : QObject(parent) {
    FModel = new DeviceListModel(
        &FDevices, [this](const TDeviceItem& device) { return OrderWaitText(device); }, this);
    connect(
        this, &ConsoleCore::kioskChanged, FModel,
        [this](const std::shared_ptr<TDeviceItem>& device) { FModel->KioskChanged(device.get()); });
    // The time a customer has waited goes on counting beside the kiosk.
    FWaitTick = new QTimer(this);
    FWaitTick->setInterval(1000);
    connect(FWaitTick, &QTimer::timeout, this, [this] {
        for (const Session& s : std::as_const(FSessions))
            if (const auto device = s.device.lock(); device && FDevices.Contains(device.get()))
                emit kioskChanged(device);
    });
    FWaitTick->start();
    FAlerts = new TOrderAlerts(std::move(notifications), std::move(sound), this);
    FAlerts->Apply(LoadAlertSettings(IniFileName));
    // Before the kiosks start: their first connections are recorded too. Without a data
    // folder nothing is recorded.
    FJournal = new JournalRecorder(DataFolder, IniFileName, this);
    connect(
        &ReceiptSpooler::instance(), &ReceiptSpooler::finished, this,
        [this](int /*job*/, const ReceiptOutcome& outcome) { FMetrics.ReceiptFinished(outcome); });
    connect(&ReceiptSpooler::instance(), &ReceiptSpooler::finished, this,
            &ConsoleCore::receiptFinished);
    connect(&ReceiptSpooler::instance(), &ReceiptSpooler::drawerFinished, this,
            &ConsoleCore::drawerFinished);
    SetKioskObserver(this);
}

ConsoleCore::~ConsoleCore() {
    if (KioskObserver() == this)
        SetKioskObserver(nullptr);
    // The console ends: every order still open ends for the journal, whose own end then
    // waits a bounded moment for the file.
    CloseAllOrders();
    delete FJournal;
    FJournal = nullptr;
    delete FAlerts;
    FAlerts = nullptr;
    // Asks every connection thread to stop.
    FModel->BeginReset();
    FDevices.Clear();
    FModel->EndReset();
}

// ---- The kiosks

void ConsoleCore::LoadIni() {
    TIniFile ini(IniFileName);
    FModel->BeginReset();
    FDevices.LoadFromIni(ini, kDeviceListSection);
    FModel->EndReset();
    // Other programs call a kiosk by its id: one made now must not change with each start.
    FDevices.SaveMadeIds(ini, kDeviceListSection);
}

void ConsoleCore::SaveIni() {
    TIniFile ini(IniFileName);
    FDevices.SaveToIni(ini, kDeviceListSection);
    ini.UpdateFile();
}

void ConsoleCore::Start() {
    // The losses of the last day and the last error of each kiosk, from the journal of the
    // last run: a restart does not wipe the operator's view of a flaky kiosk. Only the
    // events of one day, found through the index on their time, so a journal of a year
    // opens the console as fast as one of a day. Before the threads start: what they meet
    // from now on is newer than the journal.
    if (!DataFolder.isEmpty() && FJournal->enabled()) {
        JournalReader reader(DataFolder);
        if (reader.open()) {
            const QDateTime now = QDateTime::currentDateTimeUtc();
            struct Seed {
                QList<QDateTime> losses;
                QString lastError;
            };
            QHash<QString, Seed> seeds;
            for (const JournalEvent& event : reader.events(now.addDays(-1), now.addMSecs(1))) {
                switch (event.kind) {
                case JournalEventKind::Lost:
                    seeds[event.kiosk].losses << event.at;
                    seeds[event.kiosk].lastError = event.text;
                    break;
                case JournalEventKind::Refused:
                    // Refused is no loss; its text is the kiosk's version.
                    seeds[event.kiosk].lastError =
                        QStringLiteral("версия киоска не поддерживается: %1").arg(event.text);
                    break;
                case JournalEventKind::Connected:
                case JournalEventKind::Started:
                case JournalEventKind::Stopped:
                    break;
                }
            }
            for (const auto& device : FDevices) {
                const auto seed = seeds.constFind(device->Name);
                if (seed != seeds.cend())
                    device->SeedHealth(seed->losses, seed->lastError);
            }
        }
    }
    for (const auto& device : FDevices)
        if (device->Enabled())
            device->ResumeThread();
}

void ConsoleCore::EnableKiosk(const std::shared_ptr<TDeviceItem>& device) {
    if (!device || !FDevices.Contains(device.get()))
        return;
    device->SetEnabled(true);
    device->ResumeThread();
    emit kioskChanged(device);
}

void ConsoleCore::DisableKiosk(const std::shared_ptr<TDeviceItem>& device) {
    if (!device || !FDevices.Contains(device.get()))
        return;
    device->DestroyThread(false);
    device->SetEnabled(false);
    emit kioskChanged(device);
}

void ConsoleCore::AddKiosk(const std::shared_ptr<TDeviceItem>& device) {
    if (!device || FDevices.Contains(device.get()))
        return;
    FModel->BeginAdd(FDevices.Count());
    FDevices.Add(device);
    FModel->EndAdd();
    if (device->Enabled())
        device->ResumeThread();
}

void ConsoleCore::RemoveKiosk(const std::shared_ptr<TDeviceItem>& device) {
    if (!device || !FDevices.Contains(device.get()))
        return;
    // Its order window stays, inert; for the journal the order ended here.
    if (const OrderId id = OrderOf(device.get()))
        endSession(id, JournalDecision::Closed, OrderEnd::KioskRemoved, false);
    FJournal->kioskRemoved(device.get());
    FAlerts->KioskRemoved(device.get());
    FModel->BeginRemove(FDevices.IndexOf(device.get()));
    FDevices.Remove(device.get());
    FModel->EndRemove();
}

void ConsoleCore::KioskEdited(const std::shared_ptr<TDeviceItem>& device) {
    if (device && FDevices.Contains(device.get()))
        emit kioskChanged(device);
}

// ---- The order sessions

ConsoleCore::Session* ConsoleCore::sessionOf(OrderId id) {
    const auto it = std::find_if(FSessions.begin(), FSessions.end(),
                                 [id](const Session& s) { return s.id == id; });
    return it == FSessions.end() ? nullptr : &*it;
}

const ConsoleCore::Session* ConsoleCore::sessionOf(OrderId id) const {
    return const_cast<ConsoleCore*>(this)->sessionOf(id);
}

ConsoleCore::OrderId ConsoleCore::OrderOf(const TDeviceItem* device) const {
    for (const Session& s : FSessions)
        if (s.key == device)
            return s.id;
    return 0;
}

const KioskOrder* ConsoleCore::Order(OrderId id) const {
    const Session* s = sessionOf(id);
    return s ? &s->order : nullptr;
}

std::shared_ptr<TDeviceItem> ConsoleCore::DeviceOf(OrderId id) const {
    const Session* s = sessionOf(id);
    return s ? s->device.lock() : nullptr;
}

QList<ConsoleCore::OrderId> ConsoleCore::OpenOrders() const {
    QList<OrderId> ids;
    for (const Session& s : FSessions)
        ids << s.id;
    return ids;
}

QString ConsoleCore::OrderWaitText(const TDeviceItem& device) const {
    const Session* s = sessionOf(OrderOf(&device));
    if (!s)
        return {};
    const auto seconds = static_cast<int>(s->order.waiting.elapsed() / 1000);
    return QStringLiteral("ждёт подтверждения %1:%2")
        .arg(seconds / 60, 2, 10, QLatin1Char('0'))
        .arg(seconds % 60, 2, 10, QLatin1Char('0'));
}

bool ConsoleCore::Decide(OrderId id, TKioskCommand command) {
    Session* s = sessionOf(id);
    if (!s)
        return false;
    JournalDecision decision = JournalDecision::Closed;
    switch (command) {
    case kcConfirmOrder:
        decision = JournalDecision::Confirmed;
        break;
    case kcCancelOrder:
        decision = JournalDecision::Cancelled;
        break;
    case kcReturnToOrder:
        decision = JournalDecision::Returned;
        break;
    default:
        return false;
    }
    const QString kioskName = s->order.kiosk;
    if (const auto device = s->device.lock())
        device->AddKioskCommand(command);
    endSession(id, decision, OrderEnd::Decided, false);
    if (command == kcConfirmOrder) {
        // The settings of this moment: a change in the dialog counts from the next order.
        const TPrintSettings settings = TPrintSettings::current();
        if (settings.DrawerOnConfirm && settings.PrinterType == 3) {
            // Its end comes with drawerFinished; the screen printer has nothing to open.
            [[maybe_unused]] const DrawerStart drawer =
                OpenCashDrawer(settings, QStringLiteral("Подтверждение заказа: %1").arg(kioskName));
        }
    }
    return true;
}

void ConsoleCore::CloseOrder(OrderId id) {
    if (sessionOf(id))
        endSession(id, JournalDecision::Closed, OrderEnd::Closed, false);
}

void ConsoleCore::CloseAllOrders() {
    for (const OrderId id : OpenOrders())
        CloseOrder(id);
}

void ConsoleCore::KeepKioskAlive(OrderId id) {
    if (const auto device = DeviceOf(id))
        device->SetKioskAlive();
}

void ConsoleCore::ReceiptStarted(OrderId id, int job) {
    if (const Session* s = sessionOf(id))
        FJournal->receiptStarted(s->journal, job);
}

void ConsoleCore::ReceiptShown(OrderId id, const QString& printer) {
    if (const Session* s = sessionOf(id))
        FJournal->receiptShown(s->journal, printer);
}

ConsoleCore::OrderId ConsoleCore::NextOrderForKeyboard() const {
    return FSessions.isEmpty() ? 0 : FSessions.constFirst().id;
}

void ConsoleCore::endSession(OrderId id, JournalDecision decision, OrderEnd how, bool lost) {
    const auto it = std::find_if(FSessions.begin(), FSessions.end(),
                                 [id](const Session& s) { return s.id == id; });
    if (it == FSessions.end())
        return;
    const Session ended = *it;
    FSessions.erase(it);
    const double waitSeconds = static_cast<double>(ended.order.waiting.nsecsElapsed()) / 1e9;
    FJournal->orderDecided(ended.journal, decision, waitSeconds);
    FMetrics.OrderEnded(ConsoleMetrics::OutcomeOf(decision, how == OrderEnd::KioskRemoved,
                                                  how == OrderEnd::KioskLeft, lost),
                        waitSeconds);
    FAlerts->OrderWindowClosed(ended.key, lost);
    emit orderEnded(id, how, lost);
    // Its row no longer says that an order waits.
    if (const auto device = ended.device.lock(); device && FDevices.Contains(device.get()))
        emit kioskChanged(device);
}

// ---- Kiosk link notifications

void ConsoleCore::WMKioskState(const std::shared_ptr<TDeviceItem>& device, TThreadState state) {
    if (!device || !FDevices.Contains(device.get())) {
        emit kioskChanged(nullptr);
        return;
    }
    device->StateHeard(state, QDateTime::currentDateTimeUtc());
    emit kioskChanged(device);
    FAlerts->KioskStateChanged(*device, state);
    FJournal->kioskState(*device, state);
    FMetrics.KioskState(*device, state);
    // Any state but "connected" ends the payment: the kiosk left it, or the link did.
    if (state != tsConnected)
        if (const OrderId id = OrderOf(device.get()))
            endSession(id, JournalDecision::Closed, OrderEnd::KioskLeft,
                       !TOrderAlerts::Reachable(state));
}

void ConsoleCore::WMKioskPayBlock(const std::shared_ptr<TDeviceItem>& device) {
    if (!device || !FDevices.Contains(device.get()) || OrderOf(device.get()))
        return;
    Session session;
    session.id = ++FLastId;
    session.device = device;
    session.key = device.get();
    session.order = KioskOrder::Read(*device);
    // Only queued: the row is written by the journal's own thread.
    session.journal = FJournal->orderOpened(session.order);
    FSessions.append(session);
    const double sum = session.order.sum;
    emit orderOpened(session.id);
    FAlerts->OrderWindowOpened(*device, sum);
    emit kioskChanged(device);
}

void ConsoleCore::WMKioskPayEnd(const std::shared_ptr<TDeviceItem>& device) {
    if (!device || !FDevices.Contains(device.get()))
        return;
    if (const OrderId id = OrderOf(device.get()))
        endSession(id, JournalDecision::Ended, OrderEnd::PaymentEnded, false);
}

void ConsoleCore::AddLogLine(const std::shared_ptr<TDeviceItem>& device, const QString& line) {
    AddLog(device ? device->Name : QString(), line);
}

void ConsoleCore::AddLog(const QString& kiosk, const QString& line) {
    emit logLine(FLog.Add(kiosk, line));
}
