#include "console/ConsoleCore.h"
#include "console/DashboardSettings.h"
#include "console/DeviceListModel.h"
#include "console/JournalRecorder.h"
#include "console/OrderAlerts.h"

#include "KioskSimSupport.h"
#include "LoopbackPrinterSupport.h"
#include "PrintSettingsSupport.h"
#include "TestUtil.h"
#include "common/GlobConst.h"
#include "journal/JournalReader.h"
#include "printing/ReceiptPrint.h"
#include "printing/ReceiptSpooler.h"
#include "printing/XMLUtils.h"

#include <QAbstractItemModelTester>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <algorithm>
#include <ostream>

// Times in a failure message as times, not as the object's bytes.
void PrintTo(const QDateTime& value, std::ostream* os) {
    *os << value.toString(Qt::ISODateWithMs).toStdString();
}

namespace {

using testutil::waitUntil;

std::shared_ptr<TDeviceItem> kiosk(const QString& name, int port) {
    auto device = TDeviceItem::Create(QStringLiteral("127.0.0.1"), port);
    device->Name = name;
    device->SetEnabled(true);
    return device;
}

// The whole way of one payment through the core alone, over a kiosk on loopback: the
// order as one value, the decision to the kiosk, the journal's row, a receipt to a
// loopback receipt printer, the alert raised and withdrawn.
TEST(ConsoleCore, CarriesAWholePaymentWithoutAGui) {
    ASSERT_EQ(qobject_cast<QGuiApplication*>(QCoreApplication::instance()), nullptr)
        << "this test must run without a GUI application";
    testutil::ConsoleFolder folder;
    KioskSim sim;
    ASSERT_TRUE(sim.start(1));
    LoopbackPrinter printer;
    printer.use(ecNetwork);

    ConsoleCore core;
    QSignalSpy opened(&core, &ConsoleCore::orderOpened);
    QSignalSpy ended(&core, &ConsoleCore::orderEnded);
    QSignalSpy waiting(core.Alerts(), &TOrderAlerts::waitingChanged);
    QSignalSpy notices(core.Alerts(), &TOrderAlerts::notified);
    auto device = kiosk(QStringLiteral("Киоск 1"), sim.ports()[0]);
    core.AddKiosk(device);
    ASSERT_TRUE(waitUntil([&] { return device->ThreadState() == tsWorkingIdle; }, 8000));

    // The link's trace is kept by the core, named by kiosk, with no page to show it.
    EXPECT_TRUE(std::any_of(core.Log().Entries().cbegin(), core.Log().Entries().cend(),
                            [](const KioskLogLines::Entry& e) {
                                return e.kiosk == QStringLiteral("Киоск 1") &&
                                       e.line.contains(QStringLiteral("Version OK"));
                            }));

    sim.command(QStringLiteral("start"));
    ASSERT_TRUE(waitUntil([&] { return device->ThreadState() == tsWorkingOrder; }));
    sim.command(QStringLiteral("pay 730.00"));
    ASSERT_TRUE(waitUntil([&] { return opened.size() == 1; }));
    const auto id = opened.at(0).at(0).value<ConsoleCore::OrderId>();
    EXPECT_EQ(core.OrderOf(device.get()), id);
    ASSERT_NE(core.Order(id), nullptr);
    const KioskOrder order = *core.Order(id); // the value outlives its session

    EXPECT_EQ(order.kiosk, QStringLiteral("Киоск 1"));
    EXPECT_EQ(order.sum, 730.0);
    EXPECT_TRUE(order.invoice.contains(QLatin1Char('\n'))) << order.invoice.toStdString();
    EXPECT_TRUE(order.document.contains(QStringLiteral("<order")));
    EXPECT_EQ(order.name, KioskOrder::NameOf(order.document));
    EXPECT_FALSE(order.name.isEmpty()) << "the sample order has a name";
    EXPECT_TRUE(core.OrderWaitText(*device).startsWith(QStringLiteral("ждёт подтверждения 00:")));

    // The alert: the tray's image and one notice naming the kiosk and the sum.
    EXPECT_EQ(core.Alerts()->WaitingOrders(), 1);
    ASSERT_EQ(waiting.size(), 1);
    EXPECT_TRUE(waiting.at(0).at(0).toBool());
    ASSERT_GE(notices.size(), 1);
    EXPECT_EQ(notices.at(0).at(0).toString(),
              TOrderAlerts::OrderWaitsText(QStringLiteral("Киоск 1"), 730.0));

    // A receipt of the order, from the document the kiosk sent, to the loopback printer.
    QSignalSpy printed(&ReceiptSpooler::instance(), &ReceiptSpooler::finished);
    auto document = CreateXMLDocument();
    ASSERT_TRUE(document->LoadXML(order.document));
    const ReceiptStart started = StartOrderReceipt(*document, TPrintSettings::current(), &core);
    ASSERT_NE(started.job, 0);
    core.ReceiptStarted(id, started.job);
    ASSERT_TRUE(waitUntil([&] { return printed.size() == 1; }, 10000));
    EXPECT_TRUE(printed.at(0).at(1).value<ReceiptOutcome>().ok)
        << printed.at(0).at(1).value<ReceiptOutcome>().error.toStdString();
    EXPECT_TRUE(waitUntil([&] { return printer.received.contains("730"); }))
        << printer.received.size() << " bytes";

    // The decision goes to the kiosk once; a second one for the same order sends nothing.
    EXPECT_TRUE(core.Decide(id, kcConfirmOrder));
    EXPECT_FALSE(core.Decide(id, kcCancelOrder));
    EXPECT_EQ(core.OrderOf(device.get()), 0u);
    EXPECT_EQ(core.Order(id), nullptr);
    ASSERT_EQ(ended.size(), 1);
    EXPECT_EQ(ended.at(0).at(1).value<ConsoleCore::OrderEnd>(), ConsoleCore::OrderEnd::Decided);
    ASSERT_TRUE(sim.waitForOutput(QStringLiteral("ORDER_CONFIRM"), 5000));
    EXPECT_FALSE(sim.output().contains(QStringLiteral("ORDER_CANCEL")));

    // The alert is withdrawn with the decision.
    EXPECT_EQ(core.Alerts()->WaitingOrders(), 0);
    ASSERT_EQ(waiting.size(), 2);
    EXPECT_FALSE(waiting.at(1).at(0).toBool());

    // The journal's row holds the value, the decision and the receipt.
    ASSERT_TRUE(core.Journal()->flush(5000));
    JournalReader reader(DataFolder);
    ASSERT_TRUE(reader.open()) << reader.lastError().toStdString();
    const QList<JournalRecord> rows = reader.orders(JournalQuery{}, 10);
    ASSERT_EQ(rows.size(), 1);
    const JournalRecord& row = rows.constFirst();
    EXPECT_EQ(row.kiosk, QStringLiteral("Киоск 1"));
    EXPECT_EQ(row.sum, 730.0);
    EXPECT_EQ(row.orderName, order.name);
    EXPECT_EQ(row.decision, JournalDecision::Confirmed);
    EXPECT_GE(row.waitSeconds, 0.0);
    ASSERT_EQ(row.prints.size(), 1);
    EXPECT_TRUE(row.prints.constFirst().printed);
}

// The kiosk list as every face reads it: rows follow the core's list, every change the
// core hears of reaches the model's users, and the roles carry the list's and the
// board's rules. Qt's model tester checks the model's contract all along.
// With DrawerOnConfirm the operator's confirmation opens the cash drawer on the receipt
// printer; nothing else does, and a drawer that cannot open never holds up the kiosk.
TEST(ConsoleCore, ConfirmingAnOrderOpensTheDrawerWhenSoSet) {
    testutil::ConsoleFolder folder;
    KioskSim sim;
    ASSERT_TRUE(sim.start(4));
    LoopbackPrinter printer;
    printer.use(ecNetwork);
    DrawerPulse = 100;
    const int awayPort = testutil::freePort();

    ConsoleCore core;
    QSignalSpy opened(&core, &ConsoleCore::orderOpened);
    QSignalSpy drawers(&core, &ConsoleCore::drawerFinished);
    const struct {
        const char* name;
        bool drawerOnConfirm;
        bool printerAway;
        TKioskCommand decision;
        const char* kioskLine;
        bool pulse; // the drawer is asked to open
    } cases[] = {
        {"confirmed", true, false, kcConfirmOrder, "ORDER_CONFIRM", true},
        {"cancelled", true, false, kcCancelOrder, "ORDER_CANCEL", false},
        {"confirmed, the setting off", false, false, kcConfirmOrder, "ORDER_CONFIRM", false},
        {"confirmed, the printer away", true, true, kcConfirmOrder, "ORDER_CONFIRM", true},
    };
    for (int i = 0; i < 4; ++i) {
        const auto& c = cases[i];
        SCOPED_TRACE(c.name);
        DrawerOnConfirm = c.drawerOnConfirm;
        EscPosPort = c.printerAway ? awayPort : printer.server.serverPort();
        printer.received.clear();
        drawers.clear();
        const QString name = QStringLiteral("Киоск %1").arg(i + 1);
        auto device = kiosk(name, sim.ports()[static_cast<std::size_t>(i)]);
        core.AddKiosk(device);
        ASSERT_TRUE(waitUntil([&] { return device->ThreadState() == tsWorkingIdle; }, 8000));
        sim.command(QStringLiteral("%1 start").arg(i + 1));
        ASSERT_TRUE(waitUntil([&] { return device->ThreadState() == tsWorkingOrder; }));
        sim.command(QStringLiteral("%1 pay 120").arg(i + 1));
        ASSERT_TRUE(waitUntil([&] { return opened.size() == i + 1; }));

        EXPECT_TRUE(core.Decide(opened.at(i).at(0).value<ConsoleCore::OrderId>(), c.decision));
        EXPECT_EQ(ReceiptSpooler::instance().busy(), c.pulse);
        ASSERT_TRUE(sim.waitForOutput(
            QStringLiteral("[%1] recv %2").arg(i + 1).arg(QLatin1String(c.kioskLine)), 5000));
        ASSERT_TRUE(ReceiptSpooler::instance().waitForIdle(10000));
        if (!c.pulse) {
            EXPECT_EQ(drawers.size(), 0);
            continue;
        }
        ASSERT_TRUE(waitUntil([&] { return drawers.size() == 1; }));
        const auto outcome = drawers.at(0).at(1).value<DrawerOutcome>();
        EXPECT_EQ(outcome.reason, QStringLiteral("Подтверждение заказа: ") + name);
        if (c.printerAway) {
            EXPECT_FALSE(outcome.ok);
            EXPECT_TRUE(outcome.error.contains(QStringLiteral("127.0.0.1:%1").arg(awayPort)))
                << outcome.error.toStdString();
        } else {
            EXPECT_TRUE(outcome.ok) << outcome.error.toStdString();
            ASSERT_TRUE(waitUntil([&] { return printer.received.size() >= 5; }));
            EXPECT_EQ(printer.received, QByteArray("\x1B\x70\x00\x32\x64", 5));
        }
    }
}

TEST(ConsoleCore, ItsListModelFollowsTheKiosks) {
    testutil::ConsoleFolder folder;
    KioskSim sim;
    ASSERT_TRUE(sim.start(2));
    ConsoleCore core;
    DeviceListModel* model = core.Model();
    QAbstractItemModelTester tester(model, QAbstractItemModelTester::FailureReportingMode::Fatal);
    QSignalSpy inserted(model, &QAbstractItemModel::rowsInserted);
    QSignalSpy removed(model, &QAbstractItemModel::rowsRemoved);
    QSignalSpy changed(model, &QAbstractItemModel::dataChanged);

    std::shared_ptr<TDeviceItem> devices[2];
    for (int i = 0; i < 2; ++i) {
        devices[i] = kiosk(QStringLiteral("Киоск %1").arg(i + 1), sim.ports()[i]);
        core.AddKiosk(devices[i]);
    }
    ASSERT_EQ(model->rowCount(), 2);
    EXPECT_EQ(inserted.size(), 2);
    const auto cell = [&](int row, int column, int role = Qt::DisplayRole) {
        return model->index(row, column).data(role);
    };
    EXPECT_EQ(cell(1, DeviceListModel::ColName).toString(), QStringLiteral("Киоск 2"));
    EXPECT_EQ(model->RowOf(devices[1].get()), 1);
    EXPECT_EQ(model->DeviceAt(1), devices[1]);

    // The kiosk's state reaches the row, its image and its board colours.
    ASSERT_TRUE(waitUntil(
        [&] {
            return cell(0, DeviceListModel::ColStatus).toString() ==
                       devices[0]->GetStatusString() &&
                   devices[0]->ThreadState() == tsWorkingIdle;
        },
        8000));
    EXPECT_GT(changed.size(), 0);
    EXPECT_EQ(cell(0, 0, DeviceListModel::IconNameRole).toString(), QStringLiteral("list-4"));
    EXPECT_EQ(cell(0, 0, DeviceListModel::CellBackgroundRole).toInt(), DashboardSettings.IdleB);
    EXPECT_EQ(cell(0, DeviceListModel::ColVersion).toString(), QStringLiteral("14.2.0.7"));

    // A waiting order: the status says so with its time, the board has its note.
    sim.command(QStringLiteral("1 start"));
    ASSERT_TRUE(waitUntil([&] { return devices[0]->ThreadState() == tsWorkingOrder; }));
    sim.command(QStringLiteral("1 pay 250"));
    ASSERT_TRUE(waitUntil([&] { return core.OrderOf(devices[0].get()) != 0; }));
    EXPECT_TRUE(cell(0, 0, DeviceListModel::WaitingRole).toBool());
    EXPECT_TRUE(cell(0, DeviceListModel::ColStatus)
                    .toString()
                    .endsWith(QStringLiteral(" — ") + core.OrderWaitText(*devices[0])));
    EXPECT_TRUE(cell(0, 0, DeviceListModel::CellNoteRole).toString().contains(QChar(0x9C)));
    EXPECT_FALSE(cell(1, 0, DeviceListModel::WaitingRole).toBool());
    // The wait goes on counting without anything else happening.
    const int before = static_cast<int>(changed.size());
    EXPECT_TRUE(waitUntil([&] { return changed.size() > before; }, 3000));

    core.RemoveKiosk(devices[0]);
    ASSERT_EQ(model->rowCount(), 1);
    EXPECT_EQ(removed.size(), 1);
    EXPECT_EQ(cell(0, DeviceListModel::ColName).toString(), QStringLiteral("Киоск 2"));
    EXPECT_EQ(model->RowOf(devices[0].get()), -1);
}

// When each kiosk entered its state, as the core heard it: the first notification of a
// new state starts the time, a repeated one of the same state keeps it, and a kiosk never
// heard of has none. The model carries it and the record's id for every face.
TEST(ConsoleCore, KnowsSinceWhenEachKioskIsInItsState) {
    testutil::ConsoleFolder folder;
    KioskSim sim;
    ASSERT_TRUE(sim.start(1));
    ConsoleCore core;
    DeviceListModel* model = core.Model();
    const auto since = [&](int row) {
        return model->index(row, 0).data(DeviceListModel::SinceRole).toDateTime();
    };
    const auto clockPassed = [](const QDateTime& t) {
        return waitUntil([&] { return QDateTime::currentDateTimeUtc() > t; });
    };
    // Switched off, its thread never runs: only the notifications below reach the core.
    auto off = kiosk(QStringLiteral("Выключенный"), sim.ports()[0]);
    off->SetEnabled(false);
    core.AddKiosk(off);
    auto device = kiosk(QStringLiteral("Киоск 1"), sim.ports()[0]);
    const QDateTime beforeLink = QDateTime::currentDateTimeUtc();
    core.AddKiosk(device);
    EXPECT_EQ(model->index(0, 0).data(DeviceListModel::IdRole).toString(), off->Id);
    EXPECT_EQ(model->index(1, 0).data(DeviceListModel::IdRole).toString(), device->Id);
    EXPECT_FALSE(off->Id.isEmpty());
    EXPECT_NE(off->Id, device->Id);
    EXPECT_FALSE(since(0).isValid()) << "no state was heard of yet";

    struct Step {
        TThreadState state;
        bool starts; // a new state: its time begins now
    } steps[] = {{tsConnecting, true},  {tsConnecting, false},  {tsWaitingVersion, true},
                 {tsWorkingIdle, true}, {tsWorkingIdle, false}, {tsWorkingIdle, false},
                 {tsWorkingOrder, true}};
    QDateTime last;
    for (const Step& step : steps) {
        SCOPED_TRACE(step.state);
        if (last.isValid()) {
            ASSERT_TRUE(clockPassed(last)) << "the clock must move for the times to differ";
        }
        const QDateTime before = QDateTime::currentDateTimeUtc();
        core.WMKioskState(off, step.state);
        const QDateTime after = QDateTime::currentDateTimeUtc();
        const QDateTime now = since(0);
        ASSERT_TRUE(now.isValid());
        EXPECT_EQ(now.timeSpec(), Qt::UTC);
        EXPECT_EQ(now, off->StateSince());
        if (step.starts) {
            EXPECT_GE(now, before);
            EXPECT_LE(now, after);
        } else {
            EXPECT_EQ(now, last);
        }
        last = now;
    }

    // Over the link: the kiosk's own notifications start its times.
    ASSERT_TRUE(waitUntil(
        [&] { return device->ThreadState() == tsWorkingIdle && since(1).isValid(); }, 8000));
    EXPECT_GE(since(1), beforeLink);
    EXPECT_LE(since(1), QDateTime::currentDateTimeUtc());
    const QDateTime beforeOrder = QDateTime::currentDateTimeUtc();
    sim.command(QStringLiteral("1 start"));
    ASSERT_TRUE(waitUntil(
        [&] { return device->ThreadState() == tsWorkingOrder && since(1) >= beforeOrder; }));
    EXPECT_LE(since(1), QDateTime::currentDateTimeUtc());
}

// A list of an older console has no ids: those made at the first load are written at
// once, alone, so every later start (and every program that calls the kiosks by their
// ids) finds the same ones, though the operator never saved the list. A file that holds
// every id is left as it is.
TEST(ConsoleCore, KioskIdsMadeAtLoadStayForTheNextStart) {
    testutil::ConsoleFolder folder;
    const QString kept = QStringLiteral("0b9f3c3e-8d52-4f4e-9a57-8f2f0f6c2d11");
    const QByteArray original = "; the venue's own note\n"
                                "[DeviceList]\nCount=3\n"
                                "[DeviceList0]\nName=Вход\nAddress=10.0.0.1\nPort=5000\n"
                                "[DeviceList1]\nName=Окно\nAddress=10.0.0.2\nPort=abc\nId=" +
                                kept.toLatin1() + "\n[DeviceList2]\nName=Зал\n";
    testutil::writeFile(IniFileName, original);
    QStringList ids;
    {
        ConsoleCore core;
        core.LoadIni();
        ASSERT_EQ(core.Devices().Count(), 3);
        for (const auto& device : core.Devices())
            ids << device->Id;
    }
    EXPECT_EQ(ids.at(1), kept);
    const QByteArray written = testutil::readFile(IniFileName);
    EXPECT_TRUE(testutil::inOrder(QString::fromUtf8(written),
                                  {QStringLiteral("; the venue's own note"),
                                   QStringLiteral("[DeviceList0]"), QStringLiteral("Port=5000"),
                                   QStringLiteral("Id=") + ids.at(0),
                                   QStringLiteral("[DeviceList1]"), QStringLiteral("Port=abc"),
                                   QStringLiteral("Id=") + kept, QStringLiteral("[DeviceList2]"),
                                   QStringLiteral("Name=Зал"), QStringLiteral("Id=") + ids.at(2)}))
        << written.constData();
    // Nothing but the ids was written: the record that is not set up stays as it was.
    EXPECT_FALSE(written.contains("Enabled=")) << written.constData();

    ConsoleCore core;
    core.LoadIni();
    ASSERT_EQ(core.Devices().Count(), 3);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(core.Devices()[i]->Id, ids.at(i)) << i;
    EXPECT_EQ(testutil::readFile(IniFileName), written);
}

} // namespace
