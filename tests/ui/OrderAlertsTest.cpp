/*
 * Tests the operator alerts for waiting orders and silent kiosks. TOrderAlerts gets a
 * DesktopNotifications sink on a private test session bus and a CanberraSound player,
 * ShowAlertsInTray mirrors its state into a TTrayIcon, and TestSessionBus records each Notify and
 * CloseNotification call that crosses the bus. The fixture shares one bus with a notification
 * service across its tests, each reading only the calls made after its own SetUp. Standalone tests
 * cover the tray fallback without a service, Russian plural forms, which thread states count as
 * reachable, the tray image, stored settings and the options dialog.
 */
#include "SessionBusSupport.h"
#include "TestUtil.h"
#include "UiTestSupport.h"

#include "console/AlertSettings.h"
#include "console/OrderAlerts.h"
#include "kiosk/ClientThread.h"
#include "ui/AlertOptions.h"
#include "ui/CanberraSound.h"
#include "ui/DesktopNotifications.h"
#include "ui/TrayIcon.h"

#include <QCheckBox>
#include <QDir>
#include <QPushButton>
#include <QSignalSpy>
#include <QSpinBox>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>

using testutil::waitUntil;

namespace {

// Names alone are enough: the alerts read a record's name and enabled flag only.
std::shared_ptr<TDeviceItem> kiosk(const char* name, bool enabled = true) {
    // Only a fresh record with a name and the enabled flag; no thread is started.
    auto device = TDeviceItem::Create();
    device->Name = QString::fromUtf8(name);
    device->SetEnabled(enabled);
    return device;
}

// Reminders every second and a one-second offline limit keep every timing test within a few
// seconds.
TAlertSettings quick() {
    TAlertSettings s;
    s.RepeatSeconds = 1;
    s.OfflineAlertSeconds = 1;
    return s;
}

} // namespace

// One bus with dunst on it for the whole program: starting them takes a moment, and
// each test reads only the calls made after it began.
class OrderAlertsBusTest : public ::testing::Test {
protected:
    // If either the bus or its notification service fails to start, s_bus is set back to null and
    // the reason is kept in s_why, so each fixture test skips instead of failing.
    static void SetUpTestSuite() {
        s_bus = new TestSessionBus;
        if (!s_bus->Start(&s_why) || !s_bus->StartNotificationService(&s_why)) {
            delete s_bus;
            s_bus = nullptr;
        }
    }
    static void TearDownTestSuite() {
        delete s_bus;
        s_bus = nullptr;
    }

    // Each test starts from the bus's current counts as its baseline and gets a new connection
    // named "alerts" plus a running number.
    void SetUp() override {
        if (!s_bus)
            GTEST_SKIP() << "no session bus with a notification service here: "
                         << s_why.toStdString();
        // Calls of the previous test may still be on their way to the monitor.
        ASSERT_TRUE(s_bus->Sync());
        m_seen = static_cast<int>(s_bus->Notifications().size());
        m_closed = static_cast<int>(s_bus->CloseCalls().size());
        auto notifications = std::make_unique<DesktopNotifications>(
            s_bus->Connect(QStringLiteral("alerts%1").arg(++s_connections)));
        auto sound = std::make_unique<CanberraSound>();
        // Raw pointers are taken before ownership moves into TOrderAlerts; they are valid only
        // while m_alerts lives.
        m_sink = notifications.get();
        m_sound = sound.get();
        m_alerts = std::make_unique<TOrderAlerts>(std::move(notifications), std::move(sound));
        // The tray is linked before settings are applied, so every change of the waiting state
        // reaches m_tray.
        ShowAlertsInTray(m_alerts.get(), &m_tray);
        m_alerts->Apply(quick());
    }

    void TearDown() override {
        // Destroying the alerts must withdraw whatever they still show; the wait checks that the
        // bus ends with nothing displayed.
        m_alerts.reset();
        // Whatever a test left on screen is withdrawn with the alerts.
        if (s_bus) {
            EXPECT_TRUE(waitUntil([] { return s_bus->Displayed() == 0; }));
        }
    }

    // The calls this test made, as the bus carried them.
    QList<TestSessionBus::NotifyCall> calls() const { return s_bus->Notifications().mid(m_seen); }
    QList<quint32> closes() const { return s_bus->CloseCalls().mid(m_closed); }
    // At least n calls, not exactly n, because reminders may add more while waiting.
    bool waitCalls(int n, int ms = 5000) const {
        return waitUntil([&] { return calls().size() >= n; }, ms);
    }

    // Inline statics live for the whole program, so one bus serves all fixture tests.
    static inline TestSessionBus* s_bus = nullptr;
    static inline QString s_why;
    static inline int s_connections = 0;

    // m_tray is declared before m_alerts, so on destruction it outlives the alerts that point to
    // it.
    TTrayIcon m_tray;
    DesktopNotifications* m_sink = nullptr;
    CanberraSound* m_sound = nullptr;
    std::unique_ptr<TOrderAlerts> m_alerts;
    int m_seen = 0;
    int m_closed = 0;
};

// One waiting order gives a notice, reminders every second that replace it in the same bubble, a
// sound with each, and a withdrawal once the window closes.
TEST_F(OrderAlertsBusTest, WaitingOrderIsAnnouncedRepeatedInOneBubbleAndStopsWhenClosed) {
    auto device = kiosk("Киоск 1");
    m_alerts->OrderWindowOpened(*device, 1234.5);

    ASSERT_TRUE(waitCalls(1));
    // 1234.5 is shown as 1234 roubles 50 kopecks.
    const QString text = QStringLiteral("Киоск 1: заказ на 1234 руб. 50 коп. ждёт подтверждения");
    EXPECT_EQ(calls()[0].summary, text);
    EXPECT_EQ(calls()[0].appName, QStringLiteral("orvanta-console"));
    // The first notice replaces nothing, so replacesId is 0, and it goes out with urgency 2.
    EXPECT_EQ(calls()[0].replacesId, 0u);
    EXPECT_EQ(calls()[0].urgency, 2);
    EXPECT_TRUE(m_tray.OrderWaiting());

    // RepeatSeconds = 1: two reminders within a few seconds, each replacing the bubble
    // dunst gave the first one, so dunst shows one bubble, not three.
    ASSERT_TRUE(waitCalls(3));
    // The bubble's id is stored under key "orders" once the service has answered; every reminder
    // must replace exactly that id.
    const quint32 id = m_sink->Id(QStringLiteral("orders"));
    ASSERT_NE(id, 0u);
    for (const auto& call : calls().mid(1)) {
        EXPECT_EQ(call.summary, text);
        EXPECT_EQ(call.replacesId, id);
    }
    EXPECT_EQ(s_bus->Displayed(), 1);

    // Every notice came with a sound request; libcanberra's answer is recorded whatever
    // it was (a machine without a sound server refuses, which is fine here).
    const int sounds = m_sound->Requests();
    // At least one sound per notice so far and never more sounds than notices; the result is
    // printed, not checked.
    EXPECT_GE(sounds, 3);
    EXPECT_LE(sounds, static_cast<int>(calls().size()));
    std::cout << "libcanberra: " << sounds << " requests, last result " << m_sound->LastResult()
              << " " << m_sound->LastError().toStdString() << "\n";

    // Closing the window clears the tray flag at once and sends CloseNotification for the stored
    // id.
    m_alerts->OrderWindowClosed(device.get(), false);
    EXPECT_FALSE(m_tray.OrderWaiting());
    ASSERT_TRUE(waitUntil([&] { return closes().contains(id); }));
    EXPECT_TRUE(waitUntil([] { return s_bus->Displayed() == 0; }));
    const auto sent = calls().size();
    // 2.5 s is more than two reminder periods, so any timer left running would add calls or
    // sounds.
    testutil::pump(2500);
    EXPECT_EQ(calls().size(), sent) << "reminders went on after the window closed";
    EXPECT_EQ(m_sound->Requests(), sounds);
}

// Several waiting orders share one bubble: a new one is announced naming the others, the reminder
// counts them, and the bubble is withdrawn only when the last one closes.
TEST_F(OrderAlertsBusTest, SeveralOrdersShareOneReminderUntilTheLastCloses) {
    auto a = kiosk("Киоск 1");
    auto b = kiosk("Киоск 2");
    m_alerts->OrderWindowOpened(*a, 250);
    ASSERT_TRUE(waitCalls(1));
    m_alerts->OrderWindowOpened(*b, 99.99);
    ASSERT_TRUE(waitCalls(2));
    EXPECT_EQ(calls()[1].summary,
              QStringLiteral("Киоск 2: заказ на 99 руб. 99 коп. ждёт подтверждения"));
    // The second announcement names the new order in the summary and lists the earlier one under
    // "Ждут также:".
    EXPECT_EQ(calls()[1].body, QStringLiteral("Ждут также:\nКиоск 1: заказ на 250 руб. 00 коп."));

    ASSERT_TRUE(waitCalls(3));
    // The reminder for two orders uses the plural count, then lists the orders in the order they
    // opened.
    EXPECT_EQ(calls()[2].summary, QStringLiteral("Ждут подтверждения: 2 заказа"));
    EXPECT_EQ(calls()[2].body, QStringLiteral("Киоск 1: заказ на 250 руб. 00 коп.\n"
                                              "Киоск 2: заказ на 99 руб. 99 коп."));
    EXPECT_EQ(s_bus->Displayed(), 1);

    // One decided: the other still waits, and the reminder is about it alone.
    m_alerts->OrderWindowClosed(a.get(), false);
    EXPECT_TRUE(m_tray.OrderWaiting());
    const int before = static_cast<int>(calls().size());
    // After one closes the next reminder is about the remaining order alone, in the one-order
    // form, and no close is sent.
    ASSERT_TRUE(waitCalls(before + 1));
    EXPECT_EQ(calls().last().summary,
              QStringLiteral("Киоск 2: заказ на 99 руб. 99 коп. ждёт подтверждения"));
    EXPECT_TRUE(closes().isEmpty());

    m_alerts->OrderWindowClosed(b.get(), false);
    EXPECT_FALSE(m_tray.OrderWaiting());
    EXPECT_EQ(m_alerts->WaitingOrders(), 0);
    EXPECT_TRUE(waitUntil([&] { return closes().size() == 1; }));
}

// An order decided while others wait leaves the bubble at once, not at the next
// reminder: the bubble is replaced by one of those still waiting, without a sound.
TEST_F(OrderAlertsBusTest, DecidedOrderLeavesTheBubbleAtOnce) {
    TAlertSettings settings = quick();
    settings.RepeatSeconds = 600; // no reminder within the test
    m_alerts->Apply(settings);
    auto a = kiosk("Киоск 1");
    auto b = kiosk("Киоск 2");
    auto c = kiosk("Киоск 3");
    m_alerts->OrderWindowOpened(*a, 250);
    ASSERT_TRUE(waitCalls(1));
    m_alerts->OrderWindowOpened(*b, 99.99);
    ASSERT_TRUE(waitCalls(2));
    m_alerts->OrderWindowOpened(*c, 10);
    ASSERT_TRUE(waitCalls(3));
    ASSERT_TRUE(waitUntil([&] { return m_sink->Id(QStringLiteral("orders")) != 0; }));
    const quint32 id = m_sink->Id(QStringLiteral("orders"));
    const int sounds = m_sound->Requests();

    // Closing the middle order at once rewrites the bubble for the two left, in opening order,
    // with the same replace id.
    m_alerts->OrderWindowClosed(b.get(), false);
    ASSERT_TRUE(waitCalls(4)) << "the bubble still lists the decided order";
    EXPECT_EQ(calls()[3].summary, QStringLiteral("Ждут подтверждения: 2 заказа"));
    EXPECT_EQ(calls()[3].body, QStringLiteral("Киоск 1: заказ на 250 руб. 00 коп.\n"
                                              "Киоск 3: заказ на 10 руб. 00 коп."));
    EXPECT_EQ(calls()[3].replacesId, id);

    // With one order left the text falls back to the one-order form with an empty body and the
    // same urgency, and no sound is requested.
    m_alerts->OrderWindowClosed(a.get(), false);
    ASSERT_TRUE(waitCalls(5));
    EXPECT_EQ(calls()[4].summary,
              QStringLiteral("Киоск 3: заказ на 10 руб. 00 коп. ждёт подтверждения"));
    EXPECT_EQ(calls()[4].body, QString());
    EXPECT_EQ(calls()[4].urgency, 2);
    EXPECT_EQ(s_bus->Displayed(), 1);
    EXPECT_EQ(m_sound->Requests(), sounds) << "a withdrawn order is no new alert";
    EXPECT_TRUE(closes().isEmpty());
}

// A window closed because the link dropped gives its own notice with urgency 1, and the order
// reminder is withdrawn as well.
TEST_F(OrderAlertsBusTest, WindowClosedByLostConnectionSaysTheOrderWasNotConfirmed) {
    auto device = kiosk("Киоск 3");
    m_alerts->OrderWindowOpened(*device, 1234.5);
    ASSERT_TRUE(waitCalls(1));
    m_alerts->OrderWindowClosed(device.get(), true);
    ASSERT_TRUE(waitCalls(2));
    EXPECT_EQ(calls()[1].summary, QStringLiteral("Киоск 3: связь потеряна во время оплаты, "
                                                 "заказ на 1234 руб. 50 коп. не подтверждён"));
    EXPECT_EQ(calls()[1].urgency, 1);
    // A separate notice: the order reminder itself is withdrawn.
    EXPECT_TRUE(waitUntil([&] { return closes().size() == 1; }));
    EXPECT_FALSE(m_tray.OrderWaiting());
    // An ordinary decision says nothing more.
    m_alerts->OrderWindowOpened(*device, 10);
    m_alerts->OrderWindowClosed(device.get(), false);
    testutil::pump(1500);
    EXPECT_EQ(calls().size(), 3);
}

// A kiosk silent past the offline limit is reported once, with the time the silence began, and
// once more when it returns; disabled, removed and briefly lost kiosks are never reported.
TEST_F(OrderAlertsBusTest, KioskSilentPastTheLimitIsReportedOnceAndItsReturnToo) {
    auto lost = kiosk("Киоск 1");
    auto brief = kiosk("Киоск 2");
    auto disabled = kiosk("Киоск 3", false);
    auto removed = kiosk("Киоск 4");

    // The silence begins between before and after, so either minute is accepted if the clock turns
    // over between them.
    const QTime before = QTime::currentTime();
    m_alerts->KioskStateChanged(*lost, tsDisconnected);
    const QTime after = QTime::currentTime();
    m_alerts->KioskStateChanged(*brief, tsConnecting);
    m_alerts->KioskStateChanged(*disabled, tsSuspended);
    m_alerts->KioskStateChanged(*removed, tsError);
    // Reconnect attempts change the state without ending the silence.
    testutil::pump(300);
    // Moving between unreachable states keeps the silence and its start time.
    m_alerts->KioskStateChanged(*lost, tsConnecting);
    m_alerts->KioskStateChanged(*lost, tsError);
    // Kiosk 2 comes back at 300 ms, within the one-second limit, so it is never reported.
    m_alerts->KioskStateChanged(*brief, tsWorkingIdle); // back well within the limit
    // The removed kiosk's timer must go with it, even though it was silent.
    m_alerts->KioskRemoved(removed.get());

    ASSERT_TRUE(waitCalls(1));
    testutil::pump(2500); // past the limit more than twice over: still one notice
    ASSERT_EQ(calls().size(), 1);
    const QString summary = calls()[0].summary;
    // Only the lost kiosk is reported, as "нет связи с" followed by its start time in hh:mm.
    EXPECT_TRUE(summary == QStringLiteral("Киоск 1: нет связи с ") + before.toString(u"hh:mm") ||
                summary == QStringLiteral("Киоск 1: нет связи с ") + after.toString(u"hh:mm"))
        << summary.toStdString();

    // tsWaitingVersion is not a reachable state, so the return is reported only at tsWorkingIdle.
    m_alerts->KioskStateChanged(*lost, tsWaitingVersion); // connected, not yet answering
    m_alerts->KioskStateChanged(*lost, tsWorkingIdle);
    ASSERT_TRUE(waitCalls(2));
    EXPECT_EQ(calls()[1].summary, QStringLiteral("Киоск 1: связь восстановлена"));
    // The return replaces the kiosk's "нет связи" bubble.
    EXPECT_EQ(
        calls()[1].replacesId,
        m_sink->Id(QStringLiteral("kiosk:%1").arg(reinterpret_cast<quintptr>(lost.get()), 0, 16)));
    EXPECT_NE(calls()[1].replacesId, 0u);
    testutil::pump(1500);
    EXPECT_EQ(calls().size(), 2);
    EXPECT_EQ(m_sound->Requests(), 0) << "a silent kiosk is not a waiting customer";
}

// Each switch mutes only its own channel, while the tray flag is set either way.
TEST_F(OrderAlertsBusTest, SettingsTurnSoundAndNotificationsOff) {
    struct Case {
        bool sound;
        bool notify;
    } cases[] = {{false, true}, {true, false}};
    for (const Case& c : cases) {
        // The first case has sound off and notices on, the second the reverse.
        SCOPED_TRACE(c.sound ? "notifications off" : "sound off");
        TAlertSettings s = quick();
        s.Sound = c.sound;
        s.Notify = c.notify;
        // RepeatSeconds 0 means one announcement and no reminders, so the 1.5 s pump adds exactly
        // one call or one sound.
        s.RepeatSeconds = 0; // once
        m_alerts->Apply(s);
        const int calls0 = static_cast<int>(calls().size());
        const int sounds0 = m_sound->Requests();
        auto device = kiosk("Киоск 1");
        m_alerts->OrderWindowOpened(*device, 5);
        testutil::pump(1500);
        // Deltas from counts taken per case, so notices of the previous case don't count here.
        EXPECT_EQ(calls().size() - calls0, c.notify ? 1 : 0);
        EXPECT_EQ(m_sound->Requests() - sounds0, c.sound ? 1 : 0);
        EXPECT_TRUE(m_tray.OrderWaiting()); // the icon tells in any case
        m_alerts->OrderWindowClosed(device.get(), false);
    }
}

// Where the desktop has no notification service, or no session bus at all, the
// operator still hears of the order: from the tray icon.
TEST(OrderAlertsTest, WithoutNotificationServiceTheTrayTellsTheOperator) {
    TestSessionBus bare; // a bus with no notification service on it
    QString why;
    if (!bare.Start(&why))
        GTEST_SKIP() << why.toStdString();

    struct Case {
        const char* name;
        // The second case uses a connection name that was never opened, so there is no bus at all.
        QDBusConnection bus;
    } cases[] = {
        {"bus without service", bare.Connect(QStringLiteral("bare"))},
        {"no bus", QDBusConnection(QStringLiteral("never connected"))},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TTrayIcon tray;
        auto sink = std::make_unique<DesktopNotifications>(c.bus);
        DesktopNotifications* notifications = sink.get();
        TOrderAlerts alerts(std::move(sink), std::make_unique<CanberraSound>());
        ShowAlertsInTray(&alerts, &tray);
        TAlertSettings s = quick();
        // Sound off leaves the notification path as the only thing tested.
        s.Sound = false;
        alerts.Apply(s);
        QSignalSpy spy(&alerts, &TOrderAlerts::notified);
        auto device = kiosk("Киоск 1");
        alerts.OrderWindowOpened(*device, 250);
        // The order text must come with a notified emission whose third argument is false.
        ASSERT_TRUE(waitUntil([&] {
            for (const auto& args : spy)
                if (!args.at(2).toBool())
                    return true;
            return false;
        }));
        const auto& fallback = *std::find_if(spy.cbegin(), spy.cend(),
                                             [](const auto& args) { return !args.at(2).toBool(); });
        EXPECT_EQ(fallback.at(0).toString(),
                  QStringLiteral("Киоск 1: заказ на 250 руб. 00 коп. ждёт подтверждения"));
        EXPECT_EQ(notifications->Delivered(), 0);
    }
    // Only the bare bus saw a call; the unopened connection never reaches any bus.
    EXPECT_TRUE(bare.Notifications().size() == 1) << "the call reached the bare bus once";
}

// Plural forms follow Russian rules: 1, 21 take one form, 2–4 and 22 another, and 5–20, 11–14 and
// 112 the third.
TEST(OrderAlertsTest, OrdersWaitTextCountsInRussian) {
    struct Case {
        int count;
        const char* text;
    } cases[] = {{2, "Ждут подтверждения: 2 заказа"},    {4, "Ждут подтверждения: 4 заказа"},
                 {5, "Ждут подтверждения: 5 заказов"},   {11, "Ждут подтверждения: 11 заказов"},
                 {14, "Ждут подтверждения: 14 заказов"}, {21, "Ждут подтверждения: 21 заказ"},
                 {22, "Ждут подтверждения: 22 заказа"},  {112, "Ждут подтверждения: 112 заказов"}};
    for (const Case& c : cases)
        EXPECT_EQ(TOrderAlerts::OrdersWaitText(c.count), QString::fromUtf8(c.text));
}

// Only connected and working states count; connecting, waiting for the version, an old version or
// errors do not.
TEST(OrderAlertsTest, StatesThatCountAsReachable) {
    const TThreadState reachable[] = {tsConnected, tsWorkingIdle, tsWorkingOrder,
                                      tsOrderingFinished};
    const TThreadState unreachable[] = {tsSuspended,      tsWaiting, tsConnecting,
                                        tsDisconnected,   tsError,   tsWaitingVersion,
                                        tsObsoleteVersion};
    for (TThreadState s : reachable)
        EXPECT_TRUE(TOrderAlerts::Reachable(s)) << s;
    for (TThreadState s : unreachable)
        EXPECT_FALSE(TOrderAlerts::Reachable(s)) << s;
}

// The connection picture must not push the "order waits" image away: the main window
// sets it every second.
TEST(TrayIconTest, OrderWaitingImageStaysUntilCleared) {
    TTrayIcon tray;
    QList<QIcon> icons;
    for (int i = 0; i < 3; ++i)
        icons << QIcon(QStringLiteral(":/icons/tray-%1.svg").arg(i));
    tray.SetIconList(icons);
    tray.SetIconIndex(1);
    EXPECT_EQ(tray.ShownIcon().cacheKey(), icons[1].cacheKey());

    tray.SetOrderWaiting(true);
    const QIcon waiting = tray.ShownIcon();
    // A null pixmap means the order image could not be loaded.
    EXPECT_FALSE(waiting.pixmap(16, 16).isNull()) << "tray-order.svg is missing or unreadable";
    for (const QIcon& icon : icons)
        EXPECT_NE(waiting.cacheKey(), icon.cacheKey());
    // Setting the connection index while an order waits is remembered but not shown.
    tray.SetIconIndex(2);
    EXPECT_EQ(tray.ShownIcon().cacheKey(), waiting.cacheKey());

    tray.SetOrderWaiting(false);
    // Clearing the flag shows the index set last, 2, not the one before the wait.
    EXPECT_EQ(tray.ShownIcon().cacheKey(), icons[2].cacheKey());
}

// Loading alerts settings gives defaults with no file, saves keep other sections, and values
// outside the ranges are clamped.
TEST(AlertSettingsTest, DefaultsRoundTripAndRange) {
    TempIni ini;
    EXPECT_EQ(LoadAlertSettings(ini.Path()), TAlertSettings{}) << "no file: defaults";
    const TAlertSettings defaults;
    EXPECT_TRUE(defaults.Sound);
    EXPECT_EQ(defaults.RepeatSeconds, 20);
    EXPECT_TRUE(defaults.Notify);
    EXPECT_EQ(defaults.OfflineAlertSeconds, 60);

    // A Printing section is there first; the Alerts section must be added after it without
    // disturbing it.
    testutil::writeFile(ini.Path(), "[Printing]\nPort=3\n");
    TAlertSettings s;
    s.Sound = false;
    s.RepeatSeconds = 0;
    s.Notify = false;
    s.OfflineAlertSeconds = 300;
    SaveAlertSettings(s, ini.Path());
    EXPECT_EQ(LoadAlertSettings(ini.Path()), s);
    EXPECT_TRUE(testutil::inOrder(ini.Read(),
                                  {QStringLiteral("[Printing]"), QStringLiteral("Port=3"),
                                   QStringLiteral("[Alerts]"), QStringLiteral("Sound=0"),
                                   QStringLiteral("RepeatSeconds=0"), QStringLiteral("Notify=0"),
                                   QStringLiteral("OfflineAlertSeconds=300")}));

    // Hand-edited values out of range are brought into it.
    struct Case {
        const char* text;
        int repeat;
        int offline;
    } cases[] = {{"RepeatSeconds=-5\nOfflineAlertSeconds=-1\n", 0, 0},
                 {"RepeatSeconds=999999\nOfflineAlertSeconds=999999\n",
                  TAlertSettings::kMaxRepeatSeconds, TAlertSettings::kMaxOfflineAlertSeconds}};
    for (const Case& c : cases) {
        testutil::writeFile(ini.Path(), QByteArray("[alerts]\n") + c.text);
        const TAlertSettings read = LoadAlertSettings(ini.Path());
        EXPECT_EQ(read.RepeatSeconds, c.repeat) << c.text;
        EXPECT_EQ(read.OfflineAlertSeconds, c.offline) << c.text;
    }
}

// The options dialog shows without a nested event loop, is window-modal, edits the four settings,
// and on OK applies them once, saves them and deletes itself.
TEST(AlertOptionsTest, DialogIsWindowModalEditsAndSaves) {
    TempIni ini;
    TAlertSettings stored;
    stored.RepeatSeconds = 30;
    // A stored repeat of 30 must show in the spin box; the offline limit keeps its default of 60.
    SaveAlertSettings(stored, ini.Path());

    QWidget owner;
    owner.show();
    int appliedCount = 0;
    TAlertSettings applied;
    QPointer<TfrmAlertOptions> dialog = ShowAlertOptions(&owner, [&](const TAlertSettings& s) {
        ++appliedCount;
        applied = s;
    });
    ASSERT_TRUE(dialog);
    EXPECT_TRUE(dialog->isVisible()) << "shown without a nested event loop";
    EXPECT_EQ(dialog->windowModality(), Qt::WindowModal);
    EXPECT_EQ(dialog->windowTitle(), QStringLiteral("Оповещения"));

    auto* chkSound = dialog->findChild<QCheckBox*>(QStringLiteral("chkSound"));
    auto* chkNotify = dialog->findChild<QCheckBox*>(QStringLiteral("chkNotify"));
    auto* spnRepeat = dialog->findChild<QSpinBox*>(QStringLiteral("spnRepeat"));
    auto* spnOffline = dialog->findChild<QSpinBox*>(QStringLiteral("spnOffline"));
    auto* btnOK = dialog->findChild<QPushButton*>(QStringLiteral("btnOK"));
    ASSERT_TRUE(chkSound && chkNotify && spnRepeat && spnOffline && btnOK);
    EXPECT_TRUE(chkSound->isChecked());
    EXPECT_EQ(spnRepeat->value(), 30);
    EXPECT_EQ(spnOffline->value(), 60);

    // The click clears the sound box, repeat is replaced by 5, and offline is cleared and set to
    // 0.
    QTest::mouseClick(chkSound, Qt::LeftButton);
    spnRepeat->setFocus();
    spnRepeat->selectAll();
    QTest::keyClicks(spnRepeat, QStringLiteral("5"));
    spnOffline->setFocus();
    spnOffline->selectAll();
    QTest::keyClick(spnOffline, Qt::Key_Backspace);
    QTest::keyClicks(spnOffline, QStringLiteral("0"));
    QTest::mouseClick(btnOK, Qt::LeftButton);

    EXPECT_TRUE(waitUntil([&] { return dialog.isNull(); })) << "deletes itself when closed";
    TAlertSettings expected;
    expected.Sound = false;
    expected.RepeatSeconds = 5;
    expected.OfflineAlertSeconds = 0;
    EXPECT_EQ(appliedCount, 1);
    EXPECT_EQ(applied, expected);
    // The settings end up in ini.Path(), matching what was applied.
    EXPECT_EQ(LoadAlertSettings(ini.Path()), expected);
}

// Cancel closes without writing a file; an OK whose save fails shows a window-modal error and
// keeps the dialog open without applying.
TEST(AlertOptionsTest, CancelKeepsTheFileAndAFailedSaveKeepsTheDialog) {
    TempIni ini;
    QWidget owner;
    owner.show();
    int appliedCount = 0;
    auto count = [&](const TAlertSettings&) { ++appliedCount; };

    QPointer<TfrmAlertOptions> cancelled = ShowAlertOptions(&owner, ini.Path(), count);
    // Changes followed by Cancel must leave no file behind.
    cancelled->chkNotify->setChecked(false);
    QTest::mouseClick(cancelled->btnCancel, Qt::LeftButton);
    EXPECT_TRUE(waitUntil([&] { return cancelled.isNull(); }));
    EXPECT_FALSE(QFileInfo::exists(ini.Path()));

    // A folder that is a file: no one, root included, can write there.
    const QString blocker = QFileInfo(ini.Path()).absolutePath() + QStringLiteral("/blocker");
    testutil::writeFile(blocker, "x");
    // The blocker is a file, so a path under it can't be created and the save fails.
    QPointer<TfrmAlertOptions> failing =
        ShowAlertOptions(&owner, blocker + QStringLiteral("/Console.ini"), count);
    QTest::mouseClick(failing->btnOK, Qt::LeftButton);
    QMessageBox* box = nullptr;
    ASSERT_TRUE(waitUntil([&] {
        // The error box is found as a child of the dialog by objectName, so it belongs to the
        // dialog.
        box = failing->findChild<QMessageBox*>(QStringLiteral("msgSaveError"));
        return box && box->isVisible();
    }));
    EXPECT_EQ(box->windowModality(), Qt::WindowModal);
    EXPECT_TRUE(failing->isVisible());
    EXPECT_EQ(appliedCount, 0);
    box->accept();
    // The error box is accepted and the dialog rejected; the dialog deletes itself on close.
    failing->reject();
    EXPECT_TRUE(waitUntil([&] { return failing.isNull(); }));
}
