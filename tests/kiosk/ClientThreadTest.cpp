// The connection thread against a kiosk on loopback whose every line the test controls.
#include "FakeKioskSupport.h"
#include "LinkRecorderSupport.h"
#include "TestUtil.h"

#include "kiosk/ClientThread.h"

#include <gtest/gtest.h>

#include <atomic>

using namespace std::chrono;
using testutil::waitUntil;

namespace {

// Each test gets its own fake kiosk, recorder and at most one device; the kiosk is declared after
// the recorder, so it is destroyed before it.
class ConnectionThread : public ::testing::Test {
protected:
    // The hook is cleared before the release, so a hook a test installed is not called while the
    // thread is being stopped; device stays null in tests that never start one, hence the check.
    void TearDown() override {
        SetLinkTestHook(nullptr);
        if (device)
            releaseAndWait(*device);
    }

    // Meant to be called once per test: a second call would overwrite device without releasing the
    // first.
    void start() {
        device = makeDevice(kiosk.port());
        device->ResumeThread();
    }

    // Connects and gets the version accepted.
    void connectAccepted() {
        // The version answer is armed before the thread starts, so it is ready when GET_VERSION
        // arrives; a failed ASSERT here leaves only this helper, not the calling test.
        kiosk.autoVersion(kGoodVersion);
        start();
        ASSERT_TRUE(rec.waitForState(tsConnected, 5000));
    }

    LinkRecorder rec;
    FakeKiosk kiosk;
    std::shared_ptr<TDeviceItem> device;
};

TEST_F(ConnectionThread, AsksVersionOnceAfterTheFirstQuietSecondAndWaitsForIt) {
    start();
    ASSERT_TRUE(kiosk.waitForConnections(1));
    ASSERT_TRUE(kiosk.waitForLine("GET_VERSION", 4000));
    // received().front() is the version question, since nothing is sent before it; 900 ms leaves
    // 100 ms slack under the quiet second after connecting.
    EXPECT_GE(msBetween(kiosk.lastConnectAt(), kiosk.received().front().at), 900);
    // A kiosk that never answers: the question is not asked again.
    testutil::pump(2500);
    // After 2500 ms more of silence the question still counts once and the thread still waits in
    // tsWaitingVersion.
    EXPECT_EQ(kiosk.count("GET_VERSION"), 1);
    EXPECT_EQ(device->ThreadState(), tsWaitingVersion);
    EXPECT_EQ(device->GetStatusString(), QStringLiteral("Определение версии"));
    EXPECT_TRUE(rec.hasLog(QStringLiteral("Connected, checking version")));
}

TEST_F(ConnectionThread, AcceptedVersionIsAnnouncedTwiceThenWorkStateIsAsked) {
    connectAccepted();
    ASSERT_TRUE(kiosk.waitForLine("GET_WORK_STATE", 4000));
    // The accepted version brings two tsConnected announcements, not one.
    EXPECT_TRUE(waitUntil([&] { return rec.stateCount(tsConnected) == 2; }, 1000));
    EXPECT_EQ(device->VersionStr(), QStringLiteral("14.2.0.7"));
    EXPECT_TRUE(rec.hasLog(QStringLiteral("Version OK")));

    // The full record from the start: waiting, connecting, waiting for the version, then
    // tsConnected twice.
    const std::vector<TThreadState> expected = {tsWaiting, tsConnecting, tsWaitingVersion,
                                                tsConnected, tsConnected};
    EXPECT_EQ(rec.stateSequence(), expected);

    struct Report {
        QByteArray line;
        TThreadState state;
    };
    // The mixed and lower case spellings check that report keywords are matched without regard to
    // case.
    const Report reports[] = {{"SESSION_START", tsWorkingOrder},
                              {"ordering_finish", tsOrderingFinished},
                              {"Session_Stop", tsWorkingIdle}};
    for (const auto& r : reports) {
        kiosk.sendLine(r.line);
        EXPECT_TRUE(waitUntil([&] { return device->ThreadState() == r.state; }, 3000))
            << r.line.constData();
    }
    // A report of the current state changes nothing and is not announced again.
    const auto before = rec.states.size();
    kiosk.sendLine("SESSION_STOP");
    testutil::pump(300);
    EXPECT_EQ(rec.states.size(), before);
}

TEST_F(ConnectionThread, RefusedVersionClosesAndRetriesAfterFiveSeconds) {
    kiosk.autoVersion("VERSION=Kiosk 14.0.0.0");
    start();
    ASSERT_TRUE(rec.waitForState(tsObsoleteVersion, 5000));
    EXPECT_TRUE(kiosk.waitForDisconnect(2000));
    EXPECT_EQ(device->GetStatusString(), QStringLiteral("Версия не поддерживается"));
    EXPECT_TRUE(rec.hasLog(QStringLiteral("Version is obsolete")));
    ASSERT_TRUE(kiosk.waitForConnections(2, 9000));
    const auto times = kiosk.connectTimes();
    const auto refusedAt = rec.states.back().at;
    // times[1] is the second connection; 4500 ms leaves slack under the five-second pause after
    // the refusal.
    EXPECT_GE(msBetween(refusedAt, times[1]), 4500);
    EXPECT_FALSE(rec.sawState(tsDisconnected)); // the state stays while it waits
}

TEST_F(ConnectionThread, LinesAfterARefusedVersionInTheSameReadAreNotProcessed) {
    start();
    ASSERT_TRUE(kiosk.waitForLine("GET_VERSION", 4000));
    kiosk.send("VERSION=14.2.0.7\r\nSESSION_START\r\n"); // no program name: empty version
    // The refusal ends the processing of that read, so the SESSION_START that came in the same
    // buffer never changes the state.
    ASSERT_TRUE(rec.waitForState(tsObsoleteVersion, 3000));
    testutil::pump(300);
    EXPECT_FALSE(rec.sawState(tsWorkingOrder));
}

TEST_F(ConnectionThread, KioskThatClosesIsReconnectedAtOnceAndRefusalRetriesEveryThreeSeconds) {
    connectAccepted();
    kiosk.drop();
    ASSERT_TRUE(rec.waitForState(tsDisconnected, 3000));
    // A read of zero bytes is how the thread learns the kiosk closed, and the log line carries
    // that reason.
    EXPECT_TRUE(rec.waitForLog(QStringLiteral("Error : Disconnected by zero length data"), 1000));
    ASSERT_TRUE(kiosk.waitForConnections(2, 2000));
    // The reconnect follows the tsDisconnected record within a second, with no pause.
    EXPECT_LT(msBetween(rec.states.back().at, kiosk.lastConnectAt()), 1000);

    // Now the kiosk stops accepting: every attempt fails, three seconds apart.
    kiosk.stopListening();
    // Listening stopped first, then the open connection dropped: every later attempt is refused.
    kiosk.drop();
    ASSERT_TRUE(rec.waitForState(tsError, 4000));
    EXPECT_EQ(device->GetStatusString(), QStringLiteral("Ошибка связи"));
    EXPECT_FALSE(device->SocketThread()->ErrorMessage().isEmpty());
    ASSERT_TRUE(waitUntil([&] { return rec.stateCount(tsError) >= 2; }, 6000));
    std::vector<steady_clock::time_point> errors;
    for (const auto& s : rec.states)
        if (s.state == tsError)
            errors.push_back(s.at);
    // The first two tsError records lie at least 2900 ms apart, three seconds with 100 ms slack.
    EXPECT_GE(msBetween(errors[0], errors[1]), 2900);
}

TEST_F(ConnectionThread, CommandsGoOneAtATimeAfterAQuietSecondAndAnyDataAnswersThem) {
    connectAccepted();
    ASSERT_TRUE(kiosk.waitForLine("GET_WORK_STATE", 4000));
    kiosk.sendLine("SESSION_START");
    ASSERT_TRUE(waitUntil([&] { return device->ThreadState() == tsWorkingOrder; }));

    // Two commands are queued at once; only the first may go out before the kiosk answers.
    device->AddKioskCommand(kcConfirmOrder);
    device->AddKioskCommand(kcCancelOrder);
    ASSERT_TRUE(kiosk.waitForLine("ORDER_CONFIRM", 3000));
    // Outstanding: the second waits for an answer.
    testutil::pump(2500);
    EXPECT_EQ(kiosk.count("ORDER_CANCEL"), 0);
    const auto answeredAt = steady_clock::now();
    // Any line counts as the answer, even one the console does not know; the next command then
    // waits for another quiet second, hence the 900 ms.
    kiosk.sendLine("whatever");
    ASSERT_TRUE(kiosk.waitForLine("ORDER_CANCEL", 3000));
    EXPECT_GE(msBetween(answeredAt, kiosk.received().back().at), 900);
}

// A connection with nothing to do sleeps long; an operator's decision or a keep-alive
// request must wake it, not wait for that sleep to end.
TEST_F(ConnectionThread, CommandOrKeepAliveWakesAnIdleConnection) {
    // Connected and idle: nothing outstanding, so the thread goes into its long idle sleep.
    connectAccepted();
    ASSERT_TRUE(kiosk.waitForLine("GET_WORK_STATE", 3000));
    kiosk.sendLine("SESSION_STOP"); // answers it: nothing is outstanding any more
    ASSERT_TRUE(waitUntil([&] { return device->ThreadState() == tsWorkingIdle; }));
    testutil::pump(1500); // the thread is asleep by now
    device->AddKioskCommand(kcConfirmOrder);
    // A third of IdleWait as the limit proves the command woke the thread instead of waiting out
    // the sleep.
    EXPECT_TRUE(kiosk.waitForLine("ORDER_CONFIRM", KioskTiming::IdleWait / 3));
    kiosk.sendLine("SESSION_STOP");
    testutil::pump(1500);
    // The keep-alive request must wake the sleeping thread the same way.
    device->SetKioskAlive();
    EXPECT_TRUE(kiosk.waitForLine("KEEP_ALIVE", KioskTiming::IdleWait / 3));
}

TEST_F(ConnectionThread, NothingIsSentWhileDataKeepsArriving) {
    connectAccepted();
    ASSERT_TRUE(kiosk.waitForLine("GET_WORK_STATE", 4000));
    device->AddKioskCommand(kcConfirmOrder);
    // A line every 400 ms keeps the link from ever being quiet for a second, so the queued command
    // is held for the whole 2400 ms.
    for (int i = 0; i < 6; ++i) {
        kiosk.sendLine("SESSION_START");
        testutil::pump(400);
    }
    EXPECT_EQ(kiosk.count("ORDER_CONFIRM"), 0);
    // Once the lines stop, the held command goes out.
    EXPECT_TRUE(kiosk.waitForLine("ORDER_CONFIRM", 3000));
}

TEST_F(ConnectionThread, UnansweredCommandIsGivenUpAfterTenSecondsAndTheQueueKeepsItsOrder) {
    connectAccepted();
    // This request is never answered, so the queued commands must wait for it to be given up.
    ASSERT_TRUE(kiosk.waitForLine("GET_WORK_STATE", 4000)); // never answered
    device->AddKioskCommand(kcConfirmOrder);
    device->AddKioskCommand(kcReturnToOrder);
    // 15 seconds covers the ten-second give-up plus the quiet second before each send.
    ASSERT_TRUE(kiosk.waitForLine("ORDER_CONFIRM", 15000));
    ASSERT_TRUE(kiosk.waitForLine("ORDER_RETURN", 15000));
    std::vector<QByteArray> order;
    steady_clock::time_point workState, confirm;
    for (const auto& r : kiosk.received()) {
        order.push_back(r.line);
        if (r.line == "GET_WORK_STATE")
            workState = r.at;
        if (r.line == "ORDER_CONFIRM")
            confirm = r.at;
    }
    const std::vector<QByteArray> expected = {"GET_VERSION", "GET_WORK_STATE", "ORDER_CONFIRM",
                                              "ORDER_RETURN"};
    // The exact order the kiosk received: nothing lost, nothing doubled, the queue kept in order.
    EXPECT_EQ(order, expected);
    // ORDER_CONFIRM waited the full ten seconds behind the unanswered request.
    EXPECT_GE(msBetween(workState, confirm), 10000);
}

TEST_F(ConnectionThread, KeepAliveWaitsForAnEmptyQueue) {
    connectAccepted();
    ASSERT_TRUE(kiosk.waitForLine("GET_WORK_STATE", 4000));
    kiosk.sendLine("SESSION_STOP");
    ASSERT_TRUE(waitUntil([&] { return device->ThreadState() == tsWorkingIdle; }));
    device->AddKioskCommand(kcCancelOrder);
    // The keep-alive is asked for while a command is still queued, so it must come after that
    // command.
    device->SetKioskAlive();
    ASSERT_TRUE(kiosk.waitForLine("ORDER_CANCEL", 3000));
    ASSERT_TRUE(kiosk.waitForLine("KEEP_ALIVE", 3000));
    const auto lines = kiosk.received();
    // The line before the last is the cancel; the keep-alive follows it by at least one quiet
    // second.
    EXPECT_EQ(lines[lines.size() - 2].line, QByteArray("ORDER_CANCEL"));
    EXPECT_GE(msBetween(lines[lines.size() - 2].at, lines.back().at), 900);
    // One request, one keep-alive.
    testutil::pump(2200);
    // Within 2200 ms more, no second keep-alive follows the single request.
    EXPECT_EQ(kiosk.count("KEEP_ALIVE"), 1);
}

TEST_F(ConnectionThread, OrderDataAndPaymentEvents) {
    connectAccepted();
    // A lower-case keyword, and "12.50" must come out as 12.5.
    kiosk.sendLine("order_sum=12.50");
    kiosk.sendLine("INVOICE=line 1%0D%0Aline 2 \xD0\x9A\xD0\xBE\xD1\x84\xD0\xB5");
    // %25 stands for a percent sign and %0D%0A for CR LF; both must be decoded.
    kiosk.sendLine("ORDER_XML=a%25b%0D%0Ac");
    kiosk.sendLine("pay_block");
    ASSERT_TRUE(waitUntil([&] { return rec.payBlocks.size() == 1; }, 3000));
    EXPECT_DOUBLE_EQ(rec.payBlocks[0].sum, 12.5);
    EXPECT_EQ(rec.payBlocks[0].invoice, QStringLiteral("line 1\r\nline 2 Кофе"));
    EXPECT_EQ(rec.payBlocks[0].xml, QStringLiteral("a%b\r\nc"));

    kiosk.sendLine("PAY_END");
    ASSERT_TRUE(waitUntil([&] { return rec.payEnds.size() == 1; }, 3000));
    // The order fields are read under TDeviceLock.
    TDeviceLock lock(*device);
    // PAY_END resets the sum to -1 and empties the invoice, but the order document stays.
    EXPECT_EQ(device->OrderBilled, -1);
    EXPECT_TRUE(device->Invoice.isEmpty());
    EXPECT_EQ(device->OrderXML, QStringLiteral("a%b\r\nc")); // kept until the next document
}

TEST_F(ConnectionThread, MalformedEscapeEndsTheConnectionAndKeepsTheField) {
    connectAccepted();
    kiosk.sendLine("ORDER_XML=first");
    ASSERT_TRUE(waitUntil([&] {
        TDeviceLock l(*device);
        return device->OrderXML == QStringLiteral("first");
    }));
    // "%2" is an escape cut short; SESSION_START in the same read must not be processed after it.
    kiosk.send("ORDER_XML=bad%2\r\nSESSION_START\r\n");
    ASSERT_TRUE(rec.waitForState(tsDisconnected, 3000));
    EXPECT_FALSE(rec.sawState(tsWorkingOrder));
    TDeviceLock lock(*device);
    // The broken document does not replace the field: the last good value remains.
    EXPECT_EQ(device->OrderXML, QStringLiteral("first"));
}

TEST_F(ConnectionThread, EndlessLineIsCutOffInsteadOfFillingMemory) {
    connectAccepted();
    // One MiB of 'x' with no line end; at most 17 are sent, and the loop stops once the console
    // hangs up.
    const QByteArray block(1 << 20, 'x');
    for (int i = 0; i < 17 && kiosk.clientConnected(); ++i)
        kiosk.send(block);
    ASSERT_TRUE(rec.waitForLog(QStringLiteral("Error : Line too long"), 10000));
    EXPECT_TRUE(rec.waitForState(tsDisconnected, 3000));
}

TEST_F(ConnectionThread, LineSplitAcrossReadsIsProcessedOnceWhenComplete) {
    connectAccepted();
    kiosk.send("SESSION_ST");
    testutil::pump(300);
    EXPECT_FALSE(rec.sawState(tsWorkingOrder));
    // The rest of the split line, an empty line and a further report arrive in one read.
    kiosk.send("ART\r\n\r\nORDERING_FINISH\r\n");
    ASSERT_TRUE(rec.waitForState(tsOrderingFinished, 3000));
    const auto seq = rec.stateSequence();
    // The joined line is processed exactly once, neither as a fragment nor twice.
    EXPECT_EQ(std::count(seq.begin(), seq.end(), tsWorkingOrder), 1);
}

// A stop must end every wait of the thread at once.
TEST_F(ConnectionThread, StopDuringTheErrorWaitEndsAtOnce) {
    // No listener: every attempt fails and the thread sits in its error wait.
    kiosk.stopListening();
    start();
    ASSERT_TRUE(rec.waitForState(tsError, 3000));
    testutil::pump(200);
    const auto t0 = steady_clock::now();
    ASSERT_TRUE(stopAndWait(*device, 2000));
    // Under a second, well below the three-second pause of the error wait.
    EXPECT_LT(msBetween(t0, steady_clock::now()), 1000);
    EXPECT_TRUE(rec.hasLog(QStringLiteral("Thread stopped")));
    EXPECT_TRUE(rec.sawState(tsSuspended));
    EXPECT_EQ(device->ThreadState(), tsSuspended);
}

TEST_F(ConnectionThread, StopDuringTheObsoleteWaitEndsAtOnce) {
    // A refused version puts the thread in its pause before the next attempt.
    kiosk.autoVersion("VERSION=Kiosk 13.9.99.99");
    start();
    ASSERT_TRUE(rec.waitForState(tsObsoleteVersion, 5000));
    testutil::pump(300);
    const auto t0 = steady_clock::now();
    ASSERT_TRUE(stopAndWait(*device, 2000));
    EXPECT_LT(msBetween(t0, steady_clock::now()), 1000);
    EXPECT_TRUE(rec.hasLog(QStringLiteral("Thread stopped")));
}

TEST_F(ConnectionThread, StopDuringAPendingConnectEndsWithinASecond) {
    UnansweringPeer peer;
    // Port 0 means the peer could not be made to leave a connection pending, so the test cannot
    // run.
    if (peer.port() == 0)
        GTEST_SKIP() << "this kernel answers connections despite a full accept queue";
    device = makeDevice(peer.port());
    device->ResumeThread();
    ASSERT_TRUE(rec.waitForState(tsConnecting, 3000));
    testutil::pump(300);
    // Still connecting after 300 ms shows the connect is hanging, not failed.
    ASSERT_EQ(device->ThreadState(), tsConnecting);
    const auto t0 = steady_clock::now();
    ASSERT_TRUE(stopAndWait(*device, 8000));
    // stopAndWait may take up to 8000 ms, but the stop must take less than 1500.
    EXPECT_LT(msBetween(t0, steady_clock::now()), 1500);
    EXPECT_TRUE(rec.waitForLog(QStringLiteral("Thread stopped"), 1000));
}

// A stop that lands between the end of a connection and the wait before the next
// attempt: the wait must not swallow it. The hook stops the thread at that exact point.
std::atomic<steady_clock::rep> g_stoppedAt{0};

TEST_F(ConnectionThread, StopJustBeforeARetryWaitEndsWithinASecond) {
    struct Case {
        const char* name;
        QByteArray version; // empty: the kiosk refuses connections
    };
    // One case ends in a refused version, the other in a refused connection; both reach the wait
    // before a retry.
    const Case cases[] = {{"refused version", "VERSION=Kiosk 13.0.0.0"},
                          {"refused connection", {}}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FakeKiosk peer;
        if (c.version.isEmpty())
            peer.stopListening();
        else
            peer.autoVersion(c.version);
        g_stoppedAt = 0;
        // The hook stops the thread once, at its first RetryWait, just before the wait begins; the
        // zero check keeps later calls from acting.
        SetLinkTestHook([](TSocketThread& thread, TLinkPoint point) {
            if (point != TLinkPoint::RetryWait || g_stoppedAt.load() != 0)
                return;
            g_stoppedAt = steady_clock::now().time_since_epoch().count();
            thread.Abort();
            thread.MegaTerminate();
        });
        auto dev = makeDevice(peer.port());
        dev->ResumeThread();
        const auto thread = dev->SocketThread();
        ASSERT_TRUE(waitUntil([&] { return g_stoppedAt.load() != 0; }, 5000));
        ASSERT_TRUE(thread->WaitForFinish(6000));
        // The stop time is rebuilt from the tick count kept in the atomic.
        const steady_clock::time_point stoppedAt{steady_clock::duration{g_stoppedAt.load()}};
        EXPECT_LT(msBetween(stoppedAt, steady_clock::now()), 1500);
        // The hook is cleared before the release, so this case's hook does not run while its
        // device is being released.
        SetLinkTestHook(nullptr);
        dev->Release();
        testutil::pump(50);
    }
}

TEST_F(ConnectionThread, StopDuringAQuietConnectionEndsAtOnce) {
    connectAccepted();
    testutil::pump(300);
    // Not yet stopping before DestroyThread is called.
    EXPECT_TRUE(device->ThreadTerminating() == false);
    device->DestroyThread(false);
    // Stopping, or already stopped: on a busy machine the thread may end before this
    // thread looks.
    const QString status = device->GetStatusString();
    EXPECT_TRUE(status == QStringLiteral("Остановка") || status == QStringLiteral("Остановлен"))
        << status.toStdString();
    // Well before the quiet connection would have said anything.
    ASSERT_TRUE(waitUntil(
        [&] { return device->ThreadState() == tsSuspended && !device->ThreadTerminating(); },
        2000));
    // The kiosk sees the console hang up.
    EXPECT_TRUE(kiosk.waitForDisconnect(1000));
    EXPECT_TRUE(rec.waitForLog(QStringLiteral("Thread stopped"), 1000));
}

TEST_F(ConnectionThread, DisabledKioskWaitsWithoutConnectingAndStopsWithoutTrace) {
    device = makeDevice(kiosk.port());
    device->SetEnabled(false);
    device->ResumeThread();
    // Disabled: the thread announces tsWaiting and makes no attempt during 700 ms.
    ASSERT_TRUE(rec.waitForState(tsWaiting, 2000));
    testutil::pump(700);
    EXPECT_EQ(kiosk.connections(), 0);
    EXPECT_EQ(device->GetStatusString(), QStringLiteral("Выключен"));
    ASSERT_TRUE(stopAndWait(*device, 2000));
    // Stopping a disabled kiosk leaves no log line and never passed through tsConnecting.
    EXPECT_FALSE(rec.hasLog(QStringLiteral("Thread stopped")));
    EXPECT_FALSE(rec.sawState(tsConnecting));
    EXPECT_EQ(device->ThreadState(), tsSuspended);
}

// A kiosk without an address or with a port no connection can use is not tried at all:
// it waits, says why in the trace, and connects at once when the operator sets it up.
TEST_F(ConnectionThread, KioskNotSetUpIsNotTriedAndConnectsOnceSetUp) {
    // Static so the capture-less hook can reach it; reset because a static outlives earlier runs
    // of the test.
    static std::atomic<int> attempts{0};
    attempts = 0;
    SetLinkTestHook([](TSocketThread&, TLinkPoint point) {
        if (point == TLinkPoint::Attempt)
            ++attempts;
    });
    // An empty address, and ports 0, 70000 and -1, each with the reason it must log.
    const struct {
        QString address;
        int port;
        QString logged;
    } cases[] = {
        {QString(), 5000, QStringLiteral("Not set up: no address")},
        {QStringLiteral("127.0.0.1"), 0, QStringLiteral("Not set up: port 0 is outside 1-65535")},
        {QStringLiteral("127.0.0.1"), 70000,
         QStringLiteral("Not set up: port 70000 is outside 1-65535")},
        {QStringLiteral("127.0.0.1"), -1, QStringLiteral("Not set up: port -1 is outside 1-65535")},
    };
    std::vector<std::shared_ptr<TDeviceItem>> devices;
    for (const auto& c : cases) {
        // Created directly rather than through makeDevice, so the address may be empty.
        auto item = TDeviceItem::Create(c.address, c.port);
        item->ResumeThread();
        devices.push_back(item);
    }
    for (const auto& c : cases)
        EXPECT_TRUE(rec.waitForLog(c.logged, 3000)) << c.logged.toStdString();
    // Waiting past ErrorRetry: had any device been tried, the hook would have counted an attempt.
    testutil::pump(KioskTiming::ErrorRetry + 500); // a retry would have come by now
    EXPECT_EQ(attempts.load(), 0);
    for (std::size_t i = 0; i < devices.size(); ++i) {
        EXPECT_EQ(devices[i]->ThreadState(), tsWaiting) << i;
        EXPECT_EQ(devices[i]->GetStatusString(), QStringLiteral("не настроен")) << i;
        // The reason is logged once, not again on every check.
        EXPECT_EQ(rec.logCount(cases[i].logged), 1) << i;
    }

    kiosk.autoVersion(kGoodVersion);
    const auto t0 = steady_clock::now();
    // devices[2] had port 70000; a valid port must make it connect within two seconds.
    devices[2]->SetPort(kiosk.port());
    ASSERT_TRUE(kiosk.waitForConnections(1, 3000));
    EXPECT_LT(msBetween(t0, kiosk.lastConnectAt()), 2000);
    EXPECT_TRUE(waitUntil([&] { return devices[2]->ThreadState() == tsConnected; }, 3000));
    EXPECT_EQ(devices[2]->GetStatusString(), QStringLiteral("Соединен"));
    for (auto& item : devices)
        releaseAndWait(*item);
}

TEST_F(ConnectionThread, EnablingAgainWhileTheOldThreadStopsStartsTheNextOne) {
    connectAccepted();
    // Stopping is begun here; the old thread may still be running during the two calls below.
    device->DestroyThread(false);
    device->SetEnabled(false);
    // The operator enables the kiosk again before the old thread has been replaced.
    device->SetEnabled(true);
    device->ResumeThread();
    // The successor starts on the main thread, once the old thread has ended.
    ASSERT_TRUE(waitUntil([&] { return kiosk.connections() >= 2; }, 5000));
    // The thread now in the record is the successor, and it is running.
    EXPECT_FALSE(device->SocketThread()->Suspended());
}

TEST_F(ConnectionThread, UnresolvableHostIsAConnectionError) {
    // Port 1 and a name under .invalid, which never resolves.
    device = makeDevice(1, QStringLiteral("no-such-host.invalid"));
    device->ResumeThread();
    ASSERT_TRUE(rec.waitForState(tsError, 8000));
    // The error text names the host that could not be found.
    EXPECT_TRUE(
        device->SocketThread()->ErrorMessage().contains(QStringLiteral("no-such-host.invalid")));
}

TEST_F(ConnectionThread, RecordOutlivesItsStoppingThread) {
    connectAccepted();
    std::weak_ptr<TDeviceItem> weak = device;
    const auto thread = device->SocketThread();
    // The thread is released and the test's reference dropped while the thread still runs.
    device->Release();
    device.reset(); // the list's reference is gone; the thread still runs
    ASSERT_TRUE(thread->WaitForFinish(2000));
    // The record goes away only after the thread has finished, so the thread held the last
    // reference.
    EXPECT_TRUE(waitUntil([&] { return weak.expired(); }, 2000));
}

// The journal's losses of the last run seed the figures at the start: only those of the
// last 24 hours count, and whatever the link meets afterwards adds to them.
TEST_F(ConnectionThread, SeededHealthCountsTheLastDayAndLiveLossesAddToIt) {
    // Taken once; each case's losses are placed relative to this time.
    const QDateTime now = QDateTime::currentDateTimeUtc();
    const struct {
        const char* what;
        QList<QDateTime> losses;
        int counted;
    } cases[] = {
        {"none", {}, 0},
        {"within the day", {now.addSecs(-60), now.addSecs(-23 * 3600)}, 2},
        {"older than a day", {now.addSecs(-25 * 3600), now.addDays(-30)}, 0},
        {"mixed and out of order",
         {now.addSecs(-3600), now.addSecs(-26 * 3600), now.addSecs(-7200)},
         2},
        {"a clock ahead of this one", {now.addSecs(120)}, 1},
        {"an invalid time", {QDateTime()}, 0},
    };
    // A fresh device on a port nobody listens on, never started, so only the seed shapes its
    // figures.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const auto fresh = makeDevice(testutil::freePort());
        fresh->SeedHealth(c.losses, QStringLiteral("Connection reset by peer"));
        // Of the seeded losses, only those within 24 hours count: an invalid time does not, and
        // one 120 s ahead of this clock does.
        EXPECT_EQ(fresh->Health().lossesLast24h, c.counted);
        EXPECT_EQ(fresh->Health().lastError, QStringLiteral("Connection reset by peer"));
        EXPECT_FALSE(fresh->Health().connectedSince.isValid());
    }

    connectAccepted();
    // A seed on a live connection: one loss two hours old.
    device->SeedHealth({now.addSecs(-7200)}, QStringLiteral("Connection reset by peer"));
    EXPECT_EQ(device->Health().lossesLast24h, 1);
    kiosk.drop();
    ASSERT_TRUE(kiosk.waitForConnections(2, 3000));
    // The live drop adds to the seeded count: 1 becomes 2.
    ASSERT_TRUE(waitUntil([&] { return device->Health().lossesLast24h == 2; }));
    EXPECT_EQ(device->Health().lastError, QStringLiteral("Disconnected by zero length data"));
    // A later seed never hides the error the link met itself.
    device->SeedHealth({}, QStringLiteral("Connection reset by peer"));
    EXPECT_EQ(device->Health().lastError, QStringLiteral("Disconnected by zero length data"));
}

} // namespace
