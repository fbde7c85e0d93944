// The console program with a shared journal: its kiosks reach the server by themselves,
// and its end marks it offline there within the two seconds an operator waits.
#include "ChainSupport.h"
#include "ConsoleProcessSupport.h"
#include "KioskSimSupport.h"
#include "TestUtil.h"

#include <gtest/gtest.h>

#include <csignal>

namespace {

using testutil::waitUntil;

TEST(ConsoleChain, TheConsolesKiosksReachTheServerAndItsEndMarksItOffline) {
    chaintest::ChainServer server;
    if (!server.available())
        GTEST_SKIP() << "no PostgreSQL server programs here";
    ASSERT_TRUE(server.start()) << server.error().toStdString();
    // A name with a space and non-Latin letters checks that it survives the ini file and the SQL
    // literal.
    const QString name = QStringLiteral("Касса 2");
    const JournalSource source = server.source(name);

    KioskSim sim;
    ASSERT_TRUE(sim.start(2));
    ConsoleProcess console;
    // The [Journal] section is built from the server's own settings, so the console process writes
    // to this test's database.
    console.SetExtraIni("[Journal]\nDriver=QPSQL\nHost=" + source.host.toUtf8() + "\nPort=" +
                        QByteArray::number(source.port) + "\nDatabase=" + source.database.toUtf8() +
                        "\nUser=" + source.user.toUtf8() + "\nConsole=" + name.toUtf8() + "\n");
    ASSERT_TRUE(console.Start(sim.ports())) << console.Error().toStdString();
    // Up to 20000 ms for both kiosks to be published, in list order and idle, by the console
    // alone.
    ASSERT_TRUE(waitUntil(
        [&] {
            const auto rows = chaintest::kioskRows(server, name);
            return rows.size() == 2 &&
                   rows[0].object[QStringLiteral("name")].toString() == QStringLiteral("Киоск 1") &&
                   rows[1].object[QStringLiteral("name")].toString() == QStringLiteral("Киоск 2") &&
                   rows[0].state == QStringLiteral("tsWorkingIdle") &&
                   rows[1].state == QStringLiteral("tsWorkingIdle");
        },
        20000));
    EXPECT_TRUE(chaintest::consoleRow(server, name).online);

    qint64 took = 0;
    // SIGTERM, then up to 5000 ms for the exit; took receives the milliseconds it took.
    ASSERT_TRUE(console.SignalAndWait(SIGTERM, 5000, &took));
    EXPECT_EQ(console.Process().exitCode(), 0);
    // 2500 ms leaves half a second over the two seconds an operator waits.
    EXPECT_LT(took, 2500) << "ms to end";
    const chaintest::ConsoleRow ended = chaintest::consoleRow(server, name);
    EXPECT_TRUE(ended.found);
    EXPECT_FALSE(ended.online);
}

} // namespace
