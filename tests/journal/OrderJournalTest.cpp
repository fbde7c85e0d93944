/*
 * Tests for OrderJournal, the local SQLite file of orders, their prints and kiosk events. Each
 * test opens a journal on a temporary folder and writes through order handles. Writes are queued
 * and carried out apart from the caller, and flush(ms) waits until they are written. The test then
 * checks the file with raw SQL through journaltest::select or reads it back through JournalReader.
 * Failures reach a Reports collector through the journal's handler, and healthy() and queued()
 * show the writer's state while it retries. Together the tests cover the file's shape and modes,
 * its upgrade, the changes list kept for sharing, row numbering, recovery from bad files, full
 * disks and kills, writing at destruction, and pruning by age.
 */
#include "journal/OrderJournal.h"
#include "JournalSupport.h"
#include "TestUtil.h"
#include "journal/JournalReader.h"
#include "journal/JournalSchema.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

#include <sys/stat.h>

namespace {

using journaltest::now;
using journaltest::record;
using journaltest::Reports;
using journaltest::select;

// An empty query, which the reader answers with every row; the tests use it wherever no filter is
// meant.
JournalQuery everything() {
    return {};
}

// --- written at open, updated at the decision -------------------------------------

class DecisionTest : public ::testing::TestWithParam<JournalDecision> {};

// Runs once per decision, Open included, so the stored word and the reader's mapping back are
// checked for each value.
TEST_P(DecisionTest, RecordReadsBackWhole) {
    QTemporaryDir dir;
    OrderJournal journal(dir.path());
    const QString file = OrderJournal::fileName(dir.path());
    // Opened a minute ago, so the print, decision and event times derived from it below all lie in
    // the past.
    JournalRecord r = record(3, now().addSecs(-60));
    const OrderJournal::Handle handle = journal.orderOpened(r);
    // Flushed before any print or decision, so the check below sees the row exactly as orderOpened
    // alone left it.
    ASSERT_TRUE(journal.flush(10000));

    // The row is there before anyone decided, as open.
    auto rows = select(file, QStringLiteral("SELECT decision, decided, wait_s FROM orders"));
    // One row, still undecided: no decided time and no wait yet.
    ASSERT_EQ(rows.size(), 1);
    EXPECT_EQ(rows[0][0].toString(), QStringLiteral("open"));
    EXPECT_TRUE(rows[0][1].isNull());
    EXPECT_TRUE(rows[0][2].isNull());

    // A failed print with an outcome text, five seconds after opening; a successful one follows at
    // nine seconds.
    const JournalPrint failed{r.opened.addSecs(5), 3, QStringLiteral("192.168.0.40:9100"), false,
                              QStringLiteral("нет бумаги")};
    const JournalPrint printed{r.opened.addSecs(9), 0, QStringLiteral("Receipts"), true, {}};
    journal.orderPrinted(handle, failed);
    journal.orderPrinted(handle, printed);
    // 12345 ms after opening, matched by the wait of 12.345 s passed next, so time and wait can be
    // compared exactly.
    const QDateTime decided = r.opened.addMSecs(12345);
    // The handle from orderOpened ties the prints and the decision to the row written above.
    journal.orderDecided(handle, GetParam(), decided, 12.345);
    journal.kioskEvent({r.opened.addSecs(20), r.kiosk, JournalEventKind::Lost,
                        QStringLiteral("Соединение разорвано")});
    // One flush covers the two prints, the decision and the event queued since the last one.
    ASSERT_TRUE(journal.flush(10000));

    JournalReader reader(dir.path());
    const QList<JournalRecord> read = reader.orders(everything(), 10);
    ASSERT_EQ(read.size(), 1) << reader.lastError().toStdString();
    const JournalRecord& got = read[0];
    // The reader hands back the row's own number, and numbering starts above zero.
    EXPECT_GT(got.id, 0);
    EXPECT_EQ(got.console, r.console);
    EXPECT_EQ(got.kiosk, r.kiosk);
    EXPECT_EQ(got.address, r.address);
    EXPECT_EQ(got.opened, r.opened);
    EXPECT_DOUBLE_EQ(got.sum, r.sum);
    EXPECT_EQ(got.orderName, r.orderName);
    EXPECT_EQ(got.invoice, r.invoice);
    EXPECT_EQ(got.document, r.document);
    EXPECT_EQ(got.decision, GetParam());
    // Deciding as Open must read back as undecided: no valid decided time and a negative wait,
    // even though a time and 12.345 were passed.
    if (GetParam() == JournalDecision::Open) {
        EXPECT_FALSE(got.decided.isValid());
        EXPECT_LT(got.waitSeconds, 0);
    } else {
        EXPECT_EQ(got.decided, decided);
        EXPECT_DOUBLE_EQ(got.waitSeconds, 12.345);
    }
    // Only the print marked as printed counts, so two prints give a count of 1.
    EXPECT_EQ(got.printedCount, 1);
    ASSERT_EQ(got.prints.size(), 2);
    // Prints come back in the order they were written: the failed one first.
    for (int i = 0; i < 2; ++i) {
        const JournalPrint& want = i == 0 ? failed : printed;
        EXPECT_EQ(got.prints[i].at, want.at);
        EXPECT_EQ(got.prints[i].printerType, want.printerType);
        EXPECT_EQ(got.prints[i].connection, want.connection);
        EXPECT_EQ(got.prints[i].printed, want.printed);
        EXPECT_EQ(got.prints[i].outcome, want.outcome);
    }
    rows = select(file, QStringLiteral("SELECT at, kiosk, kind, text FROM events"));
    ASSERT_EQ(rows.size(), 1);
    // Event times are stored as milliseconds since the epoch, so the raw column is compared to
    // that number.
    EXPECT_EQ(rows[0][0].toLongLong(), r.opened.addSecs(20).toMSecsSinceEpoch());
    EXPECT_EQ(rows[0][1].toString(), r.kiosk);
    // The kind is stored as its word, not as a number.
    EXPECT_EQ(rows[0][2].toString(), QStringLiteral("lost"));
    EXPECT_EQ(rows[0][3].toString(), QStringLiteral("Соединение разорвано"));
}

// Each instance is named by journalDecisionWord of its value, so a failing case shows which stored
// word it was.
INSTANTIATE_TEST_SUITE_P(Decisions, DecisionTest,
                         ::testing::Values(JournalDecision::Confirmed, JournalDecision::Cancelled,
                                           JournalDecision::Returned, JournalDecision::Ended,
                                           JournalDecision::Closed, JournalDecision::Open),
                         [](const auto& p) { return journalDecisionWord(p.param).toStdString(); });

// Each event's text is set to its own kind word, so row i's kind and text must both equal the same
// string.
TEST(OrderJournal, EventKindsAreStoredAsTheirWords) {
    QTemporaryDir dir;
    OrderJournal journal(dir.path());
    const struct {
        JournalEventKind kind;
        const char* word;
    } cases[] = {{JournalEventKind::Connected, "connected"},
                 {JournalEventKind::Lost, "lost"},
                 {JournalEventKind::Refused, "refused"}};
    // Three events in a known order, read back by id to keep that order.
    for (const auto& c : cases)
        journal.kioskEvent({now(), QStringLiteral("Киоск 1"), c.kind, QString::fromUtf8(c.word)});
    ASSERT_TRUE(journal.flush(10000));
    const auto rows = select(OrderJournal::fileName(dir.path()),
                             QStringLiteral("SELECT kind, text FROM events ORDER BY id"));
    ASSERT_EQ(rows.size(), 3);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(rows[i][0].toString(), QString::fromUtf8(cases[i].word));
        EXPECT_EQ(rows[i][1].toString(), QString::fromUtf8(cases[i].word));
    }
}

// --- WAL: read while the journal writes ------------------------------------------

TEST(OrderJournal, AnotherConnectionReadsWhileTheJournalWrites) {
    // Ten orders opened one second apart into the past, flushed before the reader starts.
    QTemporaryDir dir;
    OrderJournal journal(dir.path());
    for (int n = 1; n <= 10; ++n)
        journal.orderOpened(record(n, now().addSecs(-n)));
    ASSERT_TRUE(journal.flush(10000));
    // WAL mode is stored in the file, so a separate connection sees it too.
    EXPECT_EQ(select(OrderJournal::fileName(dir.path()), QStringLiteral("PRAGMA journal_mode"))
                  .value(0)
                  .value(0)
                  .toString(),
              QStringLiteral("wal"));

    // The reader opens its own connection to the same folder.
    JournalReader reader(dir.path());
    int seen = 0;
    bool writtenMeanwhile = false;
    // The reader holds its read open over the whole walk; in WAL mode the journal's
    // commits go through meanwhile (a rollback journal would keep them waiting for the
    // reader), and the reader keeps seeing the state it began with.
    ASSERT_TRUE(reader.forEach(everything(), [&](const JournalRecord&) {
        // Only on the first row: five more orders are written and flushed while the walk is still
        // open.
        if (seen++ == 0) {
            for (int n = 11; n <= 15; ++n)
                journal.orderOpened(record(n, now()));
            // Four seconds is enough only if the commit is not held back by the open read.
            writtenMeanwhile = journal.flush(4000);
        }
    })) << reader.lastError().toStdString();
    // Recorded inside the callback and checked after it, so a failed flush does not cut the walk
    // short.
    EXPECT_TRUE(writtenMeanwhile);
    // The walk keeps the snapshot it began with: ten rows, not the fifteen now in the file.
    EXPECT_EQ(seen, 10);
    // A new read after the walk sees all fifteen.
    EXPECT_EQ(reader.orders(everything(), 100).size(), 15);
}

// --- the file is the owner's only ------------------------------------------------

class FileModeTest : public ::testing::TestWithParam<mode_t> {};

// Run under umask 0 and 022; both must still give 0600, so the modes must not depend on the
// process umask.
TEST_P(FileModeTest, FileAndItsWalAre0600) {
    QTemporaryDir dir;
    // The previous umask is kept and restored after the journal is gone.
    const mode_t old = ::umask(GetParam());
    {
        OrderJournal journal(dir.path());
        journal.orderOpened(record(1, now()));
        ASSERT_TRUE(journal.flush(10000));
        // The main file and its WAL and shared-memory companions, which exist while the journal is
        // open.
        for (const char* suffix : {"", "-wal", "-shm"}) {
            struct stat st {};
            const QString name = OrderJournal::fileName(dir.path()) + QLatin1String(suffix);
            ASSERT_EQ(::stat(QFile::encodeName(name).constData(), &st), 0) << suffix;
            // Masking with 07777 keeps setuid, setgid and sticky bits too, so any bit beyond owner
            // read and write fails the check.
            EXPECT_EQ(st.st_mode & 07777, mode_t(0600)) << suffix;
        }
    }
    ::umask(old);
}

// 0 would leave created files open to everyone; 022 is a common default.
INSTANTIATE_TEST_SUITE_P(Umasks, FileModeTest, ::testing::Values(mode_t(0), mode_t(022)));

// --- schema versions -------------------------------------------------------------

QStringList schemaOf(const QString& file) {
    // Each schema object as "type name sql", sorted by name, so two files compare equal only if
    // their objects and their exact CREATE text match.
    QStringList shape;
    for (const QVariantList& row :
         select(file, QStringLiteral("SELECT type, name, sql FROM sqlite_master ORDER BY name")))
        shape << row[0].toString() + QLatin1Char(' ') + row[1].toString() + QLatin1Char(' ') +
                     row[2].toString();
    return shape;
}

// A file built by hand in the version 1 shape must be brought to the current version without
// losing its rows.
TEST(OrderJournal, AVersion1FileOpensInTheCurrentVersionWithItsRows) {
    QTemporaryDir dir;
    QTemporaryDir fresh;
    // The old file sits where the journal expects its own file, so the journal opens it rather
    // than making a new one.
    const QString file = OrderJournal::fileName(dir.path());
    // A day back in milliseconds, the unit the orders table stores.
    const qint64 opened = now().addDays(-1).toMSecsSinceEpoch();
    // The old schema, user_version 1, order 7 decided with one print, order 8 still open, and one
    // kiosk event.
    QStringList script = JournalSchema::version1();
    script << QStringLiteral("PRAGMA user_version = 1")
           << QStringLiteral("INSERT INTO orders (id, kiosk, address, opened, sum, order_name,"
                             " invoice, document, decision, decided, wait_s) VALUES"
                             " (7, 'Киоск 2', '10.0.0.2:5000', %1, 730, 'Б-7', 'счёт', '<o/>',"
                             " 'confirmed', %2, 8.5),"
                             " (8, 'Киоск 3', '10.0.0.3:5000', %3, 15, '', '', '', 'open',"
                             " NULL, NULL)")
                  .arg(opened)
                  .arg(opened + 8500)
                  .arg(opened + 60000)
           << QStringLiteral("INSERT INTO prints (order_id, at, printer_type, connection,"
                             " printed, outcome) VALUES (7, %1, 3, 'COM1', 1, '')")
                  .arg(opened + 9000)
           << QStringLiteral("INSERT INTO events (at, kiosk, kind, text) VALUES"
                             " (%1, 'Киоск 2', 'connected', '')")
                  .arg(opened);
    // Written directly, without OrderJournal, so the file is exactly what the old script makes.
    journaltest::execute(file, script);
    // Confirms the starting version before the journal touches the file.
    ASSERT_EQ(select(file, QStringLiteral("PRAGMA user_version")).value(0).value(0).toInt(), 1);

    {
        // Opening the old file brings it forward; one new order with a console name is then
        // written into it.
        OrderJournal journal(dir.path());
        JournalRecord r = record(4, now());
        r.console = QStringLiteral("Касса 2");
        journal.orderOpened(r);
        ASSERT_TRUE(journal.flush(10000));
        // An empty journal in another folder gives a newly made file to compare shapes against.
        OrderJournal made(fresh.path());
        ASSERT_TRUE(made.flush(10000));
    }
    EXPECT_EQ(select(file, QStringLiteral("PRAGMA user_version")).value(0).value(0).toInt(),
              JournalSchema::kCurrentVersion);
    // Brought forward, the old file has the shape of a file made new, and the lists
    // read it by the index on opened.
    EXPECT_EQ(schemaOf(file), schemaOf(OrderJournal::fileName(fresh.path())));
    // The index on opened that the lists read by must exist after the upgrade.
    EXPECT_EQ(select(file, QStringLiteral("SELECT COUNT(*) FROM sqlite_master WHERE type ="
                                          " 'index' AND name = 'orders_opened'"))
                  .value(0)
                  .value(0)
                  .toInt(),
              1);

    JournalReader reader(dir.path());
    // Rows come back newest opened first: the new order at now, then order 8 at +60 s, then order
    // 7.
    const QList<JournalRecord> rows = reader.orders(everything(), 10);
    ASSERT_EQ(rows.size(), 3) << reader.lastError().toStdString();
    EXPECT_EQ(rows[0].console, QStringLiteral("Касса 2"));
    EXPECT_EQ(rows[1].id, 8);
    // Rows from before the upgrade have an empty console.
    EXPECT_EQ(rows[1].console, QString());
    EXPECT_EQ(rows[1].decision, JournalDecision::Open);
    EXPECT_EQ(rows[2].id, 7);
    EXPECT_EQ(rows[2].kiosk, QStringLiteral("Киоск 2"));
    EXPECT_EQ(rows[2].orderName, QStringLiteral("Б-7"));
    EXPECT_DOUBLE_EQ(rows[2].sum, 730);
    EXPECT_EQ(rows[2].decision, JournalDecision::Confirmed);
    EXPECT_DOUBLE_EQ(rows[2].waitSeconds, 8.5);
    // The upgraded order 7 keeps its one successful print.
    EXPECT_EQ(rows[2].printedCount, 1);
    EXPECT_EQ(select(file, QStringLiteral("SELECT COUNT(*) FROM events")).value(0).value(0), 1);
    // The rows the old file had are named for sharing before the one written since.
    QStringList changes;
    // Old rows are named in table order, orders then prints then events, before the new order,
    // which took id 9, the next after the highest old id.
    for (const QVariantList& row :
         select(file, QStringLiteral("SELECT tbl, row_id FROM changes ORDER BY seq")))
        changes << row[0].toString() + QLatin1Char(' ') + row[1].toString();
    EXPECT_EQ(changes, (QStringList{QStringLiteral("orders 7"), QStringLiteral("orders 8"),
                                    QStringLiteral("prints 1"), QStringLiteral("events 1"),
                                    QStringLiteral("orders 9")}));
}

// Every insert and every later update appends one row to changes, naming the table and row id.
TEST(OrderJournal, EveryWriteAndChangeIsNamedInChangesInTheOrderOfWriting) {
    QTemporaryDir dir;
    {
        OrderJournal journal(dir.path());
        const OrderJournal::Handle a = journal.orderOpened(record(1, now()));
        const OrderJournal::Handle b = journal.orderOpened(record(2, now()));
        journal.kioskEvent({now(), QStringLiteral("Киоск 1"), JournalEventKind::Connected, {}});
        journal.orderDecided(b, JournalDecision::Confirmed, now(), 3);
        journal.orderPrinted(b, {now(), 1, QStringLiteral("COM1"), true, {}});
        journal.orderDecided(a, JournalDecision::Cancelled, now(), 5);
        ASSERT_TRUE(journal.flush(10000));
    }
    const QString file = OrderJournal::fileName(dir.path());
    // Prefixed with a space, so "orders" + idOf(...) gives the same "table id" text the changes
    // loop builds.
    const auto idOf = [&](const char* sql) {
        return QStringLiteral(" ") +
               select(file, QString::fromLatin1(sql)).value(0).value(0).toString();
    };
    // Order a was opened first and got the lower id.
    const QString a = QStringLiteral("orders") + idOf("SELECT MIN(id) FROM orders");
    const QString b = QStringLiteral("orders") + idOf("SELECT MAX(id) FROM orders");
    const QString event = QStringLiteral("events") + idOf("SELECT id FROM events");
    const QString print = QStringLiteral("prints") + idOf("SELECT id FROM prints");
    QStringList changes;
    for (const QVariantList& row :
         select(file, QStringLiteral("SELECT tbl, row_id FROM changes ORDER BY seq")))
        changes << row[0].toString() + QLatin1Char(' ') + row[1].toString();
    // b appears again for its decision and a at the end for its cancellation, in the order the
    // calls were made.
    EXPECT_EQ(changes, (QStringList{a, b, event, b, print, a}));
}

// Row numbers are never given twice: not after the rows are pruned, and not by a new file
// that follows one put aside (a shared journal knows the console's rows by them).
TEST(OrderJournal, RowNumbersAreNeverGivenAgain) {
    // Ids are gathered over all three tables, so the checks below span orders, prints and events
    // together.
    QTemporaryDir dir;
    const QString file = OrderJournal::fileName(dir.path());
    const auto ids = [&] {
        QList<qint64> out;
        for (const char* table : {"orders", "prints", "events"})
            for (const QVariantList& row :
                 select(file, QStringLiteral("SELECT id FROM %1").arg(QString::fromLatin1(table))))
                out << row.value(0).toLongLong();
        return out;
    };
    // Opens a journal with the given keep days and writes three orders, each with one print and
    // one event: nine rows in all.
    const auto writeSome = [&](int days) {
        // The first option is the number of days to keep; the journal is closed when the helper
        // returns.
        OrderJournal journal(dir.path(), {days, 50});
        for (int n = 1; n <= 3; ++n) {
            const OrderJournal::Handle h = journal.orderOpened(record(n, now()));
            journal.orderPrinted(h, {now(), 1, QStringLiteral("COM1"), true, {}});
            journal.kioskEvent({now(), QStringLiteral("Киоск 1"), JournalEventKind::Lost, {}});
        }
        EXPECT_TRUE(journal.flush(10000));
    };
    // A 400-day keep prunes nothing on this run.
    writeSome(400);
    QList<qint64> seen = ids();
    // Nine ids: three orders, three prints, three events.
    ASSERT_EQ(seen.size(), 9);

    // Everything pruned: an old journal's rows, kept one day, at a start a year later.
    journaltest::execute(file, {QStringLiteral("UPDATE orders SET opened = opened - 31536000000"),
                                QStringLiteral("UPDATE events SET at = at - 31536000000")});
    // With a one-day keep, the rows moved a year back are pruned at open, yet the new rows must
    // still get numbers never used before.
    writeSome(1);
    QList<qint64> fresh = ids();
    ASSERT_EQ(fresh.size(), 9);
    // None of the new ids may repeat any id seen before, even though the rows that held them are
    // gone.
    for (qint64 id : fresh)
        EXPECT_FALSE(seen.contains(id)) << id;
    // The seen set now holds both runs, so the last check is against all of them.
    seen << fresh;

    // The file goes bad and a new one begins.
    for (const char* suffix : {"-wal", "-shm"})
        QFile::remove(file + QLatin1String(suffix));
    // The WAL and shm files were removed first, so nothing of the old database can be recovered
    // from them.
    testutil::writeFile(file, QByteArray("not a journal").repeated(300));
    // The journal finds a bad file and begins a new one; the new numbers must still follow every
    // earlier one.
    writeSome(400);
    fresh = ids();
    ASSERT_EQ(fresh.size(), 9);
    // Every new id must lie above the largest seen in any table, not merely be unused.
    for (qint64 id : fresh)
        EXPECT_GT(id, *std::max_element(seen.begin(), seen.end()));
}

// A file with a version above the one this code knows must not be opened, upgraded or replaced.
TEST(OrderJournal, AFileOfANewerProgramIsLeftAloneAndReported) {
    QTemporaryDir dir;
    const QString file = OrderJournal::fileName(dir.path());
    journaltest::execute(file, JournalSchema::version1()
                                   << QStringLiteral("PRAGMA user_version = 99"));
    Reports reports;
    // Reports collects what the journal tells the operator.
    OrderJournal journal(dir.path(), {400, 50}, reports.handler());
    journal.orderOpened(record(1, now()));
    // The report arrives through the event loop, which waitUntil turns.
    ASSERT_TRUE(testutil::waitUntil([&] { return !reports.texts.isEmpty(); }, 10000));
    EXPECT_TRUE(reports.texts[0].contains(QStringLiteral("более новой версией")))
        << reports.texts[0].toStdString();
    // The file keeps its version: the journal did not write into it.
    EXPECT_EQ(select(file, QStringLiteral("PRAGMA user_version")).value(0).value(0).toInt(), 99);
    // The opened order stays queued, neither written nor dropped.
    EXPECT_EQ(journal.queued(), 1u);
}

// --- a bad file at start ----------------------------------------------------------

struct CorruptCase {
    // Names the test instance.
    const char* name;
    // The bytes written where the journal expects its file.
    QByteArray bytes;
};

// One instance per kind of bad file.
class CorruptTest : public ::testing::TestWithParam<CorruptCase> {};

// A bad file found at start is put aside unchanged and a new journal takes its place.
TEST_P(CorruptTest, IsPutAsideAndANewJournalBegins) {
    QTemporaryDir dir;
    const QString file = OrderJournal::fileName(dir.path());
    // The bad bytes are in place before the journal opens.
    testutil::writeFile(file, GetParam().bytes);
    Reports reports;
    {
        OrderJournal journal(dir.path(), {}, reports.handler());
        journal.orderOpened(record(1, now()));
        // Flush succeeds despite the bad start, so writes went to the new file.
        ASSERT_TRUE(journal.flush(10000));
        journal.orderOpened(record(2, now()));
        // A second flush shows the new file stays usable after the switch.
        ASSERT_TRUE(journal.flush(10000));
        ASSERT_TRUE(testutil::waitUntil([&] { return !reports.texts.isEmpty(); }, 10000));
        // Extra time to deliver any second report before the count is checked.
        testutil::pump(200);
    }
    // Exactly one report for the whole switch, not one per write.
    ASSERT_EQ(reports.texts.size(), 1) << reports.texts.join(QLatin1Char('|')).toStdString();
    EXPECT_TRUE(reports.texts[0].contains(QStringLiteral("повреждён")));

    // The put-aside file keeps the journal's name with a corrupt- suffix.
    const QStringList aside =
        QDir(dir.path())
            .entryList({QStringLiteral("journal.sqlite.corrupt-*")}, QDir::Files, QDir::Name);
    ASSERT_EQ(aside.size(), 1) << aside.join(QLatin1Char(' ')).toStdString();
    // The suffix must be eight digits, a dash and six digits, and nothing more.
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^journal\\.sqlite\\.corrupt-\\d{8}-\\d{6}$"))
                    .match(aside[0])
                    .hasMatch())
        << aside[0].toStdString();
    // The report names the put-aside file, so the operator can find it.
    EXPECT_TRUE(reports.texts[0].contains(aside[0]));
    // The put-aside file is the bad file byte for byte.
    EXPECT_EQ(testutil::readFile(dir.filePath(aside[0])), GetParam().bytes);

    // Both orders are in the new file, which passes SQLite's quick_check.
    JournalReader reader(dir.path());
    EXPECT_EQ(reader.orders(everything(), 10).size(), 2) << reader.lastError().toStdString();
    EXPECT_EQ(select(file, QStringLiteral("PRAGMA quick_check")).value(0).value(0).toString(),
              QStringLiteral("ok"));
}

// Bytes computed from the index and seed, so each case is the same on every run and the put-aside
// copy can be compared exactly.
QByteArray garbage(int size, char seed) {
    QByteArray bytes(size, '\0');
    for (int i = 0; i < size; ++i)
        bytes[i] = char((i * 131 + seed * 7) ^ (i >> 3));
    return bytes;
}

QByteArray headerThenGarbage() {
    // SQLite's own first 16 bytes, then pages of nonsense: passes a look at the magic,
    // only SQLite can tell it is no database.
    return QByteArray("SQLite format 3\0", 16) + garbage(8192, 5);
}

// Random-looking bytes, a valid SQLite header over bad pages, and plain text.
INSTANTIATE_TEST_SUITE_P(Files, CorruptTest,
                         ::testing::Values(CorruptCase{"Garbage", garbage(4096, 1)},
                                           CorruptCase{"SqliteHeaderThenGarbage",
                                                       headerThenGarbage()},
                                           CorruptCase{"Text", QByteArray("not a journal\n")}),
                         [](const auto& p) { return std::string(p.param.name); });

// An order window opened before the file went bad is decided after a new file began:
// the new file takes the undecided order with its prints, so the decision has a row to
// land on; an order decided before stays with the old file only.
TEST(OrderJournal, ANewFileTakesTheUndecidedOrdersAndTheirDecisionsLandThere) {
    // The handler catches the report that beginNewFile leads to.
    QTemporaryDir dir;
    Reports reports;
    OrderJournal journal(dir.path(), {}, reports.handler());
    // The order left waiting, opened 30 seconds ago.
    const JournalRecord waiting = record(1, now().addSecs(-30));
    // The order decided before the switch, opened 20 seconds ago.
    const JournalRecord done = record(2, now().addSecs(-20));
    const OrderJournal::Handle open = journal.orderOpened(waiting);
    const OrderJournal::Handle decided = journal.orderOpened(done);
    const JournalPrint failed{waiting.opened.addSecs(5), 3, QStringLiteral("COM1"), false,
                              QStringLiteral("нет бумаги")};
    // A failed print that must follow the waiting order into the new file.
    journal.orderPrinted(open, failed);
    // This order is decided before the switch, so it stays in the old file.
    journal.orderDecided(decided, JournalDecision::Confirmed, now(), 10);
    ASSERT_TRUE(journal.flush(10000));
    // The waiting order's id, taken before the switch to check that it is kept.
    const QList<QVariantList> before =
        select(OrderJournal::fileName(dir.path()),
               QStringLiteral("SELECT id FROM orders WHERE kiosk = '%1'").arg(waiting.kiosk));
    ASSERT_EQ(before.size(), 1);

    // The current file is put aside as one found bad would be, and a new one begins.
    journal.beginNewFile();
    const QDateTime at = now();
    // The old handle still works: the decision and a new print land on the carried-over row.
    journal.orderDecided(open, JournalDecision::Cancelled, at, 30);
    journal.orderPrinted(open, {at, 3, QStringLiteral("COM1"), true, {}});
    ASSERT_TRUE(journal.flush(10000));
    // The switch is reported.
    ASSERT_TRUE(testutil::waitUntil([&] { return !reports.texts.isEmpty(); }, 10000));
    // Exactly one file was put aside.
    EXPECT_EQ(QDir(dir.path())
                  .entryList({QStringLiteral("journal.sqlite.corrupt-*")}, QDir::Files)
                  .size(),
              1);

    JournalReader reader(dir.path());
    const QList<JournalRecord> rows = reader.orders(everything(), 10);
    // One row only: the order decided before the switch was not carried over.
    ASSERT_EQ(rows.size(), 1) << reader.lastError().toStdString();
    // The row keeps its number: a shared journal knows the order by it.
    EXPECT_EQ(rows[0].id, before[0][0].toLongLong());
    EXPECT_EQ(rows[0].kiosk, waiting.kiosk);
    EXPECT_EQ(rows[0].opened, waiting.opened);
    EXPECT_EQ(rows[0].document, waiting.document);
    EXPECT_EQ(rows[0].decision, JournalDecision::Cancelled);
    EXPECT_EQ(rows[0].decided, at);
    EXPECT_DOUBLE_EQ(rows[0].waitSeconds, 30);
    // Two prints: the carried-over failed one first, then the one written after the switch.
    ASSERT_EQ(rows[0].prints.size(), 2);
    EXPECT_EQ(rows[0].prints[0].outcome, failed.outcome);
    EXPECT_TRUE(rows[0].prints[1].printed);
}

// --- a full disk ------------------------------------------------------------------

TEST(OrderJournal, AFullDiskIsReportedOnceAndTheQueuedRowsArriveOnceThereIsRoom) {
    // A full disk must hold writes in the queue and write them once room returns.
    QTemporaryDir dir;
    const QString mountPoint = dir.filePath(QStringLiteral("small"));
    ASSERT_TRUE(QDir().mkpath(mountPoint));
    // A small tmpfs, so the disk can be filled quickly; mounting needs root.
    journaltest::Tmpfs tmpfs(mountPoint, QStringLiteral("1m"));
    if (!tmpfs.mounted())
        GTEST_SKIP() << "cannot mount a tmpfs here (needs root): " << tmpfs.error().toStdString();

    Reports reports;
    OrderJournal journal(mountPoint, {400, 50}, reports.handler());
    // The empty journal file is made before the disk is filled.
    ASSERT_TRUE(journal.flush(10000));
    const QString filler = mountPoint + QStringLiteral("/filler");
    // fillUp writes until the disk is full and returns how much it wrote.
    ASSERT_GT(journaltest::fillUp(filler), 0);

    QList<JournalRecord> sent;
    for (int n = 1; n <= 5; ++n) {
        JournalRecord r = record(n, now().addSecs(n));
        // A 50000-character document per order, so each write needs pages the full disk cannot
        // give.
        r.document = QString(50000, QLatin1Char('a' + n));
        const OrderJournal::Handle handle = journal.orderOpened(r);
        // Each order queues two writes, the open and the decision.
        journal.orderDecided(handle, JournalDecision::Confirmed, r.opened.addSecs(3), 3);
        r.decision = JournalDecision::Confirmed;
        // The decision is set on the copy kept for comparison.
        sent << r;
    }
    // The report arrives through the event loop.
    ASSERT_TRUE(testutil::waitUntil([&] { return !reports.texts.isEmpty(); }, 10000));
    EXPECT_TRUE(reports.texts[0].contains(QStringLiteral("нет места")))
        << reports.texts[0].toStdString();
    // Several retries fail meanwhile; the operator hears of it once.
    testutil::pump(500);
    // The journal stays unhealthy while the disk is full.
    EXPECT_FALSE(journal.healthy());
    // Ten writes, five opens and five decisions, are all still queued: nothing dropped.
    EXPECT_EQ(journal.queued(), 10u);
    // One report despite several failed retries.
    EXPECT_EQ(reports.texts.size(), 1);

    // Removing the filler frees space; the next retry must succeed.
    ASSERT_TRUE(QFile::remove(filler));
    ASSERT_TRUE(journal.flush(20000));
    EXPECT_TRUE(journal.healthy());
    // Recovery adds no report.
    EXPECT_EQ(reports.texts.size(), 1);

    JournalReader reader(mountPoint);
    // Newest first: the orders were opened at now+1 to now+5 s, so got[i] matches sent[4 - i].
    const QList<JournalRecord> got = reader.orders(everything(), 10);
    ASSERT_EQ(got.size(), 5) << reader.lastError().toStdString();
    for (int i = 0; i < 5; ++i) {
        const JournalRecord& want = sent[4 - i];
        EXPECT_EQ(got[i].orderName, want.orderName);
        EXPECT_EQ(got[i].document, want.document);
        EXPECT_EQ(got[i].decision, JournalDecision::Confirmed);
    }
}

// --- killed in the middle of a burst ----------------------------------------------

class KilledTest : public ::testing::TestWithParam<int> {};

// A separate process writes orders and prints "written N" for each; killed hard, every N it
// printed must be in the file.
TEST_P(KilledTest, EveryOrderReportedWrittenIsInTheFileAfterKill9) {
    QTemporaryDir dir;
    QProcess child;
    child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    // The child takes the folder and a count of 100.
    child.start(testutil::binaryPath(QStringLiteral("tests/journal/journal-burst")),
                {dir.path(), QStringLiteral("100")});
    ASSERT_TRUE(child.waitForStarted(10000)) << child.errorString().toStdString();
    QByteArray out;
    // Counts the "written " lines read so far.
    const auto written = [&] { return out.count("written "); };
    // Reads until enough lines arrive, or stops if the child exits first.
    while (written() < GetParam() && child.state() == QProcess::Running) {
        child.waitForReadyRead(1000);
        out += child.readAllStandardOutput();
    }
    // The child reached the kill point before it was killed.
    ASSERT_GE(written(), GetParam()) << out.toStdString();
    child.kill(); // SIGKILL: no destructor, no last write
    ASSERT_TRUE(child.waitForFinished(10000));
    // Output still in the pipe at the kill is read too, so every line the child wrote is checked.
    out += child.readAllStandardOutput();
    // A crash exit confirms the kill landed while the child was still running.
    EXPECT_EQ(child.exitStatus(), QProcess::CrashExit) << "finished before it was killed";

    QList<int> reported;
    for (const QByteArray& line : out.split('\n'))
        if (line.startsWith("written "))
            reported << line.mid(8).toInt();
    // At least as many orders reported as the point killed at.
    ASSERT_GE(reported.size(), GetParam());

    const QString file = OrderJournal::fileName(dir.path());
    // The file is sound after the kill.
    EXPECT_EQ(select(file, QStringLiteral("PRAGMA quick_check")).value(0).value(0).toString(),
              QStringLiteral("ok"));
    Reports reports;
    {
        // Reopening the file raises no report and puts nothing aside, so the file after a kill is
        // not taken for bad.
        OrderJournal journal(dir.path(), {}, reports.handler());
        ASSERT_TRUE(journal.flush(10000));
        testutil::pump(100);
    }
    EXPECT_TRUE(reports.texts.isEmpty()) << reports.texts.join(QLatin1Char('|')).toStdString();
    EXPECT_TRUE(QDir(dir.path()).entryList({QStringLiteral("*.corrupt-*")}).isEmpty());

    // Order name mapped to its decision and its print count.
    QHash<QString, QVariantList> rows;
    for (const QVariantList& row :
         select(file, QStringLiteral("SELECT o.order_name, o.decision, (SELECT COUNT(*) FROM"
                                     " prints p WHERE p.order_id = o.id) FROM orders o")))
        rows.insert(row[0].toString(), row);
    // Every order reported written is there, confirmed, with exactly one print.
    for (int n : reported) {
        const QString name = QStringLiteral("burst-%1").arg(n);
        ASSERT_TRUE(rows.contains(name)) << name.toStdString();
        EXPECT_EQ(rows[name][1].toString(), QStringLiteral("confirmed")) << n;
        EXPECT_EQ(rows[name][2].toInt(), 1) << n;
    }
}

// Killed after 1, 30 and 70 orders were reported written.
INSTANTIATE_TEST_SUITE_P(KillPoints, KilledTest, ::testing::Values(1, 30, 70));

// --- the journal's end ----------------------------------------------------------------

// What the console queued in its last moments is in the file once the journal is gone,
// more than one batch of it, whether or not the journal had written anything before.
TEST(OrderJournal, WhatIsQueuedAtItsEndIsWrittenBeforeItGoes) {
    // Whether the journal had already written once before the burst is queued.
    const struct {
        const char* name;
        bool writtenBefore;
    } cases[] = {{"queued at once", false}, {"queued after a first write", true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir dir;
        const QString file = OrderJournal::fileName(dir.path());
        {
            // Destroyed at the end of this scope with 600 writes queued: 300 opens and 300
            // decisions.
            OrderJournal journal(dir.path());
            if (c.writtenBefore) {
                // A flush first makes the burst follow an earlier write.
                ASSERT_TRUE(journal.flush(10000));
            }
            // Each order is opened and at once decided, with nothing flushed in between.
            for (int n = 0; n < 300; ++n) {
                const auto handle = journal.orderOpened(record(n, now()));
                journal.orderDecided(handle, JournalDecision::Confirmed, now(), 1);
            }
        }
        // All 300 are confirmed, so destruction wrote the whole queue, not just one batch.
        EXPECT_EQ(select(file, QStringLiteral("SELECT COUNT(*) FROM orders"
                                              " WHERE decision = 'confirmed'"))
                      .value(0)
                      .value(0)
                      .toInt(),
                  300);
    }
}

// A failure is told on the thread that made the journal, through its event loop; one
// still on its way when the journal goes is never told: its handler may belong to a
// window that went with it.
TEST(OrderJournal, AFailureIsToldWhileTheJournalLivesAndNeverAfter) {
    // The folder that cannot be made is derived from this directory.
    QTemporaryDir dir;
    // A folder that cannot be made: a file stands where its parent should be.
    testutil::writeFile(dir.filePath("file"), "not a folder");
    // The parent "file" is a regular file, so making this folder must fail.
    const QString folder = dir.filePath("file/journal");
    const struct {
        const char* name;
        bool keep;
    } cases[] = {{"journal kept", true}, {"journal gone", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Reports reports;
        // Made fresh in each case, so each case has its own journal and reports.
        auto journal =
            std::make_unique<OrderJournal>(folder, JournalOptions{400, 60000}, reports.handler());
        // Waited for without the event loop, which would hand the report over.
        for (QDeadlineTimer deadline(10000); journal->healthy() && !deadline.hasExpired();)
            QThread::msleep(5);
        // The failure is seen without the event loop turning, though not yet told.
        ASSERT_FALSE(journal->healthy());
        if (c.keep) {
            // waitUntil turns the event loop, which hands over the report.
            ASSERT_TRUE(testutil::waitUntil([&] { return !reports.texts.isEmpty(); }, 10000));
            // The report starts with the reason it could not write: no folder.
            EXPECT_TRUE(reports.texts[0].startsWith(
                QStringLiteral("Журнал заказов не записывается (нет папки")))
                << reports.texts[0].toStdString();
        } else {
            // The journal goes before the event loop turns.
            journal.reset();
            // Gives a report still on its way the chance to arrive; none must.
            testutil::pump(200);
            EXPECT_TRUE(reports.texts.isEmpty()) << reports.texts[0].toStdString();
        }
    }
}

// --- keeping keepDays days ----------------------------------------------------------

struct AgeCase {
    // How many days before now the rows are dated.
    int ageDays;
    // Whether a 400-day journal keeps them.
    bool kept;
};

// One instance per age.
class PruneTest : public ::testing::TestWithParam<AgeCase> {};

// Tests both pruning at open and pruning on request for the same row age.
TEST_P(PruneTest, RowsOlderThanKeepDaysGoAtOpenAndWhenAsked) {
    // Dated ageDays before now, used for the order, its print and its event alike.
    const QDateTime opened = now().addDays(-GetParam().ageDays);
    // One row per table when kept, none when pruned.
    const qsizetype expected = GetParam().kept ? 1 : 0;
    const auto count = [](const QString& file, const char* table) {
        return select(file, QStringLiteral("SELECT COUNT(*) FROM %1").arg(QLatin1String(table)))
            .value(0)
            .value(0)
            .toInt();
    };

    // At open: written by a journal that keeps longer, opened by one that keeps 400 days.
    QTemporaryDir atOpen;
    const QString file = OrderJournal::fileName(atOpen.path());
    {
        // Keeps 100000 days, so the old rows survive being written.
        OrderJournal journal(atOpen.path(), {100000, 2000});
        const auto handle = journal.orderOpened(record(1, opened));
        journal.orderPrinted(handle, {opened, 3, QStringLiteral("COM1"), true, {}});
        journal.kioskEvent({opened, QStringLiteral("Киоск 1"), JournalEventKind::Refused, {}});
        ASSERT_TRUE(journal.flush(10000));
        // The order is in the file before the second journal opens.
        ASSERT_EQ(count(file, "orders"), 1);
    }
    {
        // Default options keep 400 days; opening prunes, and the flush waits for it.
        OrderJournal journal(atOpen.path());
        ASSERT_TRUE(journal.flush(10000));
    }
    // The order, its print and its event, dated the same, go or stay together.
    EXPECT_EQ(count(file, "orders"), expected);
    EXPECT_EQ(count(file, "prints"), expected);
    EXPECT_EQ(count(file, "events"), expected);

    // When asked: the console runs for days, so rows age while it is open.
    QTemporaryDir asked;
    const QString askedFile = OrderJournal::fileName(asked.path());
    // A journal with default options, kept open while rows are written into it.
    OrderJournal journal(asked.path());
    // Flushed first, so its open-time prune is done before the old rows arrive.
    ASSERT_TRUE(journal.flush(10000));
    journal.orderOpened(record(1, opened));
    journal.kioskEvent({opened, QStringLiteral("Киоск 1"), JournalEventKind::Refused, {}});
    ASSERT_TRUE(journal.flush(10000));
    // The old row is written and still there before prune is asked for.
    ASSERT_EQ(count(askedFile, "orders"), 1);
    // The prune is queued like any write; the flush waits for it.
    journal.prune();
    ASSERT_TRUE(journal.flush(10000));
    EXPECT_EQ(count(askedFile, "orders"), expected);
    EXPECT_EQ(count(askedFile, "events"), expected);
}

// 399 and 401 days lie either side of the 400-day keep; 0 and 900 are far from it.
INSTANTIATE_TEST_SUITE_P(Ages, PruneTest,
                         ::testing::Values(AgeCase{0, true}, AgeCase{399, true},
                                           AgeCase{401, false}, AgeCase{900, false}));

} // namespace
