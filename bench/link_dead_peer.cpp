// How long the kiosk link takes to notice a kiosk that lost power, and whether it keeps a
// kiosk whose line is only held up for a while.
//   link_dead_peer [--runs N] [--hold SECONDS]      (defaults: 3 runs, 10 s)
// Needs root, ip (iproute2) and nft (nftables). The kiosk (kiosk-sim) lives in a network
// namespace of its own, this process in another, joined by a veth pair. A kiosk that
// loses power answers nothing and sends nothing: an nft table in the kiosk's namespace
// drops every packet in and out, and the time until the link gives the connection up is
// taken. Both ways a kiosk is met: idle (nothing is sent either way), and in an order (a
// keep-alive is asked for every second, as the order window does). Then the kiosk's
// packets are dropped for --hold seconds only, and the table says whether the link kept
// the kiosk that came back. The namespaces are removed at the end.
#include "kiosk/ClientThread.h"
#include "platform/MainThread.h"

#include <QCoreApplication>
#include <QStringList>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sched.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

namespace {

const std::string kSuffix = std::to_string(::getpid() % 100000);
const std::string kConsoleNs = "orv-console-" + kSuffix;
const std::string kKioskNs = "orv-kiosk-" + kSuffix;
const char* const kKioskAddress = "10.231.0.2";
constexpr int kKioskPort = 5000;

bool run(const std::string& command) {
    const int rc = std::system(command.c_str());
    if (rc != 0)
        std::fprintf(stderr, "failed (%d): %s\n", rc, command.c_str());
    return rc == 0;
}

bool quiet(const std::string& command) {
    return std::system((command + " >/dev/null 2>&1").c_str()) == 0;
}

void removeNamespaces() {
    quiet("ip netns del " + kConsoleNs);
    quiet("ip netns del " + kKioskNs);
}

bool makeNamespaces() {
    const std::string vc = "orvc" + kSuffix, vk = "orvk" + kSuffix;
    return run("ip netns add " + kConsoleNs) && run("ip netns add " + kKioskNs) &&
           run("ip link add " + vc + " netns " + kConsoleNs + " type veth peer name " + vk +
               " netns " + kKioskNs) &&
           run("ip -n " + kConsoleNs + " addr add 10.231.0.1/24 dev " + vc) &&
           run("ip -n " + kKioskNs + " addr add " + kKioskAddress + "/24 dev " + vk) &&
           run("ip -n " + kConsoleNs + " link set " + vc + " up") &&
           run("ip -n " + kKioskNs + " link set " + vk + " up") &&
           run("ip -n " + kConsoleNs + " link set lo up") &&
           run("ip -n " + kKioskNs + " link set lo up");
}

// Power lost: nothing goes in or out of the kiosk's namespace.
bool powerOff() {
    return run("ip netns exec " + kKioskNs +
               " nft 'add table inet orvdrop; "
               "add chain inet orvdrop in { type filter hook input priority -300; policy drop; }; "
               "add chain inet orvdrop out { type filter hook output priority -300; policy drop; "
               "}'");
}

bool powerOn() {
    return run("ip netns exec " + kKioskNs + " nft delete table inet orvdrop");
}

struct Watcher : IKioskObserver {
    bool connected = false;
    Clock::time_point lostAt{};
    void WMKioskState(const std::shared_ptr<TDeviceItem>&, TThreadState s) override {
        if (s == tsConnected || s == tsWorkingIdle)
            connected = true;
        if ((s == tsDisconnected || s == tsError) && connected) {
            connected = false;
            lostAt = Clock::now();
        }
    }
    void WMKioskPayBlock(const std::shared_ptr<TDeviceItem>&) override {}
    void WMKioskPayEnd(const std::shared_ptr<TDeviceItem>&) override {}
    void AddLogLine(const std::shared_ptr<TDeviceItem>&, const QString&) override {}
};

// Runs the main thread's side until pred holds or the time is up; every second it asks
// for a keep-alive when an order is played.
bool pumpUntil(const std::function<bool()>& pred, std::chrono::milliseconds limit,
               TDeviceItem* ordering) {
    const auto until = Clock::now() + limit;
    auto nextAlive = Clock::now();
    while (Clock::now() < until) {
        if (ordering && Clock::now() >= nextAlive) {
            ordering->SetKioskAlive();
            nextAlive += 1s;
        }
        orvanta::MainThreadDispatcher::instance().waitAndDrain(10);
        if (pred())
            return true;
    }
    return false;
}

struct Sim {
    pid_t pid = -1;
    int in = -1, out = -1;

    bool start(const QString& program) {
        const QByteArray prog = program.toLocal8Bit();
        QList<QByteArray> args = {
            "ip",        "netns",       "exec",   QByteArray::fromStdString(kKioskNs), prog,
            "--address", kKioskAddress, "--port", QByteArray::number(kKioskPort),      "--quiet"};
        std::vector<char*> argv;
        for (auto& a : args)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        int ip[2], op[2];
        if (::pipe2(ip, O_CLOEXEC) || ::pipe2(op, O_CLOEXEC))
            return false;
        posix_spawn_file_actions_t fa;
        posix_spawn_file_actions_init(&fa);
        posix_spawn_file_actions_adddup2(&fa, ip[0], 0);
        posix_spawn_file_actions_adddup2(&fa, op[1], 1);
        if (::posix_spawnp(&pid, "ip", &fa, nullptr, argv.data(), environ) != 0)
            return false;
        ::close(ip[0]);
        ::close(op[1]);
        in = ip[1];
        out = op[0];
        QByteArray text;
        char buf[4096];
        while (!text.contains("ready:")) {
            const ssize_t n = ::read(out, buf, sizeof buf);
            if (n <= 0)
                return false;
            text.append(buf, static_cast<int>(n));
        }
        ::fcntl(out, F_SETFL, O_NONBLOCK);
        return true;
    }
    void drainOutput() {
        char buf[4096];
        while (::read(out, buf, sizeof buf) > 0) {
        }
    }
    ~Sim() {
        if (pid > 0) {
            [[maybe_unused]] auto n = ::write(in, "quit\n", 5);
            int st;
            ::waitpid(pid, &st, 0);
        }
    }
};

struct Figures {
    std::vector<double> seconds;
    int missed = 0;
};

} // namespace

int main(int argc, char** argv) {
    int runs = 3;
    int holdSeconds = 10;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--runs" && i + 1 < argc)
            runs = std::atoi(argv[++i]);
        else if (arg == "--hold" && i + 1 < argc)
            holdSeconds = std::atoi(argv[++i]);
    }
    if (::geteuid() != 0 || !quiet("command -v ip") || !quiet("command -v nft")) {
        std::fprintf(stderr, "link_dead_peer needs root, ip (iproute2) and nft (nftables)\n");
        return 2;
    }
    removeNamespaces();
    if (!makeNamespaces()) {
        removeNamespaces();
        return 1;
    }
    // This process joins the console's namespace before any thread exists, so that every
    // thread it starts is there too.
    const std::string nsPath = "/run/netns/" + kConsoleNs;
    const int nsFd = ::open(nsPath.c_str(), O_RDONLY | O_CLOEXEC);
    if (nsFd < 0 || ::setns(nsFd, CLONE_NEWNET) != 0) {
        std::perror("setns");
        removeNamespaces();
        return 1;
    }
    ::close(nsFd);

    QCoreApplication app(argc, argv);
    int exitCode = 0;
    {
        Sim sim;
        const QString program = QCoreApplication::applicationDirPath() +
                                QStringLiteral("/../tools/kiosk-sim/kiosk-sim");
        if (!sim.start(program)) {
            std::fprintf(stderr, "kiosk-sim did not start in %s\n", kKioskNs.c_str());
            removeNamespaces();
            return 1;
        }
        Watcher watcher;
        SetKioskObserver(&watcher);
        auto device = TDeviceItem::Create(QString::fromLatin1(kKioskAddress), kKioskPort);
        device->ResumeThread();
        std::mt19937 random(static_cast<unsigned>(::getpid()));
        std::uniform_int_distribution<int> settle(2000, 4000);

        const auto connect = [&] {
            return pumpUntil([&] { return watcher.connected; }, 20s, nullptr);
        };
        std::printf("%-22s %6s %8s %8s %8s %8s\n", "kiosk loses power", "runs", "mean s", "min s",
                    "max s", "missed");
        for (const bool ordering : {false, true}) {
            Figures f;
            for (int r = 0; r < runs; ++r) {
                if (!connect()) {
                    std::fprintf(stderr, "the link did not connect\n");
                    exitCode = 1;
                    break;
                }
                // A different moment of the keep-alive cycle each run.
                pumpUntil([] { return false; }, std::chrono::milliseconds(settle(random)),
                          ordering ? device.get() : nullptr);
                sim.drainOutput();
                if (!powerOff()) {
                    exitCode = 1;
                    break;
                }
                const auto t0 = Clock::now();
                const bool noticed = pumpUntil([&] { return !watcher.connected; }, 60s,
                                               ordering ? device.get() : nullptr);
                powerOn();
                if (noticed)
                    f.seconds.push_back(std::chrono::duration<double>(watcher.lostAt - t0).count());
                else
                    ++f.missed;
            }
            double sum = 0;
            for (double s : f.seconds)
                sum += s;
            const auto [lo, hi] = std::minmax_element(f.seconds.begin(), f.seconds.end());
            std::printf("%-22s %6d %8.1f %8.1f %8.1f %8d\n", ordering ? "in an order" : "idle",
                        runs, f.seconds.empty() ? 0.0 : sum / f.seconds.size(),
                        f.seconds.empty() ? 0.0 : *lo, f.seconds.empty() ? 0.0 : *hi, f.missed);
            std::fflush(stdout);
        }

        std::printf("\n%-22s %10s %10s\n", "held up, then back", "held s", "kept");
        for (const bool ordering : {false, true}) {
            if (!connect()) {
                exitCode = 1;
                break;
            }
            pumpUntil([] { return false; }, 3s, ordering ? device.get() : nullptr);
            if (!powerOff()) {
                exitCode = 1;
                break;
            }
            pumpUntil([] { return false; }, std::chrono::seconds(holdSeconds),
                      ordering ? device.get() : nullptr);
            powerOn();
            // Long enough for any time-out that was running to have fired.
            pumpUntil([&] { return !watcher.connected; }, 20s, ordering ? device.get() : nullptr);
            std::printf("%-22s %10d %10s\n", ordering ? "in an order" : "idle", holdSeconds,
                        watcher.connected ? "yes" : "no");
            std::fflush(stdout);
        }
        device->Release();
        pumpUntil([&] { return device->SocketThread()->Finished(); }, 5s, nullptr);
        SetKioskObserver(nullptr);
    }
    removeNamespaces();
    return exitCode;
}
