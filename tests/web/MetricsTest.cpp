#include "web/WebBoard.h"

#include "console/ConsoleCore.h"

#include "HttpSupport.h"
#include "KioskSimSupport.h"
#include "LoopbackPrinterSupport.h"
#include "PostgresSupport.h"
#include "PrintSettingsSupport.h"
#include "TestUtil.h"
#include "common/GlobConst.h"
#include "printing/ReceiptPrint.h"
#include "printing/ReceiptSpooler.h"
#include "printing/XMLUtils.h"

#include <QFileInfo>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <map>
#include <string>

namespace {

using testutil::waitUntil;

const char* const kPromtool = "/usr/bin/promtool";

// The console core with its web face serving on a port of loopback the system picks.
struct Served {
    explicit Served(ConsoleCore& core)
        : board(&core) {
        settings.Enabled = true;
        settings.Listen = QStringLiteral("127.0.0.1");
        settings.Port = 0;
        settings.Token = NewWebToken();
    }
    bool start() { return board.Apply(settings) && board.Serving(); }

    HttpReply get() {
        return httpExchange(
            board.Port(),
            getRequest("/metrics", "Authorization: Bearer " + settings.Token.toUtf8() + "\r\n"));
    }
    // The series of the document by their name and labels as written
    // (orvanta_kiosks{state="tsWaiting"}), each with its value; empty without an answer.
    std::map<std::string, std::string> series() {
        last = get();
        std::map<std::string, std::string> out;
        if (last.status != 200)
            return out;
        std::size_t at = 0;
        while (at < last.body.size()) {
            std::size_t end = last.body.find('\n', at);
            if (end == std::string::npos)
                end = last.body.size();
            const std::string line = last.body.substr(at, end - at);
            at = end + 1;
            const std::size_t space = line.rfind(' ');
            if (line.empty() || line[0] == '#' || space == std::string::npos)
                continue;
            out[line.substr(0, space)] = line.substr(space + 1);
        }
        return out;
    }
    // Waits until the series has value; the document follows the console within a second
    // or so.
    bool waitFor(const std::string& name, const std::string& value, int ms = 10000) {
        return waitUntil(
            [&] {
                const auto all = series();
                const auto it = all.find(name);
                return it != all.end() && it->second == value;
            },
            ms);
    }
    // The value as a number; -1 when the series is absent.
    double number(const std::string& name) {
        const std::string text = value(name);
        return text == "(absent)" ? -1 : std::stod(text);
    }
    std::string value(const std::string& name) {
        const auto all = series();
        const auto it = all.find(name);
        return it == all.end() ? std::string("(absent)") : it->second;
    }

    WebBoard board;
    TWebSettings settings;
    HttpReply last;
};

std::string kioskSeries(const char* family, const QString& id, const std::string& escapedName) {
    return std::string(family) + "{kiosk=\"" + id.toStdString() + "\",name=\"" + escapedName +
           "\"}";
}

// Runs promtool's checks of the text format and its naming rules on text: the findings,
// empty when it accepts the text; fails the test when promtool cannot be run.
std::string promtoolFindings(const std::string& text) {
    QProcess promtool;
    promtool.setProcessChannelMode(QProcess::MergedChannels);
    promtool.start(QString::fromLatin1(kPromtool),
                   {QStringLiteral("check"), QStringLiteral("metrics")});
    if (!promtool.waitForStarted(30000)) {
        ADD_FAILURE() << "promtool did not start: " << promtool.errorString().toStdString();
        return {};
    }
    promtool.write(text.data(), qint64(text.size()));
    promtool.closeWriteChannel();
    if (!promtool.waitForFinished(60000)) {
        ADD_FAILURE() << "promtool did not end";
        promtool.kill();
        promtool.waitForFinished();
        return {};
    }
    const std::string output = promtool.readAll().toStdString();
    if (promtool.exitStatus() != QProcess::NormalExit || promtool.exitCode() != 0)
        return "exit " + std::to_string(promtool.exitCode()) + ": " + output;
    return output;
}

// The figures of a console over kiosks on loopback, as a Prometheus server scrapes them:
// kiosks by state and up, an order waiting and decided into its counter and its wait's
// bucket, a connection lost, a disabled kiosk left out, the operator's free-text names
// escaped, receipts by how they ended; and promtool accepts the document as it is.
TEST(Metrics, FollowTheConsoleOverHttp) {
    testutil::ConsoleFolder folder;
    KioskSim sim;
    ASSERT_TRUE(sim.start(2));
    ConsoleCore core;
    auto first = TDeviceItem::Create(QStringLiteral("127.0.0.1"), sim.ports()[0]);
    first->Name = QStringLiteral("Киоск \"1\" \\ зал\nвторой");
    first->SetEnabled(true);
    core.AddKiosk(first);
    auto second = TDeviceItem::Create(QStringLiteral("127.0.0.1"), sim.ports()[1]);
    second->Name = QStringLiteral("Киоск 2");
    second->SetEnabled(true);
    core.AddKiosk(second);
    auto off = TDeviceItem::Create(QStringLiteral("127.0.0.1"), testutil::freePort());
    off->Name = QStringLiteral("Выключен");
    off->SetEnabled(false);
    core.AddKiosk(off);
    // Enabled, but nothing listens where it points: down, and never lost, for no
    // connection of it ever stood.
    auto unreachable = TDeviceItem::Create(QStringLiteral("127.0.0.1"), testutil::freePort());
    unreachable->Name = QStringLiteral("Нет связи");
    unreachable->SetEnabled(true);
    core.AddKiosk(unreachable);

    Served served(core);
    ASSERT_TRUE(served.start()) << served.board.ErrorText().toStdString();
    const std::string firstName = R"(Киоск \"1\" \\ зал\nвторой)";
    const std::string firstUp = kioskSeries("orvanta_kiosk_up", first->Id, firstName);
    const std::string secondUp = kioskSeries("orvanta_kiosk_up", second->Id, "Киоск 2");
    const std::string secondLosses =
        kioskSeries("orvanta_kiosk_link_losses_total", second->Id, "Киоск 2");
    ASSERT_TRUE(served.waitFor(firstUp, "1")) << served.last.body;
    ASSERT_TRUE(served.waitFor(secondUp, "1")) << served.last.body;
    ASSERT_TRUE(served.waitFor(R"(orvanta_kiosks{state="tsWorkingIdle"})", "2"))
        << served.last.body;
    EXPECT_EQ(served.last.header("content-type"), "text/plain; version=0.0.4; charset=utf-8");

    auto all = served.series();
    // Every state is there, those no kiosk is in with 0, and they add up to the list.
    const char* const states[] = {
        "tsSuspended",    "tsWaiting",        "tsConnecting",      "tsConnected",
        "tsDisconnected", "tsWorkingIdle",    "tsWorkingOrder",    "tsOrderingFinished",
        "tsError",        "tsWaitingVersion", "tsObsoleteVersion",
    };
    int kiosks = 0;
    for (const char* state : states) {
        const std::string name = std::string("orvanta_kiosks{state=\"") + state + "\"}";
        ASSERT_TRUE(all.count(name)) << name;
        kiosks += std::stoi(all[name]);
    }
    EXPECT_EQ(kiosks, 4);
    EXPECT_EQ(all[R"(orvanta_kiosks{state="tsSuspended"})"], "1");
    // The disabled kiosk is no kiosk that is down; its count of losses stays listed.
    EXPECT_EQ(served.last.body.find("orvanta_kiosk_up{kiosk=\"" + off->Id.toStdString() + "\""),
              std::string::npos)
        << served.last.body;
    EXPECT_EQ(all[kioskSeries("orvanta_kiosk_link_losses_total", off->Id, "Выключен")], "0");
    EXPECT_EQ(all[kioskSeries("orvanta_kiosk_up", unreachable->Id, "Нет связи")], "0");
    EXPECT_EQ(all["orvanta_orders_waiting"], "0");
    EXPECT_EQ(all["orvanta_order_oldest_wait_seconds"], "0");
    EXPECT_EQ(all[R"(orvanta_orders_total{decision="confirmed"})"], "0");
    EXPECT_EQ(all[R"(orvanta_order_wait_seconds_bucket{le="+Inf"})"], "0");
    EXPECT_EQ(all[secondLosses], "0");
    EXPECT_EQ(all[R"(orvanta_receipts_total{outcome="printed"})"], "0");
    EXPECT_EQ(all["orvanta_journal_pending"], "0");

    // A customer pays at the first kiosk: the order waits, and its wait grows while it does.
    sim.command(QStringLiteral("1 start"));
    ASSERT_TRUE(waitUntil([&] { return first->ThreadState() == tsWorkingOrder; }, 8000));
    sim.command(QStringLiteral("1 pay 250"));
    ASSERT_TRUE(served.waitFor("orvanta_orders_waiting", "1")) << served.last.body;
    ASSERT_TRUE(
        waitUntil([&] { return served.number("orvanta_order_oldest_wait_seconds") >= 1; }, 10000))
        << served.last.body;

    // Its receipt goes to a receipt printer on loopback and is printed; a second one finds
    // the printer gone and fails.
    LoopbackPrinter printer;
    printer.use(ecNetwork);
    auto document = CreateXMLDocument();
    ASSERT_TRUE(document->LoadXML(core.Order(core.OpenOrders().value(0))->document));
    QSignalSpy receipts(&ReceiptSpooler::instance(), &ReceiptSpooler::finished);
    ASSERT_NE(StartOrderReceipt(*document, TPrintSettings::current(), &core).job, 0);
    ASSERT_TRUE(waitUntil([&] { return receipts.size() == 1; }, 10000));
    EXPECT_TRUE(served.waitFor(R"(orvanta_receipts_total{outcome="printed"})", "1"))
        << served.last.body;
    printer.server.close();
    ASSERT_NE(StartOrderReceipt(*document, TPrintSettings::current(), &core).job, 0);
    ASSERT_TRUE(waitUntil([&] { return receipts.size() == 2; }, 10000));
    EXPECT_TRUE(served.waitFor(R"(orvanta_receipts_total{outcome="failed"})", "1"))
        << served.last.body;
    EXPECT_EQ(served.value(R"(orvanta_receipts_total{outcome="printed"})"), "1");
    EXPECT_EQ(served.value(R"(orvanta_receipts_total{outcome="cancelled"})"), "0");

    // The operator confirms it: counted, its wait in its bucket, nothing waits any more.
    const QList<ConsoleCore::OrderId> open = core.OpenOrders();
    ASSERT_EQ(open.size(), 1);
    ASSERT_TRUE(core.Decide(open[0], kcConfirmOrder));
    ASSERT_TRUE(served.waitFor(R"(orvanta_orders_total{decision="confirmed"})", "1"))
        << served.last.body;
    all = served.series();
    EXPECT_EQ(all["orvanta_orders_waiting"], "0");
    EXPECT_EQ(all["orvanta_order_oldest_wait_seconds"], "0");
    EXPECT_EQ(all[R"(orvanta_orders_total{decision="cancelled"})"], "0");
    EXPECT_EQ(all["orvanta_order_wait_seconds_count"], "1");
    const double wait = std::stod(all["orvanta_order_wait_seconds_sum"]);
    EXPECT_GE(wait, 1.0);
    // The first bucket whose bound the wait is within holds it, the one below does not.
    const char* const bounds[] = {"5", "10", "20", "30", "60", "120", "300", "+Inf"};
    bool inside = false;
    for (const char* bound : bounds) {
        inside = inside || std::string(bound) == "+Inf" || wait <= std::stod(bound);
        EXPECT_EQ(all[std::string("orvanta_order_wait_seconds_bucket{le=\"") + bound + "\"}"],
                  inside ? "1" : "0")
            << bound << " " << wait;
    }

    // The second kiosk's connection is lost: counted once for it, none for the first.
    sim.command(QStringLiteral("2 drop"));
    ASSERT_TRUE(served.waitFor(secondLosses, "1")) << served.last.body;
    EXPECT_EQ(served.value(kioskSeries("orvanta_kiosk_link_losses_total", first->Id, firstName)),
              "0");
    ASSERT_TRUE(served.waitFor(secondUp, "1")) << served.last.body;

    // The operator disables it: no loss, and no longer a kiosk to watch.
    core.DisableKiosk(second);
    ASSERT_TRUE(waitUntil([&] {
        return !served.series().count(secondUp) && served.last.status == 200;
    })) << served.last.body;
    ASSERT_TRUE(waitUntil([&] { return second->ThreadState() == tsSuspended; }, 8000));
    testutil::pump(300);
    EXPECT_EQ(served.value(secondLosses), "1");
    // By now the unreachable kiosk has failed to connect, maybe more than once.
    ASSERT_TRUE(waitUntil([&] { return !unreachable->Health().lastError.isEmpty(); }, 8000));
    EXPECT_EQ(
        served.value(kioskSeries("orvanta_kiosk_link_losses_total", unreachable->Id, "Нет связи")),
        "0");

    // What a Prometheus server reads is the format as promtool knows it.
    if (!QFileInfo::exists(QString::fromLatin1(kPromtool)))
        GTEST_SKIP() << "promtool (Debian's prometheus package) is not installed";
    const HttpReply reply = served.get();
    ASSERT_EQ(reply.status, 200);
    EXPECT_EQ(promtoolFindings(reply.body), "") << reply.body;
}

// Rows the shared journal's server has not got are counted while it is away and go back
// to 0 once it has them.
TEST(Metrics, JournalPendingFollowsTheSharedServer) {
    testutil::ConsoleFolder folder;
    journaltest::PostgresServer server;
    if (!server.available())
        GTEST_SKIP() << server.error().toStdString();
    ASSERT_TRUE(server.start()) << server.error().toStdString();
    ASSERT_TRUE(server.createDatabase(QStringLiteral("journal")));
    const JournalSource source =
        server.source(QStringLiteral("journal"), QStringLiteral("Касса 1"));
    testutil::writeFile(IniFileName,
                        QStringLiteral("[Journal]\nDriver=QPSQL\nHost=%1\nPort=%2\nDatabase=%3\n"
                                       "User=%4\nConsole=%5\n")
                            .arg(source.host)
                            .arg(source.port)
                            .arg(source.database, source.user, source.console)
                            .toUtf8());
    KioskSim sim;
    ASSERT_TRUE(sim.start(1));
    ConsoleCore core;
    auto kiosk = TDeviceItem::Create(QStringLiteral("127.0.0.1"), sim.ports()[0]);
    kiosk->Name = QStringLiteral("Киоск 1");
    kiosk->SetEnabled(true);
    core.AddKiosk(kiosk);
    Served served(core);
    ASSERT_TRUE(served.start()) << served.board.ErrorText().toStdString();
    ASSERT_TRUE(waitUntil([&] { return kiosk->ThreadState() == tsWorkingIdle; }, 8000));
    ASSERT_TRUE(served.waitFor("orvanta_journal_pending", "0", 20000)) << served.last.body;

    // The server goes away; an order and a lost connection are written all the same.
    ASSERT_TRUE(server.stop()) << server.error().toStdString();
    sim.command(QStringLiteral("start"));
    ASSERT_TRUE(waitUntil([&] { return kiosk->ThreadState() == tsWorkingOrder; }, 8000));
    sim.command(QStringLiteral("pay 250"));
    ASSERT_TRUE(waitUntil([&] { return !core.OpenOrders().isEmpty(); }, 8000));
    sim.command(QStringLiteral("drop"));
    ASSERT_TRUE(waitUntil([&] { return served.number("orvanta_journal_pending") >= 2; }, 20000))
        << served.last.body;

    // Back: the rows go on, and nothing waits.
    ASSERT_TRUE(server.start()) << server.error().toStdString();
    EXPECT_TRUE(served.waitFor("orvanta_journal_pending", "0", 30000)) << served.last.body;
}

} // namespace
