#include "chain/KioskPublisher.h"

#include "console/ConsoleCore.h"
#include "console/DeviceListModel.h"

#include "ChainSupport.h"
#include "KioskSimSupport.h"
#include "PrintSettingsSupport.h"
#include "TestUtil.h"
#include "common/GlobConst.h"
#include "platform/SystemLog.h"

#include <QDateTime>
#include <QJsonObject>
#include <QSqlDatabase>
#include <QSqlDriver>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>
#include <mutex>

namespace {

using chaintest::ChainServer;
using chaintest::ConsoleRow;
using chaintest::KioskRow;
using testutil::waitUntil;

const QString kConsole = QStringLiteral("Касса 1");

// LISTEN on the publisher's channel from a connection of the test's own: counts the
// notifications that name our console.
class Listener {
public:
    explicit Listener(const JournalSource& source) {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QPSQL"), m_name);
        source.configure(db);
        if (!db.open() || !db.driver()->subscribeToNotification(
                              QString::fromLatin1(KioskPublisher::kNotifyChannel)))
            return;
        QObject::connect(
            db.driver(), &QSqlDriver::notification, db.driver(),
            [this](const QString&, QSqlDriver::NotificationSource, const QVariant& payload) {
                if (payload.toString() == kConsole)
                    ++m_count;
            });
        m_listening = true;
    }
    ~Listener() {
        QSqlDatabase::database(m_name, false).close();
        QSqlDatabase::removeDatabase(m_name);
    }
    bool listening() const { return m_listening; }
    int count() const { return m_count; }

private:
    const QString m_name = QStringLiteral("chaintest-listen");
    bool m_listening = false;
    int m_count = 0;
};

// This console's kiosks and its row on the server.
std::vector<KioskRow> kioskRows(const ChainServer& server) {
    return chaintest::kioskRows(server, kConsole);
}
QString stateOnServer(const ChainServer& server, const QString& id) {
    return chaintest::stateOnServer(server, kConsole, id);
}
ConsoleRow consoleRow(const ChainServer& server) {
    return chaintest::consoleRow(server, kConsole);
}

// The system log's lines about the kiosks on the server, from any thread, while it lives.
class LogCapture {
public:
    LogCapture() {
        orvanta::setSystemLogSink([this](orvanta::LogPriority, const QString& text) {
            std::lock_guard lock(m_mutex);
            if (text.startsWith(QStringLiteral("состояние киосков")))
                m_lines << text;
        });
    }
    ~LogCapture() { orvanta::setSystemLogSink({}); }
    QStringList lines() const {
        std::lock_guard lock(m_mutex);
        return m_lines;
    }

private:
    mutable std::mutex m_mutex;
    QStringList m_lines;
};

std::shared_ptr<TDeviceItem> addKiosk(ConsoleCore& core, int port, const QString& name) {
    auto device = TDeviceItem::Create(QStringLiteral("127.0.0.1"), port);
    device->Name = name;
    device->SetEnabled(true);
    core.AddKiosk(device);
    return device;
}

class KioskPublisherTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!m_server.available())
            GTEST_SKIP() << "no PostgreSQL server programs here";
        ASSERT_TRUE(m_server.start()) << m_server.error().toStdString();
    }

    testutil::ConsoleFolder m_folder;
    ChainServer m_server;
};

// Every kiosk's object, state, since and place in the list; a change follows with one
// NOTIFY; a kiosk deleted here goes there too, and the list keeps its order.
TEST_F(KioskPublisherTest, PublishesTheKiosksAndFollowsThem) {
    KioskSim sim;
    ASSERT_TRUE(sim.start(3));
    ConsoleCore core;
    std::vector<std::shared_ptr<TDeviceItem>> devices;
    for (int i = 0; i < 3; ++i)
        devices.push_back(
            addKiosk(core, sim.ports()[std::size_t(i)], QStringLiteral("Киоск %1").arg(i + 1)));
    Listener listener(m_server.source(kConsole));
    ASSERT_TRUE(listener.listening());
    KioskPublisher publisher(&core, m_server.source(kConsole));

    const auto allIdle = [&] {
        const auto rows = kioskRows(m_server);
        return rows.size() == 3 && std::all_of(rows.begin(), rows.end(), [](const KioskRow& row) {
                   return row.state == QStringLiteral("tsWorkingIdle");
               });
    };
    ASSERT_TRUE(waitUntil(allIdle, 15000));
    const auto rows = kioskRows(m_server);
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        const KioskRow& row = rows[std::size_t(i)];
        EXPECT_EQ(row.position, i);
        EXPECT_EQ(row.id, devices[std::size_t(i)]->Id);
        EXPECT_EQ(row.object[QStringLiteral("id")].toString(), row.id);
        EXPECT_EQ(row.object[QStringLiteral("name")].toString(), devices[std::size_t(i)]->Name);
        EXPECT_EQ(row.object[QStringLiteral("state")].toString(), row.state);
        EXPECT_EQ(row.object[QStringLiteral("port")].toInt(), sim.ports()[std::size_t(i)]);
        // since as a column is the object's since, to the second the object tells.
        ASSERT_TRUE(row.sinceMs.has_value());
        const QDateTime since =
            QDateTime::fromString(row.object[QStringLiteral("since")].toString(), Qt::ISODate);
        ASSERT_TRUE(since.isValid());
        EXPECT_EQ(*row.sinceMs / 1000, since.toSecsSinceEpoch());
    }
    EXPECT_TRUE(waitUntil([&] { return listener.count() > 0; }, 5000));

    // A customer at kiosk 2: its row follows, and one NOTIFY says so.
    const int heard = listener.count();
    sim.command(QStringLiteral("2 start"));
    EXPECT_TRUE(waitUntil(
        [&] { return stateOnServer(m_server, devices[1]->Id) == QStringLiteral("tsWorkingOrder"); },
        10000));
    EXPECT_TRUE(waitUntil([&] { return listener.count() > heard; }, 5000));

    // Kiosk 1 deleted: its row goes, the others move up.
    core.RemoveKiosk(devices[0]);
    EXPECT_TRUE(waitUntil(
        [&] {
            const auto left = kioskRows(m_server);
            return left.size() == 2 && left[0].id == devices[1]->Id && left[0].position == 0 &&
                   left[1].id == devices[2]->Id && left[1].position == 1;
        },
        10000));
}

// The heartbeat moves last_seen on and tells no one: a console without kiosks sends its
// one NOTIFY at the start and none after, however many heartbeats follow.
TEST_F(KioskPublisherTest, HeartbeatMovesLastSeenWithoutNotify) {
    ConsoleCore core;
    Listener listener(m_server.source(kConsole));
    ASSERT_TRUE(listener.listening());
    KioskPublisherOptions options;
    options.heartbeatMs = 200;
    KioskPublisher publisher(&core, m_server.source(kConsole), options);
    ASSERT_TRUE(waitUntil([&] { return listener.count() == 1; }, 10000));
    ConsoleRow seen = consoleRow(m_server);
    ASSERT_TRUE(seen.found);
    EXPECT_TRUE(seen.online);
    for (int beat = 0; beat < 3; ++beat) {
        const qint64 before = seen.lastSeenUs;
        ASSERT_TRUE(waitUntil(
            [&] {
                seen = consoleRow(m_server);
                return seen.lastSeenUs > before;
            },
            10000));
    }
    EXPECT_EQ(listener.count(), 1);
}

// The server away while the kiosk changes several times: when it is back, the latest
// state is there, without a restart of anything. The loss and the return are logged
// once each, however often the server was tried meanwhile.
TEST_F(KioskPublisherTest, LatestStateArrivesWhenTheServerReturns) {
    LogCapture log;
    const auto loggedNow = [&] { return log.lines(); };
    KioskSim sim;
    ASSERT_TRUE(sim.start(1));
    ConsoleCore core;
    auto device = addKiosk(core, sim.ports()[0], QStringLiteral("Киоск 1"));
    KioskPublisherOptions options;
    options.retryMs = 200;
    KioskPublisher publisher(&core, m_server.source(kConsole), options);
    ASSERT_TRUE(waitUntil(
        [&] { return stateOnServer(m_server, device->Id) == QStringLiteral("tsWorkingIdle"); },
        15000));

    ASSERT_TRUE(m_server.stop()) << m_server.error().toStdString();
    const auto reaches = [&](TThreadState state) {
        return waitUntil([&] { return device->ThreadState() == state; }, 10000);
    };
    sim.command(QStringLiteral("start"));
    ASSERT_TRUE(reaches(tsWorkingOrder));
    sim.command(QStringLiteral("finish"));
    ASSERT_TRUE(reaches(tsOrderingFinished));
    sim.command(QStringLiteral("stop"));
    ASSERT_TRUE(reaches(tsWorkingIdle));
    sim.command(QStringLiteral("start"));
    ASSERT_TRUE(reaches(tsWorkingOrder));

    ASSERT_TRUE(waitUntil([&] { return !loggedNow().isEmpty(); }, 10000));
    // Away a while longer: the writes are tried again several times, and none of those
    // tries is logged again. (Nothing below depends on how many there were.)
    testutil::pump(1000);
    ASSERT_TRUE(m_server.start()) << m_server.error().toStdString();
    EXPECT_TRUE(waitUntil(
        [&] { return stateOnServer(m_server, device->Id) == QStringLiteral("tsWorkingOrder"); },
        15000));
    EXPECT_TRUE(waitUntil([&] { return loggedNow().size() >= 2; }, 5000));
    const QStringList said = loggedNow();
    ASSERT_EQ(said.size(), 2) << said.join(QLatin1Char('\n')).toStdString();
    EXPECT_TRUE(said[0].startsWith(QStringLiteral("состояние киосков не пишется на сервер: ")))
        << said[0].toStdString();
    EXPECT_EQ(said[1], QStringLiteral("состояние киосков снова пишется на сервер"));
    const auto rows = kioskRows(m_server);
    ASSERT_EQ(rows.size(), 1u);
    const QDateTime since =
        core.Model()->data(core.Model()->index(0, 0), DeviceListModel::SinceRole).toDateTime();
    ASSERT_TRUE(rows[0].sinceMs.has_value());
    EXPECT_EQ(*rows[0].sinceMs, since.toMSecsSinceEpoch());
}

// A clean end marks the console offline before the destructor returns; with the server
// away the end does not wait for it.
TEST_F(KioskPublisherTest, CleanEndMarksTheConsoleOffline) {
    ConsoleCore core;
    {
        KioskPublisher publisher(&core, m_server.source(kConsole));
        ASSERT_TRUE(waitUntil([&] { return consoleRow(m_server).online; }, 10000));
    }
    const ConsoleRow ended = consoleRow(m_server);
    ASSERT_TRUE(ended.found);
    EXPECT_FALSE(ended.online);

    {
        KioskPublisher publisher(&core, m_server.source(kConsole));
        ASSERT_TRUE(waitUntil([&] { return consoleRow(m_server).online; }, 10000));
        ASSERT_TRUE(m_server.stop()) << m_server.error().toStdString();
    } // returns: nothing to wait for
    ASSERT_TRUE(m_server.start()) << m_server.error().toStdString();
    // The words that could not be said are not made up later.
    EXPECT_TRUE(consoleRow(m_server).online);
}

// The rows and the heartbeat carry the server's time, not the console's: next to the
// server's now() they are fresh although this machine's clock is two days ahead of it.
TEST_F(KioskPublisherTest, StampsComeFromTheServersClock) {
    KioskSim sim;
    ASSERT_TRUE(sim.start(1));
    ConsoleCore core;
    auto device = addKiosk(core, sim.ports()[0], QStringLiteral("Киоск 1"));
    KioskPublisher publisher(&core, m_server.source(kConsole));
    ASSERT_TRUE(waitUntil(
        [&] { return stateOnServer(m_server, device->Id) == QStringLiteral("tsWorkingIdle"); },
        15000));
    const auto ages = m_server.select(QStringLiteral(
        "SELECT extract(epoch FROM now())::bigint,"
        " (SELECT extract(epoch FROM now() - max(updated))::bigint FROM chain_kiosks),"
        " (SELECT extract(epoch FROM now() - max(last_seen))::bigint FROM chain_consoles)"));
    ASSERT_EQ(ages.size(), 1);
    // The server's clock is indeed not this machine's.
    EXPECT_GT(QDateTime::currentSecsSinceEpoch() - ages[0][0].toLongLong(),
              ChainServer::kBehindS / 2);
    EXPECT_LT(std::abs(ages[0][1].toLongLong()), 600);
    EXPECT_LT(std::abs(ages[0][2].toLongLong()), 600);
}

} // namespace
