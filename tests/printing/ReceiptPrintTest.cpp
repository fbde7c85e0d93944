// Composing a receipt for the screen connection: printing hands the stream back for the
// caller to show and opens no window of its own, so that a program without windows
// composes the same receipt the console shows.
#include "PrintSettingsSupport.h"
#include "TestUtil.h"

#include "printing/EscPosConnections.h"
#include "printing/EscPosPrinter.h"
#include "printing/OrderDocument.h"
#include "printing/PrintSettings.h"
#include "printing/ReceiptPrint.h"
#include "printing/ReceiptSpooler.h"
#include "printing/XMLUtils.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QGuiApplication>
#include <QObject>
#include <QWindow>

#include <atomic>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// Prints the document through an ESC/POS printer into memory and returns its bytes. The default
// argument is evaluated on each call, so it takes the settings current at that moment.
QByteArray composedStream(const TXMLDocument& document,
                          const TPrintSettings& settings = TPrintSettings::current()) {
    auto output = std::make_unique<MemoryEscPosOutput>();
    // The pointer is taken before the output is moved into the printer, which then owns it. It
    // stays valid because the printer is destroyed only after data() has been copied out.
    const MemoryEscPosOutput* memory = output.get();
    TESCPOSPrinter printer(std::move(output), settings);
    PrintOrderDocument(&printer, &document);
    return memory->data();
}

// A network receipt printer on loopback that keeps what one connection sends it.
class LoopbackReceiver {
public:
    // The stop flag is set first so the thread's 20 ms poll loops see it and join returns. The
    // listening socket closes only after the thread polling it has ended, or when listen() failed
    // before starting one.
    ~LoopbackReceiver() {
        m_stop = true;
        if (m_thread.joinable())
            m_thread.join();
        if (m_listen >= 0)
            ::close(m_listen);
    }
    bool listen() {
        // The port is left at zero, so the kernel picks a free one and getsockname reads it back.
        // A backlog of 1 fits the single connection run() accepts.
        m_listen = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof addr;
        if (m_listen < 0 || ::bind(m_listen, reinterpret_cast<sockaddr*>(&addr), len) != 0 ||
            ::listen(m_listen, 1) != 0 ||
            ::getsockname(m_listen, reinterpret_cast<sockaddr*>(&addr), &len) != 0)
            return false;
        m_port = ntohs(addr.sin_port);
        m_thread = std::thread([this] { run(); });
        return true;
    }
    int port() const { return m_port; }
    bool ended() const { return m_ended; }
    QByteArray received() const {
        const std::lock_guard lock(m_mutex);
        return m_received;
    }

private:
    // Waits 20 ms at a time for one connection, then reads it until the peer closes or a read
    // fails, appending each chunk under the mutex. A poll timeout or error only loops back to
    // check m_stop.
    void run() {
        int fd = -1;
        while (!m_stop && fd < 0) {
            pollfd pfd{m_listen, POLLIN, 0};
            if (::poll(&pfd, 1, 20) > 0)
                fd = ::accept4(m_listen, nullptr, nullptr, SOCK_CLOEXEC);
        }
        while (!m_stop && fd >= 0) {
            pollfd in{fd, POLLIN, 0};
            if (::poll(&in, 1, 20) <= 0)
                continue;
            char buffer[4096];
            const ssize_t n = ::read(fd, buffer, sizeof buffer);
            // Zero means the sender closed the connection, so the whole receipt has arrived.
            if (n <= 0)
                break;
            const std::lock_guard lock(m_mutex);
            m_received.append(buffer, n);
        }
        if (fd >= 0)
            ::close(fd);
        // Set after closing, so once ended() is true nothing more is appended.
        m_ended = true;
    }

    int m_listen = -1;
    int m_port = 0;
    std::thread m_thread;
    std::atomic<bool> m_stop{false};
    std::atomic<bool> m_ended{false};
    mutable std::mutex m_mutex;
    QByteArray m_received;
};

} // namespace

TEST(ReceiptPrint, TheScreenConnectionHandsTheReceiptBackAndOpensNoWindow) {
    testutil::SavedPrintSettings saved;
    PrinterType = 3;
    EscPosConnection = ecScreen;
    auto document = CreateXMLDocument();
    document->SetAsync(false);
    document->LoadXML(SampleOrderXml());
    ASSERT_EQ(document->ParseErrorCode(), 0);

    QObject owner;
    // Taken before the start and compared after processEvents, so a window shown through a queued
    // event would also count.
    const QList<QWindow*> before = QGuiApplication::topLevelWindows();
    const ReceiptStart start = StartOrderReceipt(*document, TPrintSettings::current(), &owner);
    QCoreApplication::processEvents();

    EXPECT_EQ(QGuiApplication::topLevelWindows(), before);
    EXPECT_EQ(start.job, 0);
    EXPECT_EQ(start.title, QStringLiteral("Чек 125"));
    // composedStream reads the settings still current from the start of the test, so the preview
    // must match a direct print byte for byte.
    EXPECT_EQ(start.preview, composedStream(*document));
    EXPECT_FALSE(start.preview.isEmpty());
}

// A receipt keeps the settings it was started with: other settings confirmed while it waits
// or prints (another connection, other codes, no barcode) are for the next receipt, and
// the caller's value is not looked at again.
TEST(ReceiptPrint, AReceiptUnderWayKeepsTheSettingsItWasStartedWith) {
    testutil::SavedPrintSettings saved;
    LoopbackReceiver far;
    ASSERT_TRUE(far.listen());
    auto document = CreateXMLDocument();
    document->SetAsync(false);
    document->LoadXML(SampleOrderXml());
    ASSERT_EQ(document->ParseErrorCode(), 0);

    TPrintSettings settings;
    settings.PrinterType = 3;
    settings.EscPosConnection = ecNetwork;
    settings.EscPosHost = QStringLiteral("127.0.0.1");
    settings.EscPosPort = far.port();
    settings.EscPosStatus = false; // the far end keeps bytes, it does not answer
    settings.Code1 = QStringLiteral("<1B>@");
    settings.Code2 = QStringLiteral("<1B>d<03>");
    settings.BarCodeOrder = true;
    const QByteArray expected = composedStream(*document, settings);

    // Swaps both the caller's settings variable and the applied global settings for a screen
    // connection and other codes. This happens right after the start and at every progress signal,
    // so any later read of either would change the bytes received.
    auto changeEverything = [&settings] {
        TPrintSettings other;
        other.PrinterType = 3;
        other.EscPosConnection = ecScreen;
        other.Code1 = other.Code2 = other.Code4 = QStringLiteral("<1B>x");
        settings = other;
        other.apply();
    };
    QObject owner;
    std::optional<ReceiptOutcome> outcome;
    int job = 0;
    const QMetaObject::Connection finished =
        QObject::connect(&ReceiptSpooler::instance(), &ReceiptSpooler::finished,
                         [&](int id, const ReceiptOutcome& o) {
                             if (id == job)
                                 outcome = o;
                         });
    const QMetaObject::Connection progressed =
        QObject::connect(&ReceiptSpooler::instance(), &ReceiptSpooler::progress, changeEverything);
    job = StartOrderReceipt(*document, settings, &owner).job;
    changeEverything();
    ASSERT_NE(job, 0);
    ASSERT_TRUE(ReceiptSpooler::instance().waitForIdle(20000));
    // The spooler instance outlives the test, and both lambdas capture locals by reference, so
    // they are disconnected first.
    QObject::disconnect(finished);
    QObject::disconnect(progressed);

    ASSERT_TRUE(outcome);
    EXPECT_TRUE(outcome->ok) << outcome->error.toStdString();
    // A successful outcome may arrive before the receiver has read the last bytes. Waiting for the
    // closed connection makes the comparison see them all.
    EXPECT_TRUE(testutil::waitUntil([&] { return far.ended(); }));
    EXPECT_EQ(far.received().toHex(' ').toStdString(), expected.toHex(' ').toStdString());
}
