#pragma once

#include "core/MegaThread.h"
#include "core/VersionUtils.h"
#include "kiosk/DeviceItem.h"
#include "kiosk/KioskObserver.h"
#include "kiosk/KioskProtocol.h"

#include <QByteArray>
#include <QString>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>

struct TPaymentGate;
namespace orvanta {
class TcpClient;
}

// Timing of the connection thread, in milliseconds.
namespace KioskTiming {
inline constexpr int EnabledPoll = 200;
inline constexpr int Quiet = 1000; // quiet period and stream time-out
inline constexpr int ReadSize = 1023;
inline constexpr int ErrorRetry = 3000;
inline constexpr int ObsoleteRetry = 5000;
// A kiosk without a usable address or port is looked at again after this long, or at
// once when its settings change.
inline constexpr int NotSetUpRecheck = 60000;
inline constexpr std::uint32_t CommandGiveUp = 10000;
// A kiosk whose connections keep ending right after they open (it serves another
// console, or two records point at it) is not hammered: from the third such drop
// within DropWindow the next attempt waits 1 s, then 2 s, 4 s ... up to DropBackoffMax.
// A connection "lasts" once the version was accepted and it stood for ConnectionLasts;
// such a connection forgets the drops. The first reconnect after a drop stays immediate.
inline constexpr int DropWindow = 60000;
inline constexpr int DropsBeforeBackoff = 3;
inline constexpr int DropBackoffFirst = 1000;
inline constexpr int DropBackoffMax = 30000;
inline constexpr int ConnectionLasts = 10000;
// A connection with nothing to send and nothing outstanding waits this long for the
// kiosk's bytes: a queued command or a keep-alive request wakes it at once, a stop too, so
// an idle kiosk costs a wake-up every half minute instead of every second.
inline constexpr int IdleWait = 30000;
// A kiosk that lost power says nothing; the connection's TCP keep-alive and user time-out
// notice it in 12 to 14 s, idle or in an order. A probe goes out after a second without a
// byte from the kiosk and then every second; whatever was sent (a probe, or the order
// window's keep-alive lines) may stay unacknowledged for DeadPeerTimeout. A kiosk whose
// answers take up to 10 s (a busy kiosk, a congested line) is kept. A line that carries
// nothing at all for a while is another matter: TCP resends after 0.2, 0.6, 1.4, 3.0, 6.4
// and 13 s, so while an order keeps lines in flight, a line dead for more than about 6 s
// is given up; an idle one survives up to 10 s. The network receipt printers keep the
// slower values of their own.
inline constexpr int DeadPeerIdle = 1;     // seconds
inline constexpr int DeadPeerInterval = 1; // seconds
inline constexpr int DeadPeerProbes = 11;  // what the time-out below allows in all
inline constexpr unsigned DeadPeerTimeout = 12000;
} // namespace KioskTiming

// The oldest kiosk program the console talks to is anything newer than this.
inline const TVersion kMinKioskVersion{QStringLiteral("14.0.0.0")};

// The worker that keeps one kiosk connected: connects, checks the version, reads the
// kiosk's lines and, in quiet moments, sends the queued commands and keep-alives;
// reconnects by itself after every failure.
class TSocketThread : public TMegaThread {
public:
    // Payment events (PAY_BLOCK, PAY_END) of one kiosk that may wait for the main thread
    // at a time. They are never dropped, so a kiosk that floods them is not read further
    // until the main thread has caught up: its own bytes wait in the network, and the
    // queue to the main thread stays bounded while the other kiosks go on.
    static constexpr int kMaxPendingPayments = 32;

    explicit TSocketThread(const std::shared_ptr<TDeviceItem>& aDeviceItem);
    ~TSocketThread() override;

    const char* ClassName() const override { return "TSocketThread"; }
    TThreadState ThreadState() const { return FThreadState.load(); }
    // Closes the connection from another thread and wakes every wait of this thread;
    // a stop request that no later wait can swallow.
    void Abort() override;
    void MegaTerminate() override;
    // Any thread: end the current connection, or the wait before the next attempt, and
    // connect again at once (the kiosk's address or port changed).
    void RequestReconnect();

protected:
    void Execute() override;

private:
    bool StopRequested();
    void TakeFreshClient();
    // One connection attempt and, when it stands, the whole connection. Returns how
    // long to wait before the next attempt; never throws.
    int ConnectionAttempt(TDeviceItem& item);
    int Attempt(TDeviceItem& item);
    int ConnectionEnded(TDeviceItem& item, std::chrono::steady_clock::time_point connectedAt,
                        const QString& cause);
    // Waits ms before the next attempt. False when a stop was requested.
    bool RetryWait(int ms);
    QString Where() const;
    template <typename Call> void PostToObserver(Call call);
    void SetThreadState(TThreadState state, bool notify = true);
    void NotifyMainWindow(TThreadState state);
    void AddLog(const QString& text);
    void SendLine(const QByteArray& word);
    QByteArray ReadChunk();
    void ExchangeStep(TDeviceItem& item);
    // Waits until this kiosk may queue one more payment event; throws when a stop or a
    // new address ends the connection meanwhile.
    void WaitForPaymentRoom();
    // Queues a payment event; its place is given back once the main thread has it.
    void PostPayment(void (IKioskObserver::*event)(const std::shared_ptr<TDeviceItem>&));
    void ProcessKioskLine(TDeviceItem& item, const QByteArray& line);
    void ProcessDecodedLine(TDeviceItem& item, const QString& line);
    void VersionCheck(TDeviceItem& item, const QString& value);

    std::weak_ptr<TDeviceItem> DeviceItem;
    const void* FDeviceKey; // the record's address, for merging its state notifications
    // Replaced by this thread only, under FWakeMutex, after a reconnect request; read by
    // other threads under that lock.
    std::unique_ptr<orvanta::TcpClient> FClientSocket;
    std::atomic<TThreadState> FThreadState{tsSuspended};
    TLineBuffer FInBuffer;
    bool FBreakWork = false;
    bool FVersionAccepted = false; // this connection
    QString FHost;                 // the place of the current attempt, for the system log
    int FPort = 0;
    QString FLastFailure; // the last failed attempt's text, logged once per change
    std::deque<std::chrono::steady_clock::time_point> FDrops; // connections that did not last
    // Since when the line has been quiet: the last bytes from the kiosk, the last quiet
    // step, or the connection's start.
    std::chrono::steady_clock::time_point FQuietFrom;

    // Stop and reconnect requests: never reset by a wait, so none is lost between a
    // check and the wait that follows.
    std::mutex FWakeMutex;
    std::condition_variable FWakeCv;
    bool FStopRequested = false;
    bool FReconnectRequested = false;
    // The payment events this thread has queued and the main thread not yet handled;
    // shared with the queued tasks, which may outlive the thread.
    std::shared_ptr<TPaymentGate> FPaymentGate;
};

// Points of a connection attempt where a test can step in: make an attempt fail in a
// way no kiosk can, or stop the thread at an exact moment. Production leaves the hook
// empty; it is a plain function pointer so that setting it is one atomic store.
enum class TLinkPoint {
    Attempt,   // a connection attempt begins, before the connection is opened
    RetryWait, // the thread is about to wait before its next attempt
};
using TLinkHook = void (*)(TSocketThread& thread, TLinkPoint point);
void SetLinkTestHook(TLinkHook hook);

// The millisecond tick of the connection threads, unsigned 32 bit (wraps).
std::uint32_t TickCount();
