/*
 * Checks how the order journal is exported and totalled. A fixture writes known orders through
 * OrderJournal into a temporary folder while a chosen time zone is in force, then flushes them.
 * JournalReader reads them back, and JournalCsv turns them into an order CSV, single fields and
 * lines, and a summary CSV. The reader's totals give figures per kiosk and overall, split by
 * decision, with availability worked out from kiosk connection events and from the console's start
 * and stop events. The last test shows that a reprint joins the existing row with the same id.
 */
#include "journal/JournalCsv.h"
#include "JournalSupport.h"
#include "TestUtil.h"
#include "journal/JournalReader.h"
#include "journal/OrderJournal.h"

#include <QBuffer>
#include <QTemporaryDir>
#include <QTimeZone>

#include <algorithm>

#include <gtest/gtest.h>

namespace {

// A known journal in a zone with summer time: four orders of two kiosks, one of them
// decided across the spring change of clocks, one still open, names that need quoting.
class KnownJournal : public ::testing::Test {
protected:
    void SetUp() override {
        // Far longer than the rows' age: the test must not change when the year turns.
        OrderJournal journal(m_dir.path(), {1000000, 2000});
        // These times are local to Europe/Berlin, because m_zone, as a member, is set before SetUp
        // runs.
        const auto at = [](int month, int day, int h, int m, int s) {
            return QDateTime(QDate(2026, month, day), QTime(h, m, s));
        };
        struct Row {
            QString kiosk;
            QDateTime opened;
            QString name;
            double sum;
            JournalDecision decision;
            double wait;
            QList<bool> prints;
        };
        // The second row opens at 01:59:50 on 29 March, just before Berlin's clocks jump from
        // 02:00 to 03:00. Its decision 15 s later therefore reads 03:00:05+02:00. Its sum of
        // 99.999 prints as 100.00, and 0.1 + 0.2 prints as 0.30. The -1 wait of the open row is
        // never used.
        const Row rows[] = {
            {QStringLiteral("Киоск 1"),
             at(1, 15, 10, 0, 0),
             QStringLiteral("A-1"),
             250,
             JournalDecision::Confirmed,
             12.5,
             {false, true}},
            {QStringLiteral("Киоск 2"),
             at(3, 29, 1, 59, 50),
             QString(),
             99.999,
             JournalDecision::Returned,
             15,
             {}},
            {QStringLiteral("Киоск 2"),
             at(7, 1, 12, 30, 0),
             QStringLiteral("Заказ \"Большой\", 2"),
             1234.5,
             JournalDecision::Cancelled,
             30.25,
             {}},
            {QStringLiteral("Киоск 1"),
             at(7, 2, 8, 0, 0),
             QStringLiteral("строка\nвторая"),
             0.1 + 0.2,
             JournalDecision::Open,
             -1,
             {true, true}},
        };
        for (const Row& row : rows) {
            JournalRecord r = journaltest::record(1, row.opened);
            r.kiosk = row.kiosk;
            r.orderName = row.name;
            r.sum = row.sum;
            const auto handle = journal.orderOpened(r);
            // Each print happens one second after opening, and failed prints carry an error text.
            // The CSV counts only successful prints, so {false, true} gives 1 and {true, true}
            // gives 2.
            for (bool printed : row.prints)
                journal.orderPrinted(handle,
                                     {row.opened.addSecs(1), 3, QStringLiteral("COM1"), printed,
                                      printed ? QString() : QStringLiteral("нет бумаги")});
            // The decision time is the opening time plus the wait, so the decided column and
            // wait_s agree. Open rows get no decision at all.
            if (row.decision != JournalDecision::Open)
                journal.orderDecided(handle, row.decision,
                                     row.opened.addMSecs(qint64(row.wait * 1000)), row.wait);
        }
        ASSERT_TRUE(journal.flush(10000));
    }

    testutil::ScopedTimeZone m_zone{"Europe/Berlin"};
    QTemporaryDir m_dir;
};

TEST_F(KnownJournal, CsvByteForByte) {
    JournalReader reader(m_dir.path());
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    // An empty query means every row, newest first. Offsets are +01:00 in winter and +02:00 in
    // summer, and a name containing a newline is quoted with the newline kept.
    ASSERT_TRUE(JournalCsv::write(reader, {}, buffer)) << reader.lastError().toStdString();
    const QByteArray expected =
        "opened,kiosk,order,sum,decision,decided,wait_s,prints\r\n"
        "2026-07-02T08:00:00+02:00,Киоск 1,\"строка\nвторая\",0.30,open,,,2\r\n"
        "2026-07-01T12:30:00+02:00,Киоск 2,\"Заказ \"\"Большой\"\", 2\",1234.50,cancelled,"
        "2026-07-01T12:30:30+02:00,30.25,0\r\n"
        "2026-03-29T01:59:50+01:00,Киоск 2,,100.00,returned,2026-03-29T03:00:05+02:00,15.00,0\r\n"
        "2026-01-15T10:00:00+01:00,Киоск 1,A-1,250.00,confirmed,2026-01-15T10:00:12+01:00,"
        "12.50,1\r\n";
    EXPECT_EQ(buffer.data().toStdString(), expected.toStdString());
}

TEST_F(KnownJournal, CsvOfOneKioskAndPeriod) {
    JournalReader reader(m_dir.path());
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    JournalQuery query;
    query.kiosk = QStringLiteral("Киоск 2");
    query.from = QDateTime(QDate(2026, 3, 1), QTime(0, 0));
    // The end equals the opening of the cancelled Киоск 2 order, which is absent from the output,
    // so `to` is exclusive. The start of 1 March takes in the row of 29 March.
    query.to = QDateTime(QDate(2026, 7, 1), QTime(12, 30));
    ASSERT_TRUE(JournalCsv::write(reader, query, buffer));
    EXPECT_EQ(buffer.data().toStdString(),
              std::string("opened,kiosk,order,sum,decision,decided,wait_s,prints\r\n"
                          "2026-03-29T01:59:50+01:00,Киоск 2,,100.00,returned,"
                          "2026-03-29T03:00:05+02:00,15.00,0\r\n"));
}

// The hook hears how far the file is every step and at the end, and stops it between
// rows: a stopped file ends after the rows told, not after reading the rest.
TEST(JournalCsv, ProgressIsToldAndStopsTheWritingBetweenRows) {
    QTemporaryDir dir;
    // Two full steps plus 200 rows, so the hook fires twice on step boundaries and once more at
    // the end. The rows start a day ago and cycle through three record variants.
    const int count = 2 * JournalReader::kEachStep + 200;
    {
        OrderJournal journal(dir.path());
        const QDateTime start = journaltest::now().addDays(-1);
        for (int i = 0; i < count; ++i)
            journal.orderOpened(journaltest::record(i % 3, start.addSecs(i)));
        ASSERT_TRUE(journal.flush(30000));
    }
    JournalReader reader(dir.path());
    QBuffer whole;
    whole.open(QIODevice::WriteOnly);
    // Output written without a hook is the reference for each stopped file below.
    ASSERT_TRUE(JournalCsv::write(reader, {}, whole));
    const qint64 step = JournalReader::kEachStep;

    const struct {
        const char* name;
        qint64 stopAt; // the first count the hook says false to; 0: never
        bool whole;
        QList<qint64> told;
        qint64 lines; // of orders in the file
    } cases[] = {
        {"to the end", 0, true, {step, 2 * step, count}, count},
        {"stopped at the first step", step, false, {step}, step},
        {"stopped at the second", 2 * step, false, {step, 2 * step}, 2 * step},
        {"stopped after the last row", count, false, {step, 2 * step, count}, count},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QBuffer out;
        out.open(QIODevice::WriteOnly);
        QList<qint64> told;
        // The hook receives the running row count and returns false to stop. A stop makes write
        // return false and leaves exactly the rows already reported, without any read error.
        // Stopping at count still returns false even though every row was written.
        const bool written = JournalCsv::write(reader, {}, out, [&](qint64 rows) {
            told << rows;
            return rows != c.stopAt;
        });
        EXPECT_EQ(written, c.whole);
        EXPECT_TRUE(reader.lastError().isEmpty()) << "a stop is no read error";
        EXPECT_EQ(told, c.told);
        // One more newline for the header. The rows written by journaltest::record carry no line
        // breaks of their own.
        EXPECT_EQ(out.data().count('\n'), c.lines + 1);
        EXPECT_TRUE(whole.data().startsWith(out.data())) << "the same rows as without a hook";
    }
}

// A field is quoted only when it contains a comma, a quote, LF or CR, and inner quotes are
// doubled. A semicolon is no separator here, and a null string yields an empty field.
TEST(JournalCsv, FieldsAreQuotedWhereRfc4180AsksIt) {
    const struct {
        QString in;
        QByteArray out;
    } cases[] = {
        {QStringLiteral("plain"), "plain"},
        {QString(), ""},
        {QStringLiteral("a,b"), "\"a,b\""},
        {QStringLiteral("say \"hi\""), "\"say \"\"hi\"\"\""},
        {QStringLiteral("two\nlines"), "\"two\nlines\""},
        {QStringLiteral("cr\rhere"), "\"cr\rhere\""},
        {QStringLiteral("Киоск;1"), "Киоск;1"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(JournalCsv::field(c.in).toStdString(), c.out.toStdString()) << c.in.toStdString();
}

// The offset is the venue's own in every zone: west of Greenwich, off the whole hour,
// and nought (where "Z" would say UTC, not the venue's clock).
TEST(JournalCsv, TimesCarryTheZonesOffset) {
    const struct {
        const char* zone;
        QByteArray opened;
    } cases[] = {
        {"Europe/London", "2026-01-15T09:00:00+00:00"},
        {"America/St_Johns", "2026-01-15T05:30:00-03:30"},
        {"Asia/Kathmandu", "2026-01-15T14:45:00+05:45"},
        {"MSK-3", "2026-01-15T12:00:00+03:00"},
    };
    // 09:00 UTC shown as a local time in each zone. London in January gives +00:00 rather than Z,
    // and St Johns and Kathmandu show offsets that are not whole hours.
    for (const auto& c : cases) {
        testutil::ScopedTimeZone zone(c.zone);
        JournalRecord r =
            journaltest::record(1, QDateTime(QDate(2026, 1, 15), QTime(9, 0), Qt::UTC));
        r.decision = JournalDecision::Open;
        const QByteArray line = JournalCsv::line(r);
        EXPECT_TRUE(line.startsWith(c.opened + ',')) << c.zone << ": " << line.toStdString();
    }
}

// An Expect written as {} is all zero, which stands for a kiosk absent from the period. kiosks is
// the expected number of per-kiosk entries.
struct TotalsCase {
    const char* name;
    QDate from, to;
    // kiosk 1, kiosk 2, all: count, sum, decided, median, longest
    struct Expect {
        int count;
        double sum;
        int decided;
        double median;
        double longest;
    } kiosk1, kiosk2, all;
    int kiosks;
};

class TotalsTest : public KnownJournal, public ::testing::WithParamInterface<TotalsCase> {};

TEST_P(TotalsTest, PerKioskAndInAll) {
    const TotalsCase& c = GetParam();
    JournalReader reader(m_dir.path());
    const JournalSummary s =
        reader.totals(QDateTime(c.from, QTime(0, 0)), QDateTime(c.to, QTime(0, 0)));
    ASSERT_EQ(s.kiosks.size(), c.kiosks) << reader.lastError().toStdString();
    // Median and longest wait are taken over decided orders only. The per-decision counts must add
    // up to count, because every order falls under exactly one decision.
    const auto check = [&](const JournalTotals& t, const TotalsCase::Expect& e, const char* who) {
        EXPECT_EQ(t.count, e.count) << who;
        EXPECT_NEAR(t.sum, e.sum, 1e-9) << who;
        EXPECT_EQ(t.decided, e.decided) << who;
        EXPECT_DOUBLE_EQ(t.medianWait, e.median) << who;
        EXPECT_DOUBLE_EQ(t.longestWait, e.longest) << who;
        int byDecision = 0;
        for (const auto& [decision, total] : t.byDecision)
            byDecision += total.count;
        EXPECT_EQ(byDecision, e.count) << who;
    };
    // Any kiosk not named Киоск 1 is checked against kiosk2.
    for (const JournalTotals& t : s.kiosks)
        check(t, t.kiosk == QStringLiteral("Киоск 1") ? c.kiosk1 : c.kiosk2,
              t.kiosk.toStdString().c_str());
    check(s.all, c.all, "all");
    // The overall entry carries no kiosk name.
    EXPECT_TRUE(s.all.kiosk.isEmpty());
}

// In Year, Киоск 1 has two orders but one decision, so its median is 12.5. Both Киоск 2 orders are
// decided, giving a median of (15 + 30.25) / 2 = 22.625. Overall, the decided waits 12.5, 15 and
// 30.25 give a median of 15. In July the only Киоск 1 order is open, so its waits are 0. In 2025
// there are no orders and no kiosks.
INSTANTIATE_TEST_SUITE_P(
    Periods, TotalsTest,
    ::testing::Values(TotalsCase{"Year",
                                 QDate(2026, 1, 1),
                                 QDate(2027, 1, 1),
                                 {2, 250 + 0.1 + 0.2, 1, 12.5, 12.5},
                                 {2, 99.999 + 1234.5, 2, (15 + 30.25) / 2, 30.25},
                                 {4, 250 + 0.1 + 0.2 + 99.999 + 1234.5, 3, 15, 30.25},
                                 2},
                      TotalsCase{"July",
                                 QDate(2026, 7, 1),
                                 QDate(2026, 8, 1),
                                 {1, 0.1 + 0.2, 0, 0, 0},
                                 {1, 1234.5, 1, 30.25, 30.25},
                                 {2, 0.1 + 0.2 + 1234.5, 1, 30.25, 30.25},
                                 2},
                      TotalsCase{"January",
                                 QDate(2026, 1, 1),
                                 QDate(2026, 2, 1),
                                 {1, 250, 1, 12.5, 12.5},
                                 {},
                                 {1, 250, 1, 12.5, 12.5},
                                 1},
                      TotalsCase{"Empty", QDate(2025, 1, 1), QDate(2025, 12, 1), {}, {}, {}, 0}),
    [](const auto& p) { return std::string(p.param.name); });

TEST_F(KnownJournal, TotalsByDecision) {
    JournalReader reader(m_dir.path());
    const JournalSummary s =
        reader.totals(QDateTime(QDate(2026, 1, 1), QTime()), QDateTime(QDate(2027, 1, 1), QTime()));
    const struct {
        JournalDecision decision;
        int count;
        double sum;
    } cases[] = {{JournalDecision::Confirmed, 1, 250},
                 {JournalDecision::Returned, 1, 99.999},
                 {JournalDecision::Cancelled, 1, 1234.5},
                 {JournalDecision::Open, 1, 0.1 + 0.2}};
    // Each of the four decisions used in the fixture has one order, with the sum of its row.
    for (const auto& c : cases) {
        ASSERT_TRUE(s.all.byDecision.count(c.decision))
            << journalDecisionWord(c.decision).toStdString();
        EXPECT_EQ(s.all.byDecision.at(c.decision).count, c.count);
        EXPECT_DOUBLE_EQ(s.all.byDecision.at(c.decision).sum, c.sum);
    }
    // The map holds only decisions that actually occurred: ended and closed, which show as zeros
    // in the summary CSV, are absent here.
    EXPECT_EQ(s.all.byDecision.size(), 4u);
}

} // namespace

namespace {

TEST_F(KnownJournal, SummaryCsvByteForByte) {
    JournalReader reader(m_dir.path());
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    // Each decision has a count column and a sum column. Киоск 2's median of 22.625 prints as
    // 22.63. Availability is left empty because the fixture writes no connection events. The total
    // line has an empty console field.
    ASSERT_TRUE(JournalCsv::writeSummary(reader, QDateTime(QDate(2026, 1, 1), QTime(0, 0)),
                                         QDateTime(QDate(2027, 1, 1), QTime(0, 0)), buffer))
        << reader.lastError().toStdString();
    const QByteArray expected =
        "console,kiosk,orders,sum,confirmed,confirmed_sum,cancelled,cancelled_sum,returned,"
        "returned_sum,ended,ended_sum,closed,closed_sum,open,open_sum,median_wait_s,"
        "longest_wait_s,availability_pct\r\n"
        "Касса 1,Киоск 1,2,250.30,1,250.00,0,0.00,0,0.00,0,0.00,0,0.00,1,0.30,12.50,12.50,\r\n"
        "Касса 1,Киоск 2,2,1334.50,0,0.00,1,1234.50,1,100.00,0,0.00,0,0.00,0,0.00,22.63,30.25,"
        "\r\n"
        ",Все киоски,4,1584.80,1,250.00,1,1234.50,1,100.00,0,0.00,0,0.00,1,0.30,15.00,30.25,\r\n";
    EXPECT_EQ(buffer.data().toStdString(), expected.toStdString());
}

// Availability is the share of the period a kiosk was connected, from its connection
// events: the state at the start is that of the last event before it, and the part of
// the period still to come does not count.
TEST(JournalAvailability, FromTheConnectionEvents) {
    testutil::ScopedTimeZone zone{"UTC"};
    QTemporaryDir dir;
    const QDateTime day(QDate(2026, 5, 4), QTime(0, 0), Qt::UTC);
    const auto at = [&](int h) { return day.addSecs(h * 3600); };
    using K = JournalEventKind;
    // The period is 00:00 to 10:00. Connected from before the period until 5 gives 5/10. Connected
    // 2 to 3 and 8 to 10 gives 3/10. A refusal alone, or a loss before the start, gives 0. A kiosk
    // with only an order gets -1 and is left out of the overall average, which is (0.5 + 0.3 + 0 +
    // 0) / 4 = 0.2.
    const struct {
        const char* kiosk;
        QList<std::pair<int, K>> events; // hour of the day (negative: the day before), kind
        double expected;                 // share of 00:00 to 10:00; below 0: not known
    } cases[] = {
        {"connected before, lost at 5", {{-1, K::Connected}, {5, K::Lost}}, 0.5},
        {"on and off", {{2, K::Connected}, {3, K::Lost}, {8, K::Connected}}, 0.3},
        {"refused only", {{4, K::Refused}}, 0.0},
        {"lost before the period", {{-3, K::Connected}, {-2, K::Lost}}, 0.0},
        {"no events, an order", {}, -1},
    };
    {
        OrderJournal journal(dir.path(), {1000000, 2000});
        for (const auto& c : cases) {
            for (const auto& [hour, kind] : c.events)
                journal.kioskEvent({at(hour), QString::fromUtf8(c.kiosk), kind, QString()});
            // A kiosk with no events gets an order, so it still appears in the totals.
            if (c.events.isEmpty()) {
                JournalRecord r = journaltest::record(1, at(6));
                r.kiosk = QString::fromUtf8(c.kiosk);
                journal.orderOpened(r);
            }
        }
        ASSERT_TRUE(journal.flush(10000));
    }
    JournalReader reader(dir.path());
    const JournalSummary s = reader.totals(at(0), at(10));
    ASSERT_EQ(s.kiosks.size(), std::size(cases)) << reader.lastError().toStdString();
    double known = 0;
    int count = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.kiosk);
        const auto t = std::find_if(s.kiosks.cbegin(), s.kiosks.cend(), [&](const auto& k) {
            return k.kiosk == QString::fromUtf8(c.kiosk);
        });
        ASSERT_NE(t, s.kiosks.cend());
        EXPECT_NEAR(t->availability, c.expected, 1e-9);
        if (c.expected >= 0) {
            known += c.expected;
            ++count;
        }
    }
    EXPECT_NEAR(s.all.availability, known / count, 1e-9);

    // A period that reaches into the future counts only up to now.
    {
        OrderJournal journal(dir.path(), {1000000, 2000});
        // Connected two hours ago and the period runs from an hour ago to an hour ahead. Only the
        // past hour counts, so the share is close to 1 rather than about 0.5.
        journal.kioskEvent({QDateTime::currentDateTimeUtc().addSecs(-7200),
                            QStringLiteral("сейчас"), K::Connected, QString()});
        ASSERT_TRUE(journal.flush(10000));
    }
    const QDateTime now = QDateTime::currentDateTimeUtc();
    const JournalSummary current = reader.totals(now.addSecs(-3600), now.addSecs(3600));
    const auto t = std::find_if(current.kiosks.cbegin(), current.kiosks.cend(),
                                [](const auto& k) { return k.kiosk == QStringLiteral("сейчас"); });
    ASSERT_NE(t, current.kiosks.cend());
    EXPECT_GT(t->availability, 0.99);

    // Events come back in time order and only within the period. The ones at negative hours do not
    // appear.
    const QList<JournalEvent> events = reader.events(at(0), at(10));
    QStringList seen;
    for (const JournalEvent& e : events)
        seen << QStringLiteral("%1 %2 %3")
                    .arg(e.at.time().hour())
                    .arg(e.kiosk, journalEventWord(e.kind));
    EXPECT_EQ(seen,
              (QStringList{"2 on and off connected", "3 on and off lost", "4 refused only refused",
                           "5 connected before, lost at 5 lost", "8 on and off connected"}));
}

// A kiosk's share connected counts only the time its console watched: from the
// console's start to its stop (or its next start, after a crash). Each case is a console
// of its own with one kiosk; the period is 00:00 to 10:00.
TEST(JournalAvailability, OnlyTheTimeTheConsoleWatchedCounts) {
    testutil::ScopedTimeZone zone{"UTC"};
    QTemporaryDir dir;
    const QDateTime day(QDate(2026, 5, 4), QTime(0, 0), Qt::UTC);
    const auto at = [&](double h) { return day.addMSecs(qint64(h * 3600 * 1000)); };
    using K = JournalEventKind;
    const struct {
        const char* console;
        QList<std::pair<double, K>> events; // hour; Started/Stopped are the console's
        double expected;
    } cases[] = {
        {"started at 06:20, never lost", {{6 + 1 / 3.0, K::Started}, {6.34, K::Connected}}, 0.99},
        {"stopped 4 to 6, lost at 8",
         {{-1, K::Started},
          {-1, K::Connected},
          {4, K::Stopped},
          {6, K::Started},
          {6, K::Connected},
          {8, K::Lost}},
         6 / 8.0},
        {"crashed at 3, started again at 5",
         {{-1, K::Started}, {-1, K::Connected}, {5, K::Started}, {7, K::Connected}},
         (5 + 3) / 10.0},
        {"stopped before the period", {{-2, K::Started}, {-2, K::Connected}, {-1, K::Stopped}}, -1},
    };
    {
        OrderJournal journal(dir.path(), {1000000, 2000});
        for (const auto& c : cases)
            for (const auto& [hour, kind] : c.events) {
                // Start and stop events carry no kiosk. Every event carries its case's console
                // name, which makes each case a console of its own.
                const bool console = kind == K::Started || kind == K::Stopped;
                journal.kioskEvent({at(hour), console ? QString() : QStringLiteral("Киоск 1"), kind,
                                    QString(), QString::fromUtf8(c.console)});
            }
        ASSERT_TRUE(journal.flush(10000));
    }
    JournalReader reader(dir.path());
    const JournalSummary s = reader.totals(at(0), at(10));
    ASSERT_EQ(s.kiosks.size(), std::size(cases)) << reader.lastError().toStdString();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.console);
        const auto t = std::find_if(s.kiosks.cbegin(), s.kiosks.cend(), [&](const auto& k) {
            return k.console == QString::fromUtf8(c.console);
        });
        ASSERT_NE(t, s.kiosks.cend());
        EXPECT_EQ(t->kiosk, QStringLiteral("Киоск 1"));
        EXPECT_NEAR(t->availability, c.expected, 0.01);
    }
    EXPECT_NEAR(s.all.availability, (0.99 + 0.75 + 0.8) / 3, 0.01);
}

// A receipt printed again from the list is recorded with the order of its row; a row
// pruned meanwhile takes nothing, and the journal goes on writing.
TEST(JournalReprint, GoesToItsRowAndAGoneRowTakesNothing) {
    QTemporaryDir dir;
    OrderJournal journal(dir.path(), {1000000, 2000});
    const QDateTime opened = QDateTime::currentDateTime().addSecs(-60);
    journal.orderOpened(journaltest::record(1, opened));
    ASSERT_TRUE(journal.flush(10000));
    JournalReader reader(dir.path());
    // Rows come back newest first, so the first order becomes after[1] once the second one is
    // written.
    const QList<JournalRecord> rows = reader.orders({}, 10);
    ASSERT_EQ(rows.size(), 1);
    journal.reprinted(rows[0].id, {opened.addSecs(30), 3, QStringLiteral("экран"), true, {}});
    // This id belongs to no row, so the reprint is dropped. The journal must stay healthy and
    // still write the order that follows.
    journal.reprinted(rows[0].id + 1000, {opened.addSecs(31), 3, QStringLiteral("COM1"), true, {}});
    journal.orderOpened(journaltest::record(2, opened.addSecs(40)));
    ASSERT_TRUE(journal.flush(10000));
    EXPECT_TRUE(journal.healthy());
    const QList<JournalRecord> after = reader.orders({}, 10);
    ASSERT_EQ(after.size(), 2);
    EXPECT_EQ(after[1].id, rows[0].id);
    ASSERT_EQ(after[1].prints.size(), 1);
    EXPECT_EQ(after[1].prints[0].connection, QStringLiteral("экран"));
    // The reprint on the screen connection is the row's only print and is counted as printed.
    EXPECT_EQ(after[1].printedCount, 1);
}

} // namespace
