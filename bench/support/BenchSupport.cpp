/*
 * Supplies the shared inputs and harness for the benchmarks: a fixed order document with its
 * matching invoice text, a runner that executes the benchmarks inside a QApplication alongside the
 * main-thread dispatcher, and control of a kiosk-sim child process. For the child, start spawns it
 * with pipes on stdin and stdout, reads stdout until "ready:", and fills ports from the listening
 * lines. command writes a line to the child and then drains its output, which only works once
 * start has succeeded. The destructor asks the child to quit, signals it and reaps it.
 */
#include "support/BenchSupport.h"

#include "platform/MainThread.h"

#include <QApplication>
#include <QByteArray>
#include <QList>
#include <QRegularExpression>

#include <benchmark/benchmark.h>

#include <csignal>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace bench {

QString fiftyLineDocument() {
    QString xml = QStringLiteral("<order><name>125</name><datetime>2024-03-15T13:45:10+03:00"
                                 "</datetime><kiosk><name>Киоск №1</name><organization><name>"
                                 "ООО «Ромашка»</name><inn>7701234567</inn></organization>"
                                 "</kiosk><invoice><header>Кафе «Ромашка»\nДобро пожаловать!"
                                 "</header>");
    for (int i = 0; i < kOrderLines; ++i)
        xml += QStringLiteral("<item><shortname>Капучино большой %1</shortname><value>2</value>"
                              "<price>150.00</price><totalprice>%2</totalprice></item>")
                   .arg(i)
                   .arg(i % 5 ? 300 : 270);
    return xml + QStringLiteral("<price>14700.00</price><payed>15000</payed><change>300</change>"
                                "<footer>Спасибо за покупку!</footer></invoice></order>");
}

QString fiftyLineInvoice() {
    QString text;
    for (int i = 0; i < kOrderLines; ++i)
        text += QStringLiteral("Капучино большой %1  2 x 150.00 = %2\r\n")
                    .arg(i)
                    .arg(i % 5 ? 300 : 270);
    return text + QStringLiteral("Итого: 14700.00");
}

int runConsoleBenchmarks(int argc, char** argv) {
    // An explicitly set platform is respected. Without one, offscreen lets the console's windows
    // exist with no display.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    orvanta::installQtDispatcherWaker();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    // The dispatcher is closed only after every benchmark has finished and while app still exists.
    orvanta::MainThreadDispatcher::instance().close();
    return 0;
}

KioskSimProcess::~KioskSimProcess() {
    // pid is positive only after a successful spawn. "quit" is written first, then SIGTERM is sent
    // anyway, and waitpid blocks until the child has ended and been reaped.
    if (pid > 0) {
        [[maybe_unused]] auto n = ::write(in, "quit\n", 5);
        ::kill(pid, SIGTERM);
        int st;
        ::waitpid(pid, &st, 0);
    }
}

bool KioskSimProcess::start(const QString& program, int count) {
    const QByteArray prog = program.toLocal8Bit();
    QList<QByteArray> args = {prog, "--port", "0", "--count", QByteArray::number(count), "--quiet"};
    std::vector<char*> argv;
    for (auto& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    int ip[2], op[2];
    // O_CLOEXEC keeps the pipe ends out of the child. The dup2 copies onto fd 0 and 1 do not carry
    // the flag, so only those copies reach the child.
    if (::pipe2(ip, O_CLOEXEC) || ::pipe2(op, O_CLOEXEC))
        return false;
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_adddup2(&fa, ip[0], 0);
    posix_spawn_file_actions_adddup2(&fa, op[1], 1);
    // posix_spawn runs prog as a path with no PATH search, so program must name the executable's
    // location.
    if (::posix_spawn(&pid, prog.constData(), &fa, nullptr, argv.data(), environ) != 0)
        return false;
    ::close(ip[0]);
    ::close(op[1]);
    in = ip[1];
    // From here on, in is written to reach the child's stdin and out is read to receive its
    // stdout.
    out = op[0];
    QByteArray text;
    char buf[65536];
    // Reads with blocking calls until "ready:" appears anywhere in the collected output. End of
    // file or a read error means the child never became ready.
    while (!text.contains("ready:")) {
        const ssize_t n = ::read(out, buf, sizeof buf);
        if (n <= 0)
            return false;
        text.append(buf, static_cast<int>(n));
    }
    ::fcntl(out, F_SETFL, O_NONBLOCK);
    static const QRegularExpression re(QStringLiteral(R"(\[(\d+)\] listening on [^:]+:(\d+))"));
    ports.assign(static_cast<std::size_t>(count), 0);
    auto it = re.globalMatch(QString::fromUtf8(text));
    while (it.hasNext()) {
        const auto m = it.next();
        ports[static_cast<std::size_t>(m.captured(1).toInt() - 1)] = m.captured(2).toInt();
    }
    return true;
}

void KioskSimProcess::command(const std::string& line) {
    const std::string text = line + "\n";
    // The result of the write is not checked. The output is then drained right away, without
    // waiting for the child to answer.
    [[maybe_unused]] auto n = ::write(in, text.data(), text.size());
    drainOutput();
}

void KioskSimProcess::drainOutput() {
    char buf[65536];
    // Stops when read returns 0 at end of file, or -1 because the non-blocking pipe is empty.
    while (::read(out, buf, sizeof buf) > 0) {
    }
}

} // namespace bench
