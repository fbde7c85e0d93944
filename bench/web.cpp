// The web face under load: 1000 kiosks of kiosk-sim connected to a console core, its list
// served with 100 clients on the event stream /api/events, all on loopback.
//   web [--benchmark_filter=...]
// Figures:
// - BM_ChangeToClient: a kiosk's state change (kiosk-sim told to start an order, which it
//   sends at once) to the kiosk event at each of the 100 clients: median and 99th
//   percentile over every client of every change;
// - BM_MainThreadPerChange: what the web face adds to the operator's thread per changed
//   kiosk (its thread CPU time with the service on, less with it off, over the same
//   changes, each in an event-loop turn of its own), and what one /api/kiosks document of
//   1000 kiosks costs it (made every 100 ms while kiosks change);
// - BM_IdleServer: the CPU seconds of the server's threads per wall second with the 100
//   streams open and nothing changing (heartbeats only);
// - BM_KiosksRequests: /api/kiosks answers per second to 4 keep-alive clients.
#include "common/GlobConst.h"
#include "console/ConsoleCore.h"
#include "console/DeviceListModel.h"
#include "console/JournalRecorder.h"
#include "console/WebSettings.h"
#include "platform/MainThread.h"
#include "platform/ProcessLimits.h"
#include "support/BenchSupport.h"
#include "web/KiosksJson.h"
#include "web/WebBoard.h"

#include <QApplication>
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTimer>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <functional>
#include <iterator>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

using Clock = std::chrono::steady_clock;

namespace {

// Number of kiosks kiosk-sim is started with, each on a port of its own.
constexpr int kKiosks = 1000;
// Number of clients holding /api/events open.
constexpr int kStreams = 100;

int connectTo(int port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = htons(quint16(port));
    if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        ::close(fd);
        return -1;
    }
    // TCP_NODELAY sends small requests at once, so that Nagle's delay does not enter the measured
    // times.
    const int one = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    return fd;
}

bool sendAll(int fd, const std::string& text) {
    // A single send call; the result is true only when the whole text went out at once.
    // MSG_NOSIGNAL turns a closed peer into an error return instead of SIGPIPE.
    return ::send(fd, text.data(), text.size(), MSG_NOSIGNAL) == ssize_t(text.size());
}

// The stream clients, read by a thread of their own so that the operator's thread only
// runs the console. Each change is a round: the client thread notes when each client got
// the kiosk event that round waits for.
class StreamClients {
public:
    // Clients that fail to connect are skipped, so Count() can be less than count.
    StreamClients(int port, const std::string& token, int count) {
        for (int i = 0; i < count; ++i) {
            const int fd = connectTo(port);
            if (fd < 0)
                continue;
            sendAll(fd, "GET /api/events?token=" + token +
                            " HTTP/1.1\r\nHost: 127.0.0.1\r\nAccept: text/event-stream\r\n\r\n");
            m_clients.push_back({fd, {}, Clock::time_point{}});
        }
        // The thread starts only after m_clients is complete, because run indexes that vector
        // without the lock.
        m_thread = std::thread([this] { run(); });
    }
    ~StreamClients() {
        // run checks m_stop at least every 50 ms, the poll timeout, so the join returns soon.
        // Descriptors are closed only after the thread has ended.
        m_stop = true;
        m_thread.join();
        for (const Client& c : m_clients)
            ::close(c.fd);
    }
    std::size_t Count() const { return m_clients.size(); }
    int Snapshots() const { return m_snapshots; }
    int KioskEvents() const { return m_kioskEvents; }

    // Waits for every client to see a kiosk event holding both pieces, running the
    // operator's event loop meanwhile; the times each took from start (ms).
    std::vector<double> Round(const std::string& id, const std::string& state,
                              Clock::time_point start, const std::function<void()>& cause) {
        QEventLoop loop;
        {
            std::lock_guard lock(m_mutex);
            // Both pieces are matched as JSON text, for example "id":"abc", so the event must
            // carry them in exactly that form.
            m_expectId = "\"id\":\"" + id + "\"";
            m_expectState = "\"state\":\"" + state + "\"";
            for (Client& c : m_clients)
                c.arrived = {};
            m_arrived = 0;
            // Publishing the loop lets the client thread quit it when the last client arrives.
            m_loop = &loop;
        }
        cause();
        // After 10 s the loop ends whether or not every client was reached.
        QTimer::singleShot(10000, &loop, &QEventLoop::quit);
        bool done;
        {
            std::lock_guard lock(m_mutex);
            // If every client already arrived during cause(), exec is skipped.
            done = m_arrived == int(m_clients.size());
        }
        if (!done)
            loop.exec();
        std::vector<double> ms;
        std::lock_guard lock(m_mutex);
        // The loop pointer and the expected id are cleared under the lock before loop is
        // destroyed. This stops the client thread from posting to a dead loop and stops later
        // events from being recorded.
        m_loop = nullptr;
        m_expectId.clear();
        // Clients that never received the event within the timeout are left out, so the result can
        // be shorter than Count().
        for (const Client& c : m_clients)
            if (c.arrived != Clock::time_point{})
                ms.push_back(std::chrono::duration<double, std::milli>(c.arrived - start).count());
        return ms;
    }

private:
    // Holds one stream's socket, its received bytes not yet ending an event, and its arrival time
    // in the current round (the zero time point means none yet).
    struct Client {
        int fd;
        std::string pending;
        Clock::time_point arrived;
    };

    void run() {
        // fds[i] corresponds to m_clients[i]; that index pairing is relied on below.
        std::vector<pollfd> fds;
        for (const Client& c : m_clients)
            fds.push_back({c.fd, POLLIN, 0});
        char buf[1 << 16];
        while (!m_stop) {
            // Timeouts and errors both go around the loop again, which re-checks m_stop.
            if (::poll(fds.data(), fds.size(), 50) <= 0)
                continue;
            // A single timestamp, taken right after poll wakes, is used for every read in this
            // pass.
            const auto now = Clock::now();
            for (std::size_t i = 0; i < fds.size(); ++i) {
                if (!(fds[i].revents & POLLIN))
                    continue;
                const ssize_t n = ::recv(fds[i].fd, buf, sizeof buf, 0);
                if (n <= 0) {
                    // A negative fd makes poll ignore a stream that closed or failed.
                    fds[i].fd = -1;
                    continue;
                }
                Client& c = m_clients[i];
                c.pending.append(buf, std::size_t(n));
                std::size_t end;
                // Server-sent events end with a blank line. With "event: kiosk\ndata:
                // {...}\n\nevent: sn" pending, the first event is handled and "event: sn" stays
                // for the next read.
                while ((end = c.pending.find("\n\n")) != std::string::npos) {
                    eventOf(c, std::string_view(c.pending).substr(0, end), now);
                    c.pending.erase(0, end + 2);
                }
            }
        }
    }

    void eventOf(Client& c, std::string_view event, Clock::time_point now) {
        if (event.find("event: snapshot\n") != std::string_view::npos) {
            // Snapshots are counted without the lock because the counter is atomic. Console's
            // readiness check reads this count.
            ++m_snapshots;
            return;
        }
        if (event.find("event: kiosk\n") == std::string_view::npos)
            return;
        // Every kiosk event is counted, whether or not it belongs to the current round.
        ++m_kioskEvents;
        std::lock_guard lock(m_mutex);
        // Only the first matching event for each client in a round is recorded. Nothing is
        // recorded between rounds, when m_expectId is empty.
        if (m_expectId.empty() || c.arrived != Clock::time_point{} ||
            event.find(m_expectId) == std::string_view::npos ||
            event.find(m_expectState) == std::string_view::npos)
            return;
        c.arrived = now;
        // The quit is queued to the loop's own thread, the operator's thread.
        if (++m_arrived == int(m_clients.size()) && m_loop)
            QMetaObject::invokeMethod(m_loop, &QEventLoop::quit, Qt::QueuedConnection);
    }

    std::vector<Client> m_clients;
    std::thread m_thread;
    std::atomic<bool> m_stop{false};
    std::atomic<int> m_snapshots{0};
    std::atomic<int> m_kioskEvents{0};
    std::mutex m_mutex;
    std::string m_expectId;
    std::string m_expectState;
    int m_arrived = 0;
    // m_loop, the expected strings and m_arrived are guarded by m_mutex.
    QEventLoop* m_loop = nullptr;
};

// Each pass runs Qt events for up to 5 ms and then drains the dispatcher. While pred is still
// false it waits up to 5 ms more for dispatcher work. The time limit is checked only between
// passes.
void pumpUntil(const std::function<bool()>& pred, int ms) {
    QElapsedTimer t;
    t.start();
    while (!pred() && t.elapsed() < ms) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        orvanta::MainThreadDispatcher::instance().drain();
        if (!pred())
            orvanta::MainThreadDispatcher::instance().waitAndDrain(5);
    }
}

// CPU time of the calling thread only, not of the whole process.
double threadCpuSeconds() {
    timespec ts{};
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) / 1e9;
}

// Each entry of /proc/self/task is the id of one live thread of this process.
std::set<int> taskIds() {
    std::set<int> ids;
    for (const QString& name :
         QDir(QStringLiteral("/proc/self/task")).entryList(QDir::Dirs | QDir::NoDotAndDotDot))
        ids.insert(name.toInt());
    return ids;
}

// utime + stime of a thread of this process, in seconds.
double taskCpuSeconds(int tid) {
    QFile file(QStringLiteral("/proc/self/task/%1/stat").arg(tid));
    // A thread that has ended has no stat file, so it contributes 0.
    if (!file.open(QIODevice::ReadOnly))
        return 0;
    const QByteArray stat = file.readAll();
    // Fields after the command's closing parenthesis: state is field 3, utime 14, stime 15.
    const QList<QByteArray> fields = stat.mid(stat.lastIndexOf(')') + 2).split(' ');
    if (fields.size() < 13)
        return 0;
    // Both values are in clock ticks, which is why they are divided by the ticks per second.
    return double(fields[11].toLongLong() + fields[12].toLongLong()) /
           double(::sysconf(_SC_CLK_TCK));
}

double percentile(std::vector<double> values, double p) {
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    // The index is p×size truncated and clamped to the last element. With 10000 values, 0.99 gives
    // index 9900, and 1.0 gives 10000, clamped to 9999, which is the maximum.
    const std::size_t at = std::min(values.size() - 1, std::size_t(p * double(values.size())));
    return values[at];
}

// The console with its kiosks and its web face, made once for every figure.
struct Console {
    // Temporary data folder; DataFolder and IniFileName point into it for as long as the console
    // lives.
    QTemporaryDir dir;
    bench::KioskSimProcess sim;
    std::unique_ptr<ConsoleCore> core;
    std::unique_ptr<WebBoard> board;
    TWebSettings settings;
    // Ids of the threads that appeared while the web board was applied, taken to be the server's
    // threads.
    std::set<int> serverThreads;
    std::unique_ptr<StreamClients> clients;
    // True only once kiosks, web board and every stream are up. Each benchmark skips when it is
    // false.
    bool ready = false;

    // Setup runs in a fixed order: kiosk-sim, then the core with its kiosks, then a wait until
    // every kiosk is idle, then the web board, then the stream clients. A failure at any step
    // returns with ready still false.
    Console() {
        DataFolder = dir.path() + QLatin1Char('/');
        IniFileName = DataFolder + QStringLiteral("Console.ini");
        if (!sim.start(QCoreApplication::applicationDirPath() +
                           QStringLiteral("/../tools/kiosk-sim/kiosk-sim"),
                       kKiosks)) {
            std::fprintf(stderr, "kiosk-sim did not start\n");
            return;
        }
        core = std::make_unique<ConsoleCore>();
        for (int i = 0; i < kKiosks; ++i) {
            auto device =
                TDeviceItem::Create(QStringLiteral("127.0.0.1"), sim.ports[std::size_t(i)]);
            device->Name = QStringLiteral("Киоск %1").arg(i + 1);
            device->SetEnabled(true);
            core->AddKiosk(device);
        }
        const auto allIdle = [&] {
            return std::all_of(core->Devices().begin(), core->Devices().end(),
                               [](const auto& d) { return d->ThreadState() == tsWorkingIdle; });
        };
        QElapsedTimer connectTime;
        connectTime.start();
        // Gives the whole kiosk set up to 120 s to reach tsWorkingIdle.
        pumpUntil(allIdle, 120000);
        if (!allIdle()) {
            std::fprintf(stderr, "not every kiosk connected\n");
            return;
        }
        std::fprintf(stderr, "%d kiosks connected in %.1f s\n", kKiosks,
                     double(connectTime.elapsed()) / 1000);
        board = std::make_unique<WebBoard>(core.get());
        settings.Enabled = true;
        settings.Listen = QStringLiteral("127.0.0.1");
        // Port 0 lets the system choose a port, which board->Port() reports afterwards.
        settings.Port = 0;
        settings.Token = NewWebToken();
        const std::set<int> before = taskIds();
        if (!board->Apply(settings)) {
            std::fprintf(stderr, "web: %s\n", qPrintable(board->ErrorText()));
            return;
        }
        // Any other thread that started during Apply would also be counted as a server thread.
        const std::set<int> after = taskIds();
        std::set_difference(after.begin(), after.end(), before.begin(), before.end(),
                            std::inserter(serverThreads, serverThreads.end()));
        clients =
            std::make_unique<StreamClients>(board->Port(), settings.Token.toStdString(), kStreams);
        // Readiness requires at least kStreams snapshot events, counted across all clients.
        pumpUntil([&] { return clients->Snapshots() >= kStreams; }, 30000);
        ready = clients->Snapshots() >= kStreams;
        if (!ready)
            std::fprintf(stderr, "only %d of %d streams began\n", clients->Snapshots(), kStreams);
    }
    ~Console() {
        // The streams close and their reader thread ends before the board goes, and the board goes
        // before the core.
        clients.reset();
        board.reset();
        core.reset();
    }
};

// One console is shared by every benchmark in the run. It is made on first use and reset in main
// before the application ends.
std::unique_ptr<Console> g_console;

Console& console() {
    if (!g_console)
        g_console = std::make_unique<Console>();
    return *g_console;
}

void BM_ChangeToClient(benchmark::State& state) {
    Console& c = console();
    if (!c.ready) {
        state.SkipWithError("the console did not come up");
        return;
    }
    std::vector<double> all;
    int round = 0;
    for (auto _ : state) {
        for (int i = 0; i < 50; ++i, ++round) {
            // Because 37 and 1000 have no common factor, rounds 0..999 visit every kiosk once: 0,
            // 37, 74, ...
            const int kiosk = (round * 37) % kKiosks;
            const auto& device = c.core->Devices()[kiosk];
            // Every other round takes the kiosk back to idle, so rounds can go on.
            const bool start = device->ThreadState() != tsWorkingOrder;
            // t0 is taken before Round, so the times include resetting the round and writing the
            // command to kiosk-sim.
            const Clock::time_point t0 = Clock::now();
            const auto ms = c.clients->Round(
                device->Id.toStdString(), start ? "tsWorkingOrder" : "tsWorkingIdle", t0,
                [&] { c.sim.command(std::to_string(kiosk + 1) + (start ? " start" : " stop")); });
            // Times of all clients are pooled: 2 iterations × 50 rounds × 100 clients give at most
            // 10000 samples.
            all.insert(all.end(), ms.begin(), ms.end());
            if (ms.size() < c.clients->Count())
                std::fprintf(stderr, "round %d: %zu of %zu clients got the change\n", round,
                             ms.size(), c.clients->Count());
        }
    }
    state.counters["median_ms"] = percentile(all, 0.5);
    state.counters["p99_ms"] = percentile(all, 0.99);
    state.counters["max_ms"] = percentile(all, 1.0);
    state.counters["samples"] = double(all.size());
}
BENCHMARK(BM_ChangeToClient)->Iterations(2)->Unit(benchmark::kMillisecond);

void BM_IdleServer(benchmark::State& state) {
    Console& c = console();
    if (!c.ready) {
        state.SkipWithError("the console did not come up");
        return;
    }
    double cpu = 0, wall = 0;
    int events = 0;
    for (auto _ : state) {
        // Sums CPU over the threads found at setup. A thread that has since ended adds 0.
        const auto serverCpu = [&] {
            double sum = 0;
            for (const int tid : c.serverThreads)
                sum += taskCpuSeconds(tid);
            return sum;
        };
        const int eventsBefore = c.clients->KioskEvents();
        const double before = serverCpu();
        QElapsedTimer t;
        t.start();
        // Runs the event loop for 20 s with nothing caused by the benchmark.
        pumpUntil([] { return false; }, 20000);
        cpu += serverCpu() - before;
        wall += double(t.elapsed()) / 1000;
        // Any kiosk events in this window show the load was not purely heartbeats.
        events += c.clients->KioskEvents() - eventsBefore;
    }
    // CPU seconds per wall second, where 1.0 is one core fully busy.
    state.counters["server_cpu_s_per_s"] = cpu / wall;
    state.counters["server_threads"] = double(c.serverThreads.size());
    state.counters["kiosk_events_meanwhile"] = events;
}
BENCHMARK(BM_IdleServer)->Iterations(1)->Unit(benchmark::kMillisecond);

// Keep-alive GET /api/kiosks, one answer after the other; the answers it got whole.
long kiosksRequests(int port, const std::string& token, const std::atomic<bool>& stop) {
    const int fd = connectTo(port);
    if (fd < 0)
        return 0;
    const std::string request = "GET /api/kiosks HTTP/1.1\r\nHost: 127.0.0.1\r\n"
                                "Authorization: Bearer " +
                                token + "\r\n\r\n";
    std::string pending;
    char buf[1 << 16];
    long answers = 0;
    // Each pass sends one request and reads exactly one answer before sending the next.
    while (!stop && sendAll(fd, request)) {
        std::size_t need = std::string::npos;
        for (;;) {
            const auto head = pending.find("\r\n\r\n");
            // Once the header is complete, need becomes header end + 4 + body length. A header
            // ending at 120 with Content-Length 54000 gives 54124.
            if (need == std::string::npos && head != std::string::npos) {
                const auto at = pending.find("Content-Length: ");
                // An answer without Content-Length in its header cannot be framed, so the loop
                // stops.
                if (at == std::string::npos || at > head)
                    break;
                // stoul stops at the "\r" after the digits.
                need = head + 4 + std::stoul(pending.substr(at + 16));
            }
            if (need != std::string::npos && pending.size() >= need) {
                // Bytes past this answer stay pending for the next one.
                pending.erase(0, need);
                ++answers;
                break;
            }
            const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
            if (n <= 0) {
                ::close(fd);
                return answers;
            }
            pending.append(buf, std::size_t(n));
        }
        // Reached only when framing failed; the connection is closed and the count so far is
        // returned.
        if (need == std::string::npos)
            break;
    }
    ::close(fd);
    return answers;
}

void BM_KiosksRequests(benchmark::State& state) {
    Console& c = console();
    if (!c.ready) {
        state.SkipWithError("the console did not come up");
        return;
    }
    // Four client threads each hold one keep-alive connection.
    const int clients = 4;
    long answers = 0;
    double wall = 0;
    std::size_t size = 0;
    for (auto _ : state) {
        std::atomic<bool> stop{false};
        std::atomic<long> total{0};
        std::vector<std::thread> threads;
        QElapsedTimer t;
        t.start();
        for (int i = 0; i < clients; ++i)
            threads.emplace_back([&] {
                total += kiosksRequests(c.board->Port(), c.settings.Token.toStdString(), stop);
            });
        // The operator's thread keeps running events for the 5 s of load.
        pumpUntil([] { return false; }, 5000);
        // A thread notices stop only before its next request, so answers already in progress are
        // finished.
        stop = true;
        for (std::thread& thread : threads)
            thread.join();
        wall += double(t.elapsed()) / 1000;
        answers += total;
        // Builds one document after the load, outside any client's count, only to report its size.
        size = std::size_t(KiosksJson(*c.core->Model(), QString(), QDateTime::currentDateTime(),
                                      false, CoreOrders(*c.core))
                               .size());
    }
    state.counters["requests_per_s"] = double(answers) / wall;
    state.counters["document_kib"] = double(size) / 1024;
}
BENCHMARK(BM_KiosksRequests)->Iterations(1)->Unit(benchmark::kMillisecond);

// changes single-kiosk changes, each in a turn of its own; the main thread's CPU seconds.
double changesCost(Console& c, int changes) {
    // The main thread's CPU is measured from before the first change until the trailing wait ends.
    DeviceListModel* model = c.core->Model();
    const double start = threadCpuSeconds();
    for (int i = 0; i < changes; ++i) {
        // 7 and 1000 have no common factor, so 1000 consecutive changes touch every kiosk once.
        model->KioskChanged(c.core->Devices()[(i * 7) % kKiosks].get());
        // Handling events after each change keeps every change in an event-loop turn of its own.
        QCoreApplication::processEvents();
    }
    // What is still due (the document 100 ms after the last change) belongs to them too.
    QElapsedTimer wait;
    wait.start();
    // 150 ms is longer than the 100 ms republish, so the last document's cost is included.
    while (wait.elapsed() < 150)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    return threadCpuSeconds() - start;
}

void BM_MainThreadPerChange(benchmark::State& state) {
    Console& c = console();
    if (!c.ready) {
        state.SkipWithError("the console did not come up");
        return;
    }
    const int changes = 5000;
    double on = 0, off = 0, document = 0;
    int documents = 0;
    for (auto _ : state) {
        on += changesCost(c, changes);
        // A copy with Enabled false turns the service off; the saved settings turn it back on at
        // the end.
        TWebSettings disabled = c.settings;
        disabled.Enabled = false;
        c.board->Apply(disabled);
        off += changesCost(c, changes);
        // One document of the whole list, as the 100 ms republish makes it.
        const double t = threadCpuSeconds();
        // This document is built the same way as one republish, timed on this thread alone.
        benchmark::DoNotOptimize(KiosksJson(*c.core->Model(), c.core->Journal()->console(),
                                            QDateTime::currentDateTime(), false,
                                            CoreOrders(*c.core)));
        document += threadCpuSeconds() - t;
        ++documents;
        c.board->Apply(c.settings);
    }
    // Divided over all changes of all iterations. For example, on 2.0 s and off 1.5 s over 5000
    // changes gives 0.1 ms per change.
    state.counters["web_ms_per_change"] = (on - off) / double(changes * documents) * 1e3;
    state.counters["with_web_ms_per_change"] = on / double(changes * documents) * 1e3;
    // documents equals the number of iterations, one document each.
    state.counters["document_ms"] = document / documents * 1e3;
}
BENCHMARK(BM_MainThreadPerChange)->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace

// As bench::runConsoleBenchmarks, with the console ended while the application lives.
int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    orvanta::raiseOpenFileLimit(); // three descriptors per kiosk, and the clients'
    orvanta::installQtDispatcherWaker();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    // Ends the shared console before the dispatcher is closed and before app is destroyed.
    g_console.reset();
    orvanta::MainThreadDispatcher::instance().close();
    return 0;
}
