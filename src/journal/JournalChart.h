#pragma once

#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>

#include <array>
#include <map>
#include <utility>
#include <vector>

// One band of the orders chart: a kiosk (its console and name), or the kiosks beyond the
// busiest together ("прочие").
struct JournalChartSeries {
    QString console;
    QString kiosk;     // empty for the rest together
    bool rest = false; // the kiosks beyond the busiest together
    QString label;     // what the legend says
    QList<int> counts; // orders opened in each bucket
    int total = 0;
};

// The figures of the chart of "Итоги": the orders of a period per hour (a period of one
// day) or per day, stacked by kiosk, and how long the decided ones waited, in bins.
struct JournalChart {
    enum Step { csHour, csDay };
    static constexpr int kWaitBins = 5;
    // The busiest kiosks drawn each on its own; the rest share one band. More bands than
    // this are more patterns than a reader tells apart.
    static constexpr int kSeries = 8;

    Step step = csDay;
    QList<QDateTime> starts;          // the start of each bucket, local time
    QList<JournalChartSeries> series; // the busiest first, "прочие" last
    std::array<int, kWaitBins> waits{};

    // The bins' lower bounds in seconds (each bin up to the next one's, excluded) and
    // their names: "до 30 с" ... "более 5 мин".
    static const std::array<double, kWaitBins>& waitBounds();
    static const QStringList& waitLabels();
    static QString restLabel();
    // The bin of a wait of seconds.
    static int waitBin(double seconds);

    int orders() const;             // all orders in the chart
    int ordersAt(int bucket) const; // of every band in one bucket
    int decided() const;            // orders in the wait bins
};

// Adds the orders of a period one at a time (as the totals' query gives them: a year
// of a venue's orders never sits in memory) and makes the chart of them.
class JournalChartBuilder {
public:
    // The orders opened in [from, to): one calendar day (local time) counts by hour,
    // anything longer by day.
    JournalChartBuilder(const QDateTime& from, const QDateTime& to);

    // An order of kiosk opened at openedMs; waitSeconds below 0 for one still open.
    void add(const QString& console, const QString& kiosk, qint64 openedMs, double waitSeconds);

    JournalChart chart() const;

    // The chart of the orders given as (console, kiosk, opened, wait): for tests and
    // small lists.
    struct Order {
        QString console;
        QString kiosk;
        QDateTime opened;
        double waitSeconds = -1;
    };
    static JournalChart chartOf(const QDateTime& from, const QDateTime& to,
                                const QList<Order>& orders);

private:
    JournalChart::Step m_step = JournalChart::csDay;
    QList<QDateTime> m_starts;
    std::vector<qint64> m_startMs;
    qint64 m_endMs = 0;
    std::map<std::pair<QString, QString>, std::vector<int>> m_counts;
    std::array<int, JournalChart::kWaitBins> m_waits{};
};
