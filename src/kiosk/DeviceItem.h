#pragma once

#include "core/VersionUtils.h"
#include "kiosk/KioskProtocol.h"

#include <QDateTime>
#include <QList>
#include <QString>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <vector>

class TIniFile;
class TSocketThread;

// The connection state of one kiosk.
enum TThreadState : int {
    tsSuspended,
    tsWaiting,
    tsConnecting,
    tsConnected,
    tsDisconnected,
    tsWorkingIdle,
    tsWorkingOrder,
    tsOrderingFinished,
    tsError,
    tsWaitingVersion,
    tsObsoleteVersion,
};

// How a kiosk's link has been doing, for the operator. A copy, taken under the record's
// lock; times are UTC.
struct TDeviceHealth {
    QDateTime connectedSince; // when the current connection was made; invalid when none stands
    QDateTime lastLineAt;     // when the kiosk's last line came in; invalid before the first
    int lossesLast24h = 0;    // connections that ended other than by the console, last 24 hours
    QString lastError;        // the text of the last failed attempt or lost connection
};

// Everything the console knows about one kiosk. Shared between the main thread and
// the kiosk's connection thread; the record lives until its last thread has ended.
//
// The main thread owns Name, Id and the state it heard of (StateHeard); the settings
// Enabled, Address and Port may be changed by the main thread at any time and are read by
// the connection thread at each attempt.
// The order data (OrderBilled, OrderXML, Invoice) and the command queue are guarded by
// the record's lock: take Lock()/Unlock() (or a TDeviceLock) around reads of them.
class TDeviceItem : public std::enable_shared_from_this<TDeviceItem> {
public:
    static std::shared_ptr<TDeviceItem> Create(const QString& aAddress = {}, int aPort = 0);
    ~TDeviceItem();
    TDeviceItem(const TDeviceItem&) = delete;
    TDeviceItem& operator=(const TDeviceItem&) = delete;

    // The record's lock; re-entrant.
    void Lock() { FCriticalSection.lock(); }
    void Unlock() { FCriticalSection.unlock(); }

    // Both wake the connection thread, which sends at the next quiet moment.
    void AddKioskCommand(TKioskCommand aCommand);
    void SetKioskAlive();
    // Copies of the queue and the keep-alive request, for tests and diagnostics.
    std::vector<TKioskCommand> PendingCommands();
    bool KioskAliveRequested();

    QString GetStatusString() const;

    void LoadFromIni(const TIniFile& ini, const QString& section);
    void SaveToIni(TIniFile& ini, const QString& section) const;

    // Settings.
    bool Enabled() const { return FEnabled.load(); }
    void SetEnabled(bool value) { FEnabled.store(value); }
    QString Address() const;
    int Port() const;
    // Main thread. A new address or port ends the current connection (or the wait before
    // the next attempt), and the thread connects to the new place at once; setting the
    // value it already has changes nothing.
    void SetAddress(const QString& value);
    void SetPort(int value);
    // Both at once, so that a move to another address and port makes one new attempt
    // instead of a stray one at the new address with the old port.
    void SetPlace(const QString& address, int port);
    // Why no connection can be tried (no address, a port outside 1-65535, a port that
    // is no number in the file), in the words of the trace; empty when the record can
    // connect. Such a record stays in the list, shown as not set up.
    QString ConfigProblem() const;
    bool Configured() const { return ConfigProblem().isEmpty(); }

    // The link's health figures; any thread.
    TDeviceHealth Health() const;
    // At the start, from the journal of the last run: the times of the connections lost
    // in the last 24 hours and the last error, so that a restart does not forget them.
    // Losses older than 24 hours are left out and the others age out as live ones do; an
    // error the link has met meanwhile is newer and stays.
    void SeedHealth(const QList<QDateTime>& losses, const QString& lastError);
    QString Name; // main thread only
    // The record's own name for other programs (the web service, the metrics): made as a
    // random UUID with the record and kept in its section of the file (one written there
    // by hand is taken as it stands), so it follows the record through edits, deletes and
    // renumbered sections. Main thread only; the list keeps it unique.
    QString Id;
    static QString NewId();

    // When the state the main thread last heard of began (UTC): the first notification
    // of a state other than the one before; invalid before the first. Main thread only.
    QDateTime StateSince() const { return FStateSince; }
    void StateHeard(TThreadState state, const QDateTime& at);

    // Order data, under the lock.
    double OrderBilled = 0;
    QString OrderXML;
    QString Invoice;

    // The kiosk's program version; zero while none is known.
    TVersion Version() const;
    QString VersionStr() const;
    void SetVersionStr(const QString& value);

    // Thread operations; main thread only.
    TThreadState ThreadState() const;
    bool ThreadTerminating() const;
    void ResumeThread();
    void DestroyThread(bool DoWait);
    std::shared_ptr<TSocketThread> SocketThread() const { return FSocketThread; }

    // Stops the thread for good and ignores its end; the list calls this when the
    // record leaves it.
    void Release();

private:
    friend class TSocketThread;
    TDeviceItem() = default;
    void CreateThread();
    void OpenNudge();
    void PlaceChanged();
    void Nudge();
    void ThreadTerminate(const std::shared_ptr<TSocketThread>& ended);

    std::shared_ptr<TSocketThread> FSocketThread;
    mutable std::recursive_mutex FCriticalSection;
    std::deque<TKioskCommand> FKioskCommands;
    bool FCommandFlag = false;      // connection thread; reset under the lock
    std::uint32_t FCommandTick = 0; // connection thread; reset under the lock
    bool FKioskAlive = false;
    int FNudgeFd = -1; // eventfd: a command or keep-alive waits; read by the thread
    TVersion FVersion;
    std::atomic<bool> FEnabled{true};
    QString FAddress;
    int FPort = 0;
    QString FPortText; // a Port of the file that is no number, written back unchanged
    // Health, under the lock; written by the connection thread.
    QDateTime FConnectedSince;
    QDateTime FLastLineAt;
    std::deque<std::chrono::steady_clock::time_point> FLosses; // within the last 24 hours
    QString FLastError;
    bool FReleased = false;      // main thread
    int FHeardState = -1;        // main thread: the last state notified; -1 before any
    QDateTime FStateSince;       // main thread
    bool FResumePending = false; // main thread: enabled again while the old thread stopped
};

// Scoped lock of a device record.
class TDeviceLock {
public:
    explicit TDeviceLock(TDeviceItem& item)
        : m_item(item) {
        m_item.Lock();
    }
    ~TDeviceLock() { m_item.Unlock(); }
    TDeviceLock(const TDeviceLock&) = delete;
    TDeviceLock& operator=(const TDeviceLock&) = delete;

private:
    TDeviceItem& m_item;
};
