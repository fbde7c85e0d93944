// One main for every test program: an application object (widgets where the program
// was built with them, on the offscreen platform), the main-thread dispatcher wired to
// its event loop, then GoogleTest.
#include "core/MegaThread.h"
#include "platform/MainThread.h"

#include <gtest/gtest.h>

#ifdef ORVANTA_TEST_GUI
#include <QApplication>
#else
#include <QCoreApplication>
#endif

#include <memory>

// The leak checker's look at every thread at exit reads the dynamic TLS of modules the
// desktop libraries load (sound, input methods) through its __tls_get_addr hook, and with
// this C library it can read a range that is not there and crash after every test passed
// ("Tracer caught signal 11"). Without the hook the leak check still runs. Only a
// sanitizer runtime asks for these defaults.
extern "C" const char* __asan_default_options() {
    return "intercept_tls_get_addr=0";
}

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    if (qEnvironmentVariableIsEmpty("ORVANTA_SOURCE_DIR"))
        qputenv("ORVANTA_SOURCE_DIR", ORVANTA_TEST_SOURCE_DIR);
    if (qEnvironmentVariableIsEmpty("ORVANTA_BINARY_DIR"))
        qputenv("ORVANTA_BINARY_DIR", ORVANTA_TEST_BINARY_DIR);
#ifdef ORVANTA_TEST_GUI
    QApplication app(argc, argv);
#else
    QCoreApplication app(argc, argv);
#endif
    orvanta::installQtDispatcherWaker();
    const int result = RUN_ALL_TESTS();
    // Kiosk connection threads a test asked to stop end on their own, within about a
    // second. The program ends only after them, as the console does: a thread still
    // ending while the process exits races the leak checker's look at every thread.
    TMegaThread::WaitForAllThreads(5000);
    return result;
}
