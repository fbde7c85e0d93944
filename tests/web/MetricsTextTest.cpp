#include "web/MetricsText.h"

#include "console/ConsoleMetrics.h"

#include <QString>

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace {

// The value of the line that begins with series (its name and labels as written); empty
// when no line does.
std::string valueOf(const QByteArray& text, const std::string& series) {
    for (const QByteArray& line : text.split('\n'))
        if (line.startsWith(QByteArray::fromStdString(series + ' ')))
            return line.mid(qsizetype(series.size()) + 1).toStdString();
    return {};
}

// The operator's free text as a label value: only backslash, double quote and line feed
// are escaped; everything else, Russian included, stays UTF-8 as it is.
TEST(MetricsText, EscapesLabelValuesAsTheFormatSays) {
    const std::vector<std::pair<QString, QByteArray>> cases{
        {QStringLiteral("Киоск 1"), QStringLiteral("Киоск 1").toUtf8()},
        {QStringLiteral("a\"b"), R"(a\"b)"},
        {QStringLiteral("a\\b"), R"(a\\b)"},
        {QStringLiteral("a\nb"), R"(a\nb)"},
        {QStringLiteral("\\n"), R"(\\n)"}, // a backslash before n is no line feed
        {QStringLiteral("«Зал \"2\"»\\\n"), QStringLiteral("«Зал \\\"2\\\"»\\\\\\n").toUtf8()},
        {QStringLiteral("tab\there"), "tab\there"},
        {QString(), QByteArray()},
    };
    for (const auto& [value, expected] : cases)
        EXPECT_EQ(MetricsLabelValue(value), expected) << value.toStdString();
}

// The decided orders' waits: each bucket counts every wait up to its bound (cumulative),
// a wait on a bound falls in that bucket, and the ends without a decision stay out of it.
TEST(MetricsText, WaitHistogramIsCumulative) {
    ConsoleMetrics metrics;
    metrics.OrderEnded(OrderOutcome::Confirmed, 3);
    metrics.OrderEnded(OrderOutcome::Cancelled, 5);
    metrics.OrderEnded(OrderOutcome::Returned, 5.5);
    metrics.OrderEnded(OrderOutcome::Confirmed, 45);
    metrics.OrderEnded(OrderOutcome::Confirmed, 400);
    metrics.OrderEnded(OrderOutcome::PaymentEnded, 100);
    metrics.OrderEnded(OrderOutcome::KioskLost, 7);
    MetricsFigures figures;
    figures.counts = metrics.Counts();
    const QByteArray text = MetricsText(figures);

    const std::vector<std::pair<std::string, std::string>> buckets{
        {"5", "2"},  {"10", "3"},  {"20", "3"},  {"30", "3"},
        {"60", "4"}, {"120", "4"}, {"300", "4"}, {"+Inf", "5"},
    };
    for (const auto& [le, count] : buckets)
        EXPECT_EQ(valueOf(text, "orvanta_order_wait_seconds_bucket{le=\"" + le + "\"}"), count)
            << le;
    EXPECT_EQ(valueOf(text, "orvanta_order_wait_seconds_count"), "5");
    EXPECT_EQ(valueOf(text, "orvanta_order_wait_seconds_sum"), "458.5");
    EXPECT_EQ(valueOf(text, R"(orvanta_orders_total{decision="confirmed"})"), "3");
    EXPECT_EQ(valueOf(text, R"(orvanta_orders_total{decision="payment_ended"})"), "1");
    EXPECT_EQ(valueOf(text, R"(orvanta_orders_total{decision="kiosk_lost"})"), "1");
    EXPECT_EQ(valueOf(text, R"(orvanta_orders_total{decision="closed"})"), "0");
}

} // namespace
