// The cash drawer's pulse: its bytes from the settings, and its way to the printer on
// every connection, ahead of the receipts that wait but never into the one printing.
#include "printing/CashDrawer.h"

#include "CupsSupport.h"
#include "LoopbackPrinterSupport.h"
#include "PrintSettingsSupport.h"
#include "SerialSupport.h"
#include "TestUtil.h"
#include "common/GlobConst.h"
#include "printing/EscPosRender.h"
#include "printing/EscPosRoute.h"
#include "printing/ReceiptSpooler.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <atomic>
#include <map>
#include <mutex>
#include <thread>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// Hex with spaces and upper case lets a failing EXPECT_EQ show which byte differs, where raw
// binary would not.
QString hex(const QByteArray& bytes) {
    return QString::fromLatin1(bytes.toHex(' ').toUpper());
}

// Each row gives a pin and a pulse length together with the exact five bytes CashDrawerPulse must
// return for them. The rows cover ordinary values, values the settings should not hold, and a pin
// the command does not know.
TEST(CashDrawerPulse, BytesFromPinAndPulse) {
    const struct {
        int pin;
        int pulseMs;
        QByteArray bytes;
    } cases[] = {
        {0, 2, QByteArray("\x1B\x70\x00\x01\x02", 5)},
        {0, 100, QByteArray("\x1B\x70\x00\x32\x64", 5)},
        {1, 100, QByteArray("\x1B\x70\x01\x32\x64", 5)},
        {0, 510, QByteArray("\x1B\x70\x00\xFF\xFF", 5)},
        // An odd length is rounded up: the solenoid gets at least what was asked.
        {0, 3, QByteArray("\x1B\x70\x00\x02\x04", 5)},
        {1, 255, QByteArray("\x1B\x70\x01\x80\xFF", 5)}, // t2 stops at 255
        // Out of range, as the settings in memory may be: brought into 2..510.
        {0, 0, QByteArray("\x1B\x70\x00\x01\x02", 5)},
        {0, -40, QByteArray("\x1B\x70\x00\x01\x02", 5)},
        {0, 5000, QByteArray("\x1B\x70\x00\xFF\xFF", 5)},
        // A pin the command does not know opens pin 2, never some other byte as m.
        {7, 100, QByteArray("\x1B\x70\x00\x32\x64", 5)},
    };
    // SCOPED_TRACE tags a failure with the row's pin and length, because every row otherwise
    // reports at the same line.
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "pin " << c.pin << ", " << c.pulseMs << " ms");
        EXPECT_EQ(hex(CashDrawerPulse(c.pin, c.pulseMs)), hex(c.bytes));
    }
}

// Records the drawer outcomes of the console's spooler.
struct DrawerRecorder {
    // Each drawer outcome from the spooler singleton is stored under its job number. Using context
    // as the receiver ties the connection to the recorder's lifetime, so Qt drops it when the
    // recorder goes and no later signal reaches a destroyed map.
    DrawerRecorder() {
        QObject::connect(&ReceiptSpooler::instance(), &ReceiptSpooler::drawerFinished, &context,
                         [this](int job, const DrawerOutcome& outcome) { done[job] = outcome; });
    }
    // Waits up to 30 s and returns false on timeout. Callers ASSERT on it before reading
    // done[job], since operator[] would otherwise insert a default outcome.
    bool waitFor(int job) {
        return testutil::waitUntil([&] { return done.count(job) > 0; }, 30000);
    }
    QObject context; // the connection ends with the recorder
    std::map<int, DrawerOutcome> done;
};

class CashDrawerTest : public ::testing::Test {
protected:
    // Every test starts with pin 1, 120 ms and status queries off, so each delivery expects the
    // same pulse(). Tests then change only the connection fields.
    void SetUp() override {
        PrinterType = 3;
        DrawerPin = 1;
        DrawerPulse = 120;
        // Without status queries the far ends receive only the pulse bytes, so what they get can
        // be compared with pulse() byte for byte.
        EscPosStatus = false;
    }
    // Waiting for the spooler to go idle keeps a job of one test from running after the next test
    // changes the settings. EXPECT rather than ASSERT reports a stuck spooler without skipping the
    // rest of teardown.
    void TearDown() override { EXPECT_TRUE(ReceiptSpooler::instance().waitForIdle(30000)); }

    // These are the bytes expected for the pin and pulse length set in SetUp.
    static QByteArray pulse() { return QByteArray("\x1B\x70\x01\x3C\x78", 5); }

    // saved is declared before seen, so it is constructed before the recorder and destroyed after
    // it.
    testutil::SavedPrintSettings saved;
    DrawerRecorder seen;
};

// start gives the printer name and a non-zero job at once. The outcome arrives later through the
// spooler and carries back the reason text passed in.
TEST_F(CashDrawerTest, ThePulseReachesANetworkPrinter) {
    LoopbackPrinter printer;
    printer.use(ecNetwork);
    const DrawerStart start =
        OpenCashDrawer(TPrintSettings::current(), QStringLiteral("подтверждение заказа"));
    EXPECT_TRUE(start.refusal.isEmpty());
    EXPECT_EQ(start.printer, printer.name());
    ASSERT_NE(start.job, 0);
    ASSERT_TRUE(seen.waitFor(start.job));
    const DrawerOutcome& outcome = seen.done[start.job];
    EXPECT_TRUE(outcome.ok) << outcome.error.toStdString();
    EXPECT_EQ(outcome.printer, printer.name());
    EXPECT_EQ(outcome.reason, QStringLiteral("подтверждение заказа"));
    // The bytes get a wait of their own instead of being assumed present when the outcome arrives.
    ASSERT_TRUE(testutil::waitUntil([&] { return printer.received.size() >= 5; }));
    EXPECT_EQ(hex(printer.received), hex(pulse()));
}

TEST_F(CashDrawerTest, ThePulseReachesASerialPrinter) {
    if (!testutil::SocatPair::available())
        GTEST_SKIP() << "socat is not installed: no serial line pair for the printer";
    QTemporaryDir dir;
    testutil::SocatPair socat;
    ASSERT_TRUE(socat.start(dir.path()));
    ASSERT_TRUE(QDir(dir.path()).mkpath(QStringLiteral("data/dosdevices")));
    // The trailing '/' is needed because the link path is built by appending "dosdevices/com7"
    // directly to DataFolder.
    DataFolder = dir.filePath(QStringLiteral("data")) + QLatin1Char('/');
    // COM port 7 reaches the printer through this link to one socat end, while capture reads the
    // other end.
    ASSERT_TRUE(QFile::link(socat.endA(), DataFolder + QStringLiteral("dosdevices/com7")));
    EscPosConnection = ecSerial;
    ComPort = 7;
    ComRate = 19200;
    testutil::SerialCapture capture;
    ASSERT_TRUE(capture.start(socat.endB()));

    // The reason is empty here; only the name "COM7" and the bytes are checked.
    const DrawerStart start = OpenCashDrawer(TPrintSettings::current(), QString());
    EXPECT_EQ(start.printer, QStringLiteral("COM7"));
    ASSERT_TRUE(seen.waitFor(start.job));
    EXPECT_TRUE(seen.done[start.job].ok) << seen.done[start.job].error.toStdString();
    EXPECT_EQ(hex(capture.finish()), hex(pulse()));
}

TEST_F(CashDrawerTest, ThePulseIsARawJobOnACupsQueue) {
    const QString missing = testutil::CupsServer::missingTools();
    if (!missing.isEmpty())
        GTEST_SKIP() << missing.toStdString();
    testutil::CupsServer cups;
    ASSERT_TRUE(cups.start()) << cups.error().toStdString();
    ASSERT_TRUE(cups.addQueue(QStringLiteral("Receipts"))) << cups.error().toStdString();
    EscPosConnection = ecCupsRaw;
    EscPosQueue = QStringLiteral("Receipts");

    const DrawerStart start = OpenCashDrawer(TPrintSettings::current(), QString());
    ASSERT_TRUE(seen.waitFor(start.job));
    EXPECT_TRUE(seen.done[start.job].ok) << seen.done[start.job].error.toStdString();
    // Waiting for the server to go idle lets it finish handing the job over before the captured
    // data and the job list are read.
    ASSERT_TRUE(cups.waitIdle());
    EXPECT_EQ(hex(cups.captured(QStringLiteral("Receipts"))), hex(pulse()));
    const QList<testutil::CupsServer::JobInfo> jobs = cups.jobs();
    ASSERT_EQ(jobs.size(), 1);
    // The job title is fixed and does not depend on the reason, which is empty here.
    EXPECT_EQ(jobs.first().title, QStringLiteral("Денежный ящик"));
}

// A network printer that takes nothing until it is let go, then reads every connection
// in the order they came: the console opens one at a time, so what it gets is the order
// the console sent in. Its buffer is small, so that a receipt of some size cannot
// vanish into the system's buffers while the printer holds.
class HeldPrinter {
public:
    // m_stop is set first, so run() leaves its accept poll or its held wait within about 20 ms.
    // The thread is joined before the socket it polls is closed.
    ~HeldPrinter() {
        m_stop = true;
        if (m_thread.joinable())
            m_thread.join();
        if (m_listen >= 0)
            ::close(m_listen);
    }

    // Binding to port 0 on loopback lets the system choose a free port, which getsockname then
    // reads back.
    bool listen() {
        m_listen = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (m_listen < 0)
            return false;
        // The buffer is set on the listening socket before any accept, because accepted sockets
        // take their buffer from it.
        const int small = 2048;
        ::setsockopt(m_listen, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof addr;
        // On failure m_listen stays open for the destructor to close, and no thread is started.
        if (::bind(m_listen, reinterpret_cast<sockaddr*>(&addr), len) != 0 ||
            ::listen(m_listen, 8) != 0 ||
            ::getsockname(m_listen, reinterpret_cast<sockaddr*>(&addr), &len) != 0)
            return false;
        m_port = ntohs(addr.sin_port);
        m_thread = std::thread([this] { run(); });
        return true;
    }

    int port() const { return m_port; }
    // The ordering test waits for this to reach 1, so it knows the first receipt's connection is
    // open before more work is queued.
    int accepted() const { return m_accepted.load(); }
    // Once released, m_held is never set back, so every later connection is read at once.
    void release() { m_held = false; }
    QByteArray received() const {
        std::lock_guard lock(m_mutex);
        return m_received;
    }

private:
    // Connections are served one after another: accept, count, wait while held, then read until
    // the peer closes. The next one is accepted only after that, so m_received grows in connection
    // order. The 20 ms polls keep m_stop checked.
    void run() {
        while (!m_stop) {
            pollfd pfd{m_listen, POLLIN, 0};
            if (::poll(&pfd, 1, 20) <= 0)
                continue;
            const int fd = ::accept4(m_listen, nullptr, nullptr, SOCK_CLOEXEC);
            if (fd < 0)
                continue;
            ++m_accepted;
            // While held, the connection is open but unread, so the sender blocks once the buffers
            // on the way are full.
            while (m_held && !m_stop)
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            while (!m_stop) {
                pollfd in{fd, POLLIN, 0};
                if (::poll(&in, 1, 20) <= 0)
                    continue;
                char buffer[4096];
                const ssize_t n = ::read(fd, buffer, sizeof buffer);
                if (n <= 0)
                    break; // the console closed this connection
                // The lock covers only the append; received() copies m_received under the same
                // mutex from the test thread.
                std::lock_guard lock(m_mutex);
                m_received.append(buffer, n);
            }
            ::close(fd);
        }
    }

    int m_listen = -1;
    int m_port = 0;
    std::thread m_thread;
    // These fields are atomic because the test thread writes m_stop and m_held and reads
    // m_accepted while run() uses them.
    std::atomic<bool> m_stop{false};
    std::atomic<bool> m_held{true};
    std::atomic<int> m_accepted{0};
    mutable std::mutex m_mutex;
    QByteArray m_received;
};

// Receipt lines with a letter of their own, so that the order of the bytes shows.
QByteArray receipt(char letter, qsizetype size) {
    QByteArray stream;
    // Lines of 40 letters plus CRLF are added until size is reached, then the result is cut to
    // exactly size. For example, size 100 gives two 42-byte lines and 16 letters of a third.
    while (stream.size() < size)
        stream += QByteArray(40, letter) + "\r\n";
    return stream.left(size);
}

// The receipt printing when the drawer is asked for finishes first (a receipt is never
// torn), and the pulse goes before the receipts still waiting.
TEST_F(CashDrawerTest, ThePulseGoesAfterTheReceiptPrintingAndBeforeTheQueuedOnes) {
    HeldPrinter far;
    ASSERT_TRUE(far.listen());
    EscPosConnection = ecNetwork;
    EscPosHost = QStringLiteral("127.0.0.1");
    EscPosPort = far.port();
    // The route is read once and captured by value, so each receipt goes to the address
    // OpenCashDrawer reads from the same settings.
    const EscPosRoute route = EscPosRoute::fromSettings(TPrintSettings::current());
    ReceiptSpooler& spooler = ReceiptSpooler::instance();
    std::map<int, ReceiptOutcome> receipts;
    QObject context;
    QObject::connect(&spooler, &ReceiptSpooler::finished, &context,
                     [&](int job, const ReceiptOutcome& outcome) { receipts[job] = outcome; });
    // Each job delivers its stream with no tail and no progress callback, honours the job's cancel
    // flag and reports an empty delivery.
    auto send = [&spooler, route](const QByteArray& stream) {
        return spooler.submit(route.name(), [route, stream](ReceiptProgress& progress) {
            deliverEscPos(route, stream, {}, {}, progress.cancelRequested());
            return ReceiptDelivery{};
        });
    };

    const QByteArray first = receipt('A', 64 * 1024);
    const QByteArray queued = receipt('B', 8 * 1024);
    const int a = send(first);
    // Waiting for the accept makes a the receipt printing before b is submitted. Without it a and
    // b could both be waiting, and the order would prove nothing.
    ASSERT_TRUE(testutil::waitUntil([&] { return far.accepted() == 1; }));
    const int b = send(queued);
    // The drawer is asked for after b is queued, yet its pulse is expected ahead of b.
    const DrawerStart drawer = OpenCashDrawer(TPrintSettings::current(), QString());
    ASSERT_NE(drawer.job, 0);
    // The printer is released only after all three jobs are in the spooler.
    far.release();

    ASSERT_TRUE(seen.waitFor(drawer.job));
    ASSERT_TRUE(testutil::waitUntil([&] { return receipts.count(a) && receipts.count(b); }, 30000));
    EXPECT_TRUE(receipts[a].ok) << receipts[a].error.toStdString();
    EXPECT_TRUE(receipts[b].ok) << receipts[b].error.toStdString();
    EXPECT_TRUE(seen.done[drawer.job].ok) << seen.done[drawer.job].error.toStdString();
    // Here that is 65536 + 5 + 8192 = 73733 bytes. The exact-size assert catches any repeated or
    // extra bytes.
    const qsizetype total = first.size() + 5 + queued.size();
    ASSERT_TRUE(testutil::waitUntil([&] { return far.received().size() >= total; }));
    const QByteArray got = far.received();
    ASSERT_EQ(got.size(), total);
    EXPECT_TRUE(got.left(first.size()) == first);
    EXPECT_EQ(hex(got.mid(first.size(), 5)), hex(pulse()));
    EXPECT_TRUE(got.right(queued.size()) == queued);
}

TEST_F(CashDrawerTest, APrinterThatIsAwayFailsNamingIt) {
    QTemporaryDir dir;
    // Nothing in this test listens on this port.
    const int closedPort = testutil::freePort();
    const struct {
        const char* name;
        std::function<void()> settings;
        QString printer;
    } cases[] = {
        {"a network printer nobody answers for",
         [closedPort] {
             EscPosConnection = ecNetwork;
             EscPosHost = QStringLiteral("127.0.0.1");
             EscPosPort = closedPort;
         },
         QStringLiteral("127.0.0.1:%1").arg(closedPort)},
        {"a USB printer unplugged",
         [&dir] {
             EscPosConnection = ecUsb;
             EscPosDevice = dir.filePath(QStringLiteral("lp9"));
         },
         QStringLiteral("USB ") + dir.filePath(QStringLiteral("lp9"))},
        {"a serial port that is not there",
         [&dir] {
             // DataFolder points at an empty directory, so no dosdevices link exists for port 150.
             DataFolder = dir.path() + QLatin1Char('/');
             EscPosConnection = ecSerial;
             ComPort = 150;
         },
         QStringLiteral("COM150")},
    };
    // Settings from earlier rows stay in place; each row sets the connection kind, which decides
    // which of the fields are used.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        c.settings();
        const DrawerStart start = OpenCashDrawer(TPrintSettings::current(), QString());
        EXPECT_EQ(start.printer, c.printer);
        ASSERT_TRUE(seen.waitFor(start.job));
        const DrawerOutcome& outcome = seen.done[start.job];
        EXPECT_FALSE(outcome.ok);
        EXPECT_EQ(outcome.printer, c.printer);
        EXPECT_TRUE(
            outcome.error.startsWith(QStringLiteral("Принтер ") + c.printer + QStringLiteral(": ")))
            << outcome.error.toStdString();
    }
}

// With PrinterType 0, OpenCashDrawer refuses at once: job 0, a refusal text, and no work reaches
// the spooler.
TEST_F(CashDrawerTest, ThePagePrinterHasNoDrawer) {
    PrinterType = 0;
    PrinterName = QStringLiteral("Office");
    const DrawerStart start = OpenCashDrawer(TPrintSettings::current(), QString());
    EXPECT_EQ(start.job, 0);
    EXPECT_EQ(start.refusal, QStringLiteral("У страничного принтера нет денежного ящика: ящик "
                                            "открывается через принтер чеков ESC/POS"));
    EXPECT_FALSE(ReceiptSpooler::instance().busy());
}

// The screen printer sends nothing: the pulse comes back for the preview, which shows it.
TEST_F(CashDrawerTest, TheScreenPrinterShowsTheDrawerInItsPreview) {
    // No job is made. The preview holds pulse(), and renderEscPos reads it as a single drawer line
    // with no unknown bytes.
    EscPosConnection = ecScreen;
    const DrawerStart start = OpenCashDrawer(TPrintSettings::current(), QString());
    EXPECT_EQ(start.job, 0);
    EXPECT_EQ(start.printer, QStringLiteral("экран"));
    EXPECT_EQ(hex(start.preview), hex(pulse()));
    const EscPosRendering r = renderEscPos(start.preview);
    EXPECT_EQ(r.textLines(), QStringList{QStringLiteral("[денежный ящик]")});
    EXPECT_TRUE(r.unknown.isEmpty());
    EXPECT_FALSE(ReceiptSpooler::instance().busy());
}

} // namespace
