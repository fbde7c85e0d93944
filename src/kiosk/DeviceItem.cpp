#include "kiosk/DeviceItem.h"

#include "common/FormatSettings.h"
#include "core/IniFile.h"
#include "kiosk/KioskObserver.h"
#include "kiosk/SocketThread.h"

#include <QUuid>

#include <algorithm>
#include <chrono>

#include <sys/eventfd.h>
#include <unistd.h>

std::shared_ptr<TDeviceItem> TDeviceItem::Create(const QString& aAddress, int aPort) {
    std::shared_ptr<TDeviceItem> item(new TDeviceItem);
    item->Name = aAddress;
    item->Id = NewId();
    item->FAddress = aAddress;
    item->FPort = aPort;
    item->CreateThread();
    return item;
}

TDeviceItem::~TDeviceItem() {
    // By now no running thread refers to this record (it would hold a reference);
    // what is left is at most a suspended thread that never ran.
    FSocketThread.reset();
    if (FNudgeFd >= 0)
        ::close(FNudgeFd);
}

void TDeviceItem::OpenNudge() {
    // Made when the record's first thread starts, never before: a record that is never
    // connected (switched off, or one of a list loaded and dropped) holds no descriptor
    // for it. The thread reads it only after it was started, which orders the two.
    if (FNudgeFd < 0)
        FNudgeFd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
}

void TDeviceItem::Nudge() {
    if (FNudgeFd < 0)
        return;
    const std::uint64_t one = 1;
    [[maybe_unused]] auto n = ::write(FNudgeFd, &one, sizeof one);
}

void TDeviceItem::AddKioskCommand(TKioskCommand aCommand) {
    {
        std::lock_guard lock(FCriticalSection);
        FKioskCommands.push_back(aCommand);
    }
    Nudge();
}

void TDeviceItem::SetKioskAlive() {
    {
        std::lock_guard lock(FCriticalSection);
        FKioskAlive = true;
    }
    Nudge();
}

std::vector<TKioskCommand> TDeviceItem::PendingCommands() {
    std::lock_guard lock(FCriticalSection);
    return {FKioskCommands.begin(), FKioskCommands.end()};
}

bool TDeviceItem::KioskAliveRequested() {
    std::lock_guard lock(FCriticalSection);
    return FKioskAlive;
}

QString TDeviceItem::Address() const {
    std::lock_guard lock(FCriticalSection);
    return FAddress;
}

void TDeviceItem::SetAddress(const QString& value) {
    {
        std::lock_guard lock(FCriticalSection);
        if (FAddress == value)
            return;
        FAddress = value;
    }
    PlaceChanged();
}

int TDeviceItem::Port() const {
    std::lock_guard lock(FCriticalSection);
    return FPort;
}

void TDeviceItem::SetPort(int value) {
    {
        std::lock_guard lock(FCriticalSection);
        FPortText.clear();
        if (FPort == value)
            return;
        FPort = value;
    }
    PlaceChanged();
}

void TDeviceItem::SetPlace(const QString& address, int port) {
    {
        std::lock_guard lock(FCriticalSection);
        FPortText.clear();
        if (FAddress == address && FPort == port)
            return;
        FAddress = address;
        FPort = port;
    }
    PlaceChanged();
}

void TDeviceItem::PlaceChanged() {
    // The thread reads the place at each attempt; a connection to the old place would
    // otherwise stand until it drops, while the list already shows the new one.
    if (FSocketThread && !FSocketThread->Suspended())
        FSocketThread->RequestReconnect();
}

QString TDeviceItem::ConfigProblem() const {
    std::lock_guard lock(FCriticalSection);
    if (FAddress.trimmed().isEmpty())
        return QStringLiteral("no address");
    if (!FPortText.isEmpty())
        return QStringLiteral("port \"%1\" is not a number").arg(FPortText);
    if (FPort < 1 || FPort > 65535)
        return QStringLiteral("port %1 is outside 1-65535").arg(FPort);
    return {};
}

TDeviceHealth TDeviceItem::Health() const {
    std::lock_guard lock(FCriticalSection);
    TDeviceHealth health;
    health.connectedSince = FConnectedSince;
    health.lastLineAt = FLastLineAt;
    health.lastError = FLastError;
    const auto since = std::chrono::steady_clock::now() - std::chrono::hours(24);
    health.lossesLast24h = static_cast<int>(
        std::count_if(FLosses.begin(), FLosses.end(), [&](auto at) { return at >= since; }));
    return health;
}

void TDeviceItem::SeedHealth(const QList<QDateTime>& losses, const QString& lastError) {
    using namespace std::chrono;
    // The losses are counted on the steady clock: each journal time becomes the same
    // distance before now on it.
    const auto steadyNow = steady_clock::now();
    const qint64 wallNow = QDateTime::currentMSecsSinceEpoch();
    const qint64 day = duration_cast<milliseconds>(hours(24)).count();
    std::lock_guard lock(FCriticalSection);
    for (const QDateTime& at : losses) {
        if (!at.isValid())
            continue;
        const qint64 ago = std::max<qint64>(0, wallNow - at.toMSecsSinceEpoch());
        if (ago <= day)
            FLosses.push_back(steadyNow - milliseconds(ago));
    }
    std::sort(FLosses.begin(), FLosses.end());
    if (FLastError.isEmpty())
        FLastError = lastError;
}

TVersion TDeviceItem::Version() const {
    std::lock_guard lock(FCriticalSection);
    return FVersion;
}

QString TDeviceItem::VersionStr() const {
    std::lock_guard lock(FCriticalSection);
    return FVersion.VersionStr();
}

void TDeviceItem::SetVersionStr(const QString& value) {
    std::lock_guard lock(FCriticalSection);
    FVersion.ParseStr(value);
}

QString TDeviceItem::GetStatusString() const {
    if (!Enabled())
        return QStringLiteral("Выключен");
    if (ThreadTerminating())
        return QStringLiteral("Остановка");
    // A running thread of such a record waits for an address and a port it can use, and
    // tries nothing.
    if (ThreadState() != tsSuspended && !Configured())
        return QStringLiteral("не настроен");
    switch (ThreadState()) {
    case tsSuspended:
        return QStringLiteral("Остановлен");
    case tsWaiting:
        return QStringLiteral("Ожидание");
    case tsConnecting:
        return QStringLiteral("Соединение");
    case tsConnected:
        return QStringLiteral("Соединен");
    case tsDisconnected:
        return QStringLiteral("Разъединен");
    case tsWorkingIdle:
        return QStringLiteral("Ожидание заказа");
    case tsWorkingOrder:
        return QStringLiteral("Оформление заказа");
    case tsOrderingFinished:
        return QStringLiteral("Заказ завершен");
    case tsError:
        return QStringLiteral("Ошибка связи");
    case tsWaitingVersion:
        return QStringLiteral("Определение версии");
    case tsObsoleteVersion:
        return QStringLiteral("Версия не поддерживается");
    }
    return {};
}

void TDeviceItem::LoadFromIni(const TIniFile& ini, const QString& section) {
    SetEnabled(ini.ReadBool(section, QStringLiteral("Enabled"), Enabled()));
    Name = ini.ReadString(section, QStringLiteral("Name"), Name);
    // A section of an older console has no id: the record keeps the one made with it,
    // which the next save writes.
    const QString id = ini.ReadString(section, QStringLiteral("Id"), QString()).trimmed();
    if (!id.isEmpty())
        Id = id;
    SetAddress(ini.ReadString(section, QStringLiteral("Address"), Address()));
    SetPort(ini.ReadInteger(section, QStringLiteral("Port"), Port()));
    // A port that is no number keeps its text: the record is not set up, and saving the
    // list does not turn the operator's typo into a 0.
    const QString portText = ini.ReadString(section, QStringLiteral("Port"), QString()).trimmed();
    int parsed = 0;
    if (!portText.isEmpty() && !TryStrToInt(portText, parsed)) {
        std::lock_guard lock(FCriticalSection);
        FPortText = portText;
    }
}

void TDeviceItem::SaveToIni(TIniFile& ini, const QString& section) const {
    ini.WriteBool(section, QStringLiteral("Enabled"), Enabled());
    ini.WriteString(section, QStringLiteral("Name"), Name);
    ini.WriteString(section, QStringLiteral("Address"), Address());
    QString portText;
    {
        std::lock_guard lock(FCriticalSection);
        portText = FPortText.isEmpty() ? QString::number(FPort) : FPortText;
    }
    ini.WriteString(section, QStringLiteral("Port"), portText);
    ini.WriteString(section, QStringLiteral("Id"), Id);
}

TThreadState TDeviceItem::ThreadState() const {
    return FSocketThread ? FSocketThread->ThreadState() : tsSuspended;
}

bool TDeviceItem::ThreadTerminating() const {
    return FSocketThread && !FSocketThread->Suspended() && FSocketThread->Terminated() &&
           FSocketThread->ThreadState() != tsSuspended;
}

void TDeviceItem::CreateThread() {
    auto thread = std::make_shared<TSocketThread>(shared_from_this());
    std::weak_ptr<TDeviceItem> self = weak_from_this();
    std::weak_ptr<TSocketThread> weakThread = thread;
    // Runs on the main thread once the thread's loop has ended. The task that runs it
    // holds the thread object; the record may be gone by then.
    thread->OnTerminate = [self, weakThread] {
        auto item = self.lock();
        auto ended = weakThread.lock();
        if (item && ended)
            item->ThreadTerminate(ended);
    };
    FSocketThread = std::move(thread);
}

void TDeviceItem::ResumeThread() {
    if (FReleased || !FSocketThread)
        return;
    if (FSocketThread->Suspended()) {
        OpenNudge();
        FSocketThread->Resume();
        return;
    }
    // The old thread is still on its way out: start its successor as soon as it ends,
    // or the kiosk would stay enabled without a connection.
    if (FSocketThread->Terminated())
        FResumePending = true;
}

void TDeviceItem::DestroyThread(bool /*DoWait*/) {
    // The record's shared ownership keeps it valid for a stopping thread, so there is
    // never a reason to block the main thread here, whatever DoWait says.
    FResumePending = false;
    if (!FSocketThread || FSocketThread->Suspended())
        return;
    FSocketThread->Abort();
    FSocketThread->MegaTerminate();
}

void TDeviceItem::Release() {
    FReleased = true;
    DestroyThread(true);
}

void TDeviceItem::ThreadTerminate(const std::shared_ptr<TSocketThread>& ended) {
    if (FReleased || FSocketThread != ended)
        return;
    FSocketThread.reset();
    CreateThread();
    const bool resume = FResumePending && Enabled();
    FResumePending = false;
    if (resume) {
        OpenNudge();
        FSocketThread->Resume();
    }
    // A thread stopped before it connected ends without a state message of its own;
    // tell the main window that the record now has a suspended thread.
    if (auto* observer = KioskObserver())
        observer->WMKioskState(shared_from_this(), ThreadState());
}

QString TDeviceItem::NewId() {
    return QUuid::createUuid().toString(QUuid::WithoutBraces);
}

void TDeviceItem::StateHeard(TThreadState state, const QDateTime& at) {
    // A state told again (the link repeats it after a version was accepted) goes on from
    // when it began.
    if (FHeardState == state)
        return;
    FHeardState = state;
    FStateSince = at;
}
