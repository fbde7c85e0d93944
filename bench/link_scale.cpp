// Scale of the kiosk link: N kiosks served by kiosk-sim on loopback.
//   link_scale [COUNT...] [--idle SECONDS]      (defaults: 100 500 1000, 30 s)
// For each count: time until every kiosk has been connected (version accepted), the CPU
// share of one core over the idle period, the peak RSS, and the time to stop them all.
#include "core/MegaThread.h"
#include "kiosk/ClientThread.h"
#include "platform/MainThread.h"
#include "platform/ProcessLimits.h"
#include "support/BenchSupport.h"

#include <QCoreApplication>
#include <QRegularExpression>
#include <QStringList>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <set>
#include <thread>

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

using Clock = std::chrono::steady_clock;

namespace {

// Counts distinct kiosk records that have reached a connected or working state. The set is keyed
// by the record pointer, so repeated states of one kiosk count once, and the connect wait ends
// when its size reaches the kiosk count.
struct Counter : IKioskObserver {
    std::set<TDeviceItem*> connected;
    void WMKioskState(const std::shared_ptr<TDeviceItem>& d, TThreadState s) override {
        // While the main thread lags, a kiosk's states merge: tsConnected may arrive only
        // as the work state the kiosk reported right after it.
        if (s == tsConnected || s == tsWorkingIdle || s == tsWorkingOrder ||
            s == tsOrderingFinished)
            connected.insert(d.get());
    }
    // The payment and log callbacks are ignored because only states matter to the count.
    void WMKioskPayBlock(const std::shared_ptr<TDeviceItem>&) override {}
    void WMKioskPayEnd(const std::shared_ptr<TDeviceItem>&) override {}
    void AddLogLine(const std::shared_ptr<TDeviceItem>&, const QString&) override {}
};

// User plus system CPU time of the whole process, across all its threads, in seconds.
double cpuSeconds() {
    rusage u{};
    ::getrusage(RUSAGE_SELF, &u);
    // Microseconds are summed before dividing, so a carry still comes out right: 700000 + 500000
    // µs adds 1.2 s.
    return u.ru_utime.tv_sec + u.ru_stime.tv_sec + (u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

// The dispatcher keeps draining for at least ms. The last wait can run up to 20 ms past the
// deadline.
void pumpFor(std::chrono::milliseconds ms) {
    const auto until = Clock::now() + ms;
    while (Clock::now() < until)
        orvanta::MainThreadDispatcher::instance().waitAndDrain(20);
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    orvanta::raiseOpenFileLimit();
    QList<int> counts;
    int idleSeconds = 30;
    const QStringList args = app.arguments().mid(1);
    // Any argument other than --idle and its value is read as a kiosk count, and toInt gives 0 for
    // text that is not a number.
    for (int i = 0; i < args.size(); ++i) {
        if (args[i] == QLatin1String("--idle") && i + 1 < args.size())
            idleSeconds = args[++i].toInt();
        else
            counts << args[i].toInt();
    }
    if (counts.isEmpty())
        counts = {100, 500, 1000};
    // kiosk-sim is found relative to the benchmark's own folder.
    const QString sim =
        QCoreApplication::applicationDirPath() + QStringLiteral("/../tools/kiosk-sim/kiosk-sim");

    std::printf("%8s %12s %10s %10s %10s\n", "kiosks", "connect ms", "idle CPU%", "RSS MB",
                "stop ms");
    for (int count : counts) {
        bench::KioskSimProcess s;
        if (!s.start(sim, count)) {
            std::fprintf(stderr, "kiosk-sim did not start for %d kiosks\n", count);
            return 1;
        }
        Counter counter;
        // The observer is set before any kiosk thread resumes, so no early state goes uncounted.
        SetKioskObserver(&counter);
        auto list = std::make_unique<TDeviceItemList>();
        const auto t0 = Clock::now();
        for (int i = 0; i < count; ++i) {
            auto d = TDeviceItem::Create();
            d->SetAddress(QStringLiteral("127.0.0.1"));
            // s.ports is indexed by kiosk, so it must hold at least count ports.
            d->SetPort(s.ports[static_cast<std::size_t>(i)]);
            list->Add(d);
            d->ResumeThread();
        }
        // The wait stops at 60 s even if some kiosks never connected; connectMs then reads about
        // 60000.
        while (static_cast<int>(counter.connected.size()) < count &&
               Clock::now() - t0 < std::chrono::seconds(60)) {
            orvanta::MainThreadDispatcher::instance().waitAndDrain(5);
            s.drainOutput();
        }
        const auto connectMs =
            std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - t0).count();
        pumpFor(std::chrono::milliseconds(3000)); // the work-state exchange settles
        const double c0 = cpuSeconds();
        const auto w0 = Clock::now();
        for (int sec = 0; sec < idleSeconds; ++sec) {
            pumpFor(std::chrono::milliseconds(1000));
            s.drainOutput();
        }
        // CPU seconds over wall seconds: 0.6 s of CPU over 30 s gives 2.00. Busy threads together
        // can push it past 100.
        const double idleShare =
            (cpuSeconds() - c0) / std::chrono::duration<double>(Clock::now() - w0).count() * 100.0;
        // ru_maxrss is the peak over the life of the process, so each row includes the peaks of
        // the counts before it. On Linux it is in kilobytes, hence the division by 1024.
        rusage u{};
        ::getrusage(RUSAGE_SELF, &u);
        const auto s0 = Clock::now();
        // Destroying the list is what stops the kiosk threads. The wait gives up after 10000 ms,
        // and the row is then marked.
        list.reset();
        const bool stopped = TMegaThread::WaitForAllThreads(10000);
        const auto stopMs =
            std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - s0).count();
        // Events posted during shutdown are handled before the observer is removed.
        orvanta::MainThreadDispatcher::instance().drain();
        SetKioskObserver(nullptr);
        std::printf("%8d %12lld %10.2f %10.1f %10lld%s\n", count, static_cast<long long>(connectMs),
                    idleShare, u.ru_maxrss / 1024.0, static_cast<long long>(stopMs),
                    stopped ? "" : " (threads left)");
        std::fflush(stdout);
    }
    return 0;
}
