#include "journal/JournalChart.h"

#include <QSet>

#include <algorithm>
#include <numeric>

const std::array<double, JournalChart::kWaitBins>& JournalChart::waitBounds() {
    static const std::array<double, kWaitBins> bounds{0, 30, 60, 120, 300};
    return bounds;
}

const QStringList& JournalChart::waitLabels() {
    static const QStringList labels{QStringLiteral("до 30 с"), QStringLiteral("30–60 с"),
                                    QStringLiteral("1–2 мин"), QStringLiteral("2–5 мин"),
                                    QStringLiteral("более 5 мин")};
    return labels;
}

QString JournalChart::restLabel() {
    return QStringLiteral("прочие");
}

int JournalChart::waitBin(double seconds) {
    // A wait exactly on a bound belongs to the bin it opens: 30 s is "30–60 с".
    const auto& bounds = waitBounds();
    const auto it = std::upper_bound(bounds.begin(), bounds.end(), seconds);
    return std::max(0, static_cast<int>(it - bounds.begin()) - 1);
}

int JournalChart::orders() const {
    int all = 0;
    for (const JournalChartSeries& s : series)
        all += s.total;
    return all;
}

int JournalChart::ordersAt(int bucket) const {
    int all = 0;
    for (const JournalChartSeries& s : series)
        all += s.counts.value(bucket);
    return all;
}

int JournalChart::decided() const {
    return std::accumulate(waits.begin(), waits.end(), 0);
}

JournalChartBuilder::JournalChartBuilder(const QDateTime& from, const QDateTime& to)
    : m_endMs(to.toMSecsSinceEpoch()) {
    // Buckets by the local clock: on the day the clocks change an hour is missing (its
    // bucket stays empty) or doubled (both go into one), and a day is a day, whatever its
    // length.
    const QDateTime first = from.toLocalTime();
    const QDateTime last = to.toLocalTime().addMSecs(-1);
    const QDate day = first.date();
    m_step = day == last.date() ? JournalChart::csHour : JournalChart::csDay;
    if (!from.isValid() || !to.isValid() || to <= from)
        return;
    if (m_step == JournalChart::csHour) {
        // An hour the clocks skip starts where the next one does (its bucket stays
        // empty); one they repeat is one bucket from its first start to the next hour.
        for (int hour = 0; hour < 24; ++hour)
            m_startMs.push_back(QDateTime(day, QTime(hour, 0)).toMSecsSinceEpoch());
    } else {
        for (QDate d = day; d <= last.date(); d = d.addDays(1))
            m_startMs.push_back(d.startOfDay().toMSecsSinceEpoch());
    }
    for (const qint64 start : m_startMs)
        m_starts << QDateTime::fromMSecsSinceEpoch(start);
}

void JournalChartBuilder::add(const QString& console, const QString& kiosk, qint64 openedMs,
                              double waitSeconds) {
    if (m_startMs.empty() || openedMs >= m_endMs)
        return;
    const auto it = std::upper_bound(m_startMs.begin(), m_startMs.end(), openedMs);
    // An order before the first bucket's start (a period that starts within a day) goes
    // into the first.
    const std::size_t bucket = it == m_startMs.begin() ? 0 : it - m_startMs.begin() - 1;
    std::vector<int>& counts = m_counts[{console, kiosk}];
    if (counts.empty())
        counts.resize(m_startMs.size());
    ++counts[bucket];
    if (waitSeconds >= 0)
        ++m_waits[JournalChart::waitBin(waitSeconds)];
}

JournalChart JournalChartBuilder::chart() const {
    JournalChart chart;
    chart.step = m_step;
    chart.starts = m_starts;
    chart.waits = m_waits;
    std::vector<JournalChartSeries> all;
    for (const auto& [kiosk, counts] : m_counts) {
        JournalChartSeries s;
        s.console = kiosk.first;
        s.kiosk = kiosk.second;
        s.counts = QList<int>(counts.begin(), counts.end());
        s.total = std::accumulate(counts.begin(), counts.end(), 0);
        all.push_back(s);
    }
    // The busiest first; of as busy ones, by name, so that a chart drawn twice is the same.
    std::stable_sort(
        all.begin(), all.end(),
        [](const JournalChartSeries& a, const JournalChartSeries& b) { return a.total > b.total; });
    const bool rest = all.size() > static_cast<std::size_t>(JournalChart::kSeries);
    const std::size_t own = rest ? JournalChart::kSeries : all.size();
    // A name that two consoles' kiosks share says its console in the legend.
    QSet<QString> seen, twice;
    for (std::size_t i = 0; i < own; ++i)
        (seen.contains(all[i].kiosk) ? twice : seen).insert(all[i].kiosk);
    for (std::size_t i = 0; i < own; ++i) {
        JournalChartSeries& s = all[i];
        s.label =
            twice.contains(s.kiosk) ? QStringLiteral("%1 (%2)").arg(s.kiosk, s.console) : s.kiosk;
        chart.series << s;
    }
    if (rest) {
        JournalChartSeries others;
        others.label = JournalChart::restLabel();
        others.rest = true;
        others.counts = QList<int>(static_cast<qsizetype>(m_starts.size()), 0);
        for (std::size_t i = own; i < all.size(); ++i) {
            for (qsizetype b = 0; b < others.counts.size(); ++b)
                others.counts[b] += all[i].counts[b];
            others.total += all[i].total;
        }
        chart.series << others;
    }
    return chart;
}

JournalChart JournalChartBuilder::chartOf(const QDateTime& from, const QDateTime& to,
                                          const QList<Order>& orders) {
    JournalChartBuilder builder(from, to);
    for (const Order& o : orders)
        builder.add(o.console, o.kiosk, o.opened.toMSecsSinceEpoch(), o.waitSeconds);
    return builder.chart();
}
