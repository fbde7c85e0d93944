#pragma once

#include <QString>

#include <string>
#include <vector>

#include <sys/types.h>

// What several benchmarks share: the order they measure with, and the set-up of a
// console process around them.
namespace bench {

// Sale lines of the order the figures are taken with: a large order of a busy cafe.
constexpr int kOrderLines = 50;

// The order document of kOrderLines sale lines, as a kiosk sends it.
QString fiftyLineDocument();
// Its invoice text, as the order window shows it.
QString fiftyLineInvoice();

// Runs the benchmarks of the command line as the console runs: a QApplication (offscreen
// unless QT_QPA_PLATFORM says otherwise) whose event loop also runs what the worker
// threads hand to the operator's thread. Returns the exit code.
int runConsoleBenchmarks(int argc, char** argv);

// kiosk-sim with count kiosks on ports the system picks, as a child process taking its
// commands on its standard input; quit (and terminated) when this goes.
struct KioskSimProcess {
    pid_t pid = -1;
    int in = -1, out = -1;
    std::vector<int> ports; // of kiosk 1, 2, ...

    KioskSimProcess() = default;
    KioskSimProcess(const KioskSimProcess&) = delete;
    KioskSimProcess& operator=(const KioskSimProcess&) = delete;
    ~KioskSimProcess();

    // Starts program and waits until every kiosk listens; false when it could not.
    bool start(const QString& program, int count);
    // One command line, the output it made thrown away.
    void command(const std::string& line);
    // Throws away what it printed so far, without waiting.
    void drainOutput();
};

} // namespace bench
