/*
 * Builds journal charts from lists of orders with JournalChartBuilder::chartOf and checks the
 * results. A one-day span uses hours and a longer one uses days, and the bucket starts begin at
 * the span's start. Each of the busiest kiosks gets its own band of counts per bucket. Closed
 * orders also go into a histogram of waits.
 */
#include "TestUtil.h"

#include "journal/JournalChart.h"

#include <gtest/gtest.h>

#include <map>

namespace {

using Order = JournalChartBuilder::Order;

// Local date and time, so bucket edges follow the local clock.
QDateTime at(int month, int day, int hour, int minute = 0, int second = 0, int ms = 0) {
    return QDateTime(QDate(2026, month, day), QTime(hour, minute, second, ms));
}

// count orders of kiosk at opened, all still open.
QList<Order> many(const QString& kiosk, int count, const QDateTime& opened) {
    // A wait of -1 marks an order that is still open.
    return QList<Order>(count, Order{QStringLiteral("Касса 1"), kiosk, opened, -1});
}

// A band as the test expects it: its legend, and its orders by bucket (the others none).
struct Band {
    QString label;
    std::map<int, int> counts;
};

// Keeps only the nonzero buckets, so the expected bands need list only those.
std::map<int, int> nonZero(const QList<int>& counts) {
    std::map<int, int> out;
    for (qsizetype b = 0; b < counts.size(); ++b)
        if (counts[b] != 0)
            out[static_cast<int>(b)] = counts[b];
    return out;
}

} // namespace

TEST(JournalChartTest, OrdersGoIntoTheirHourOrDayAndTheBusiestKiosksHaveTheirOwnBand) {
    const QString one = QStringLiteral("Касса 1");
    const QString two = QStringLiteral("Касса 2");
    // Kiosks 1 to 9 get 9 down to 1 orders at 10:00, and kiosk 10 gets one at 20:00. That makes
    // ten kiosks, so kiosks 9 and 10 merge into the rest band, with one order in bucket 10 and one
    // in bucket 20.
    QList<Order> nineKiosks;
    for (int k = 1; k <= 9; ++k)
        nineKiosks += many(QStringLiteral("Киоск %1").arg(k), 10 - k, at(12, 9, 10));
    nineKiosks += many(QStringLiteral("Киоск 10"), 1, at(12, 9, 20));
    // Kiosk k gets k orders, so with only eight kiosks each keeps its own band and the bands are
    // listed busiest first.
    QList<Order> eightKiosks;
    for (int k = 1; k <= 8; ++k)
        eightKiosks += many(QStringLiteral("Киоск %1").arg(k), k, at(12, 9, 10));

    // Buckets are half-open: 13:59:59.999 falls in hour 13, 14:00 falls in hour 14, and the day's
    // last millisecond lands in bucket 23. A two-day span already switches to days.
    const struct {
        const char* what;
        QDateTime from, to;
        QList<Order> orders;
        JournalChart::Step step;
        int buckets;
        // A label is the kiosk name, with its console in parentheses only when that name appears
        // at more than one console.
        QList<Band> bands;
    } cases[] = {
        {"a day by the hour, from its first millisecond to its last",
         at(12, 9, 0),
         at(12, 10, 0),
         {{one, "Киоск 1", at(12, 9, 0)},
          {one, "Киоск 1", at(12, 9, 13, 59, 59, 999)},
          {one, "Киоск 1", at(12, 9, 14)},
          {one, "Киоск 2", at(12, 9, 23, 59, 59, 999)}},
         JournalChart::csHour,
         24,
         {{"Киоск 1", {{0, 1}, {13, 1}, {14, 1}}}, {"Киоск 2", {{23, 1}}}}},
        {"a week by the day",
         at(12, 7, 0),
         at(12, 14, 0),
         {{one, "Киоск 1", at(12, 7, 0)},
          {one, "Киоск 1", at(12, 7, 23, 59, 59, 999)},
          {one, "Киоск 1", at(12, 13, 23, 59, 59, 999)},
          {one, "Киоск 2", at(12, 8, 0)}},
         JournalChart::csDay,
         7,
         {{"Киоск 1", {{0, 2}, {6, 1}}}, {"Киоск 2", {{1, 1}}}}},
        {"two days are days, not hours",
         at(12, 8, 0),
         at(12, 10, 0),
         {{one, "Киоск 1", at(12, 9, 5)}},
         JournalChart::csDay,
         2,
         {{"Киоск 1", {{1, 1}}}}},
        {"ten kiosks: the eight busiest, then the rest as one",
         at(12, 9, 0),
         at(12, 10, 0),
         nineKiosks,
         JournalChart::csHour,
         24,
         {{"Киоск 1", {{10, 9}}},
          {"Киоск 2", {{10, 8}}},
          {"Киоск 3", {{10, 7}}},
          {"Киоск 4", {{10, 6}}},
          {"Киоск 5", {{10, 5}}},
          {"Киоск 6", {{10, 4}}},
          {"Киоск 7", {{10, 3}}},
          {"Киоск 8", {{10, 2}}},
          {"прочие", {{10, 1}, {20, 1}}}}},
        {"eight kiosks need no band of the rest",
         at(12, 9, 0),
         at(12, 10, 0),
         eightKiosks,
         JournalChart::csHour,
         24,
         {{"Киоск 8", {{10, 8}}},
          {"Киоск 7", {{10, 7}}},
          {"Киоск 6", {{10, 6}}},
          {"Киоск 5", {{10, 5}}},
          {"Киоск 4", {{10, 4}}},
          {"Киоск 3", {{10, 3}}},
          {"Киоск 2", {{10, 2}}},
          {"Киоск 1", {{10, 1}}}}},
        {"one name at two consoles is two kiosks, said with their console",
         at(12, 9, 0),
         at(12, 10, 0),
         {{one, "Киоск 2", at(12, 9, 8)},
          {two, "Киоск 2", at(12, 9, 9)},
          {two, "Киоск 2", at(12, 9, 9)},
          {one, "Киоск 3", at(12, 9, 9)}},
         JournalChart::csHour,
         24,
         {{"Киоск 2 (Касса 2)", {{9, 2}}}, {"Киоск 2 (Касса 1)", {{8, 1}}}, {"Киоск 3", {{9, 1}}}}},
        {"an empty journal: the buckets, no band",
         at(12, 7, 0),
         at(12, 14, 0),
         {},
         JournalChart::csDay,
         7,
         {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const JournalChart chart = JournalChartBuilder::chartOf(c.from, c.to, c.orders);
        EXPECT_EQ(chart.step, c.step);
        // The bucket count comes from the span and the step, so an empty journal still has seven
        // day buckets but no band.
        ASSERT_EQ(chart.starts.size(), c.buckets);
        EXPECT_EQ(chart.starts.constFirst(), c.from);
        ASSERT_EQ(chart.series.size(), c.bands.size());
        for (qsizetype s = 0; s < chart.series.size(); ++s) {
            const JournalChartSeries& got = chart.series[s];
            EXPECT_EQ(got.label, c.bands[s].label) << "band " << s;
            EXPECT_EQ(got.counts.size(), c.buckets) << got.label.toStdString();
            EXPECT_EQ(nonZero(got.counts), c.bands[s].counts) << got.label.toStdString();
        }
        // orders() counts open orders too, and it must equal the number of orders given.
        EXPECT_EQ(chart.orders(), c.orders.size()) << "no order lost or counted twice";
    }
}

TEST(JournalChartTest, WaitsFallIntoTheBinTheirBoundOpens) {
    const struct {
        double seconds;
        int bin;
    } cases[] = {
        {0, 0},       {29.999, 0}, {30, 1},      {59.999, 1}, {60, 2},
        {119.999, 2}, {120, 3},    {299.999, 3}, {300, 4},    {86400, 4},
    };
    const QDateTime from = at(12, 9, 0);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.seconds);
        // The bins are under 30 s, 30 to 60 s, 60 to 120 s, 120 to 300 s, and 300 s or more. Each
        // bound opens the next bin, so 86400 s is in the last bin.
        EXPECT_EQ(JournalChart::waitBin(c.seconds), c.bin);
        const JournalChart chart = JournalChartBuilder::chartOf(
            from, from.addDays(1),
            {{QStringLiteral("Касса 1"), QStringLiteral("Киоск 1"), at(12, 9, 10), c.seconds},
             // Still open: it waits yet, in no bin.
             {QStringLiteral("Касса 1"), QStringLiteral("Киоск 1"), at(12, 9, 11), -1}});
        // Only the closed order fills a bin, while the open one counts in orders() but in no bin.
        std::array<int, JournalChart::kWaitBins> expected{};
        expected[c.bin] = 1;
        EXPECT_EQ(chart.waits, expected);
        EXPECT_EQ(chart.orders(), 2);
    }
    EXPECT_EQ(JournalChart::waitLabels(),
              (QStringList{"до 30 с", "30–60 с", "1–2 мин", "2–5 мин", "более 5 мин"}));
}

// The day the clocks go forward has 23 hours, the day they go back 25: still one bucket
// per hour of the clock, and every order in one of them.
TEST(JournalChartTest, ADayTheClocksChangeIsStillItsHoursOfTheClock) {
    // The time zone is fixed for this test so that one day has 23 hours and the other 25.
    testutil::ScopedTimeZone zone("Europe/Berlin");
    const struct {
        QDate day;
        qint64 hoursLong;
    } cases[] = {{QDate(2026, 3, 29), 23}, {QDate(2026, 10, 25), 25}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.day.toString(Qt::ISODate).toStdString());
        const QDateTime from(c.day, QTime(0, 0));
        const QDateTime to(c.day.addDays(1), QTime(0, 0));
        ASSERT_EQ(from.secsTo(to), c.hoursLong * 3600);
        QList<Order> orders;
        // Stepping by 3600 s puts one order at each real hour, so the repeated hour gets two and
        // the skipped hour gets none.
        for (QDateTime t = from; t < to; t = t.addSecs(3600))
            orders << Order{QStringLiteral("Касса 1"), QStringLiteral("Киоск 1"), t, -1};
        const JournalChart chart = JournalChartBuilder::chartOf(from, to, orders);
        EXPECT_EQ(chart.step, JournalChart::csHour);
        ASSERT_EQ(chart.starts.size(), 24);
        ASSERT_EQ(chart.series.size(), 1);
        EXPECT_EQ(chart.orders(), c.hoursLong);
        for (qsizetype h = 0; h < 24; ++h)
            EXPECT_EQ(chart.starts[h].time().hour(), h == 2 && c.hoursLong == 23 ? 3 : h);
    }
}
