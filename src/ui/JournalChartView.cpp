/*
 * Paints the journal chart: stacked bars of orders per hour or per day, one band per series,
 * beside a histogram of how long orders waited for an answer, with a legend under both. paint
 * draws into any painter, so paintEvent and image share one layout. It measures the legend first,
 * splits the space left between the two panels and draws the legend last. Each panel goes through
 * drawAxes, which rounds its largest value up to a round axis top and returns the frame that
 * heightOf scales bars into. Series are told apart by colour and hatch together.
 */
#include "ui/JournalChartView.h"

#include <QPaintEvent>
#include <QPainter>

#include <algorithm>
#include <cmath>

namespace {

constexpr int kMargin = 8;
constexpr int kGap = 6;
constexpr int kSwatchW = 22;
constexpr int kSwatchH = 12;

// The plot of a panel: the panel less its title above, the values' labels on the left and
// a line or two of labels and the axis' name below.
struct Plot {
    QRect frame;
    // axisTop of the panel's largest value, at least 1, so heightOf never divides by zero.
    int top = 1; // the value at frame's top edge
    int step = 1;
};

// Draws the axes, their lines and numbers and names, and returns the frame of the bars.
Plot drawAxes(QPainter& p, const QRect& area, const QString& title, const QString& yUnit,
              const QString& xUnit, int largest, int labelLines) {
    const QFontMetrics fm = p.fontMetrics();
    const int line = fm.height();
    Plot plot;
    plot.step = TJournalChartView::axisStep(largest);
    plot.top = TJournalChartView::axisTop(largest);
    // Wide enough for the top value's number, which is the widest on the axis.
    const int labelW = fm.horizontalAdvance(QString::number(plot.top)) + kGap;

    QFont bold = p.font();
    bold.setBold(true);
    p.save();
    p.setFont(bold);
    p.drawText(QRect(area.left(), area.top(), area.width(), line), Qt::AlignLeft | Qt::AlignVCenter,
               title);
    p.restore();
    // The unit of the values stands over their axis.
    p.drawText(QRect(area.left(), area.top() + line, area.width(), line),
               Qt::AlignLeft | Qt::AlignVCenter, yUnit);

    // Above the frame: a title line, a unit line and half a line of air; below it: labelLines
    // lines of bucket names, the axis name and a gap. With a 16-pixel line and labelLines 2, the
    // frame is 40 + 48 + 6 pixels shorter than the area.
    plot.frame =
        QRect(area.left() + labelW, area.top() + 2 * line + line / 2, area.width() - labelW - kGap,
              area.height() - 2 * line - line / 2 - (labelLines + 1) * line - kGap);
    const QRect& f = plot.frame;
    // A panel too small for a frame gets its titles only; callers test the frame again before
    // drawing bars.
    if (f.height() <= 0 || f.width() <= 0)
        return plot;
    const QColor text = p.pen().color();
    QColor grid = text;
    grid.setAlpha(40);
    // top is a whole multiple of step, so the last gridline lands on the frame's top edge.
    for (int v = 0; v <= plot.top; v += plot.step) {
        // For v 5 of a top of 25 in a frame 200 pixels high, the line stands 40 pixels above the
        // bottom.
        const int y = f.bottom() - static_cast<int>(std::lround(double(v) / plot.top * f.height()));
        p.setPen(grid);
        // The line at 0 is the x axis itself, drawn in full below.
        if (v > 0)
            p.drawLine(f.left(), y, f.right(), y);
        p.setPen(text);
        p.drawLine(f.left() - 3, y, f.left(), y);
        p.drawText(QRect(area.left(), y - line / 2, labelW - kGap, line),
                   Qt::AlignRight | Qt::AlignVCenter, QString::number(v));
    }
    p.drawLine(f.left(), f.top(), f.left(), f.bottom());
    p.drawLine(f.left(), f.bottom(), f.right(), f.bottom());
    p.drawText(QRect(f.left(), f.bottom() + kGap + labelLines * line, f.width(), line),
               Qt::AlignHCenter | Qt::AlignVCenter, xUnit);
    return plot;
}

// Bar height in pixels, in the same scale as the gridlines of drawAxes.
double heightOf(const Plot& plot, int value) {
    return double(value) / plot.top * plot.frame.height();
}

} // namespace

TJournalChartView::TJournalChartView(QWidget* parent)
    : QWidget(parent) {
    setObjectName(QStringLiteral("frmJournalChart"));
    // paint fills the whole area with the Base colour first, so Qt need not erase it.
    setAttribute(Qt::WA_OpaquePaintEvent);
}

void TJournalChartView::setChart(const JournalChart& chart) {
    m_chart = chart;
    update();
}

// The smallest of 1, 2, 5, 10, 20, 50… that covers the value in at most five steps. For 23: step 1
// needs 23, step 2 needs 12, step 5 needs 5, so 5; for 7 it is 2; for 0 it is 1.
int TJournalChartView::axisStep(int largest) {
    const int top = std::max(1, largest);
    for (int magnitude = 1;; magnitude *= 10)
        for (const int factor : {1, 2, 5})
            if ((top + magnitude * factor - 1) / (magnitude * factor) <= 5)
                return magnitude * factor;
}

// Rounds up to a whole step: 23 gives 25, 7 gives 8, 0 gives 1.
int TJournalChartView::axisTop(int largest) {
    const int step = axisStep(largest);
    return std::max(1, (largest + step - 1) / step) * step;
}

QSize TJournalChartView::minimumSizeHint() const {
    return {560, 14 * fontMetrics().height()};
}

QSize TJournalChartView::sizeHint() const {
    return {900, 20 * fontMetrics().height()};
}

QColor TJournalChartView::colourOf(int index, bool rest) {
    // Colours told apart also by those who do not see red and green apart (Okabe and Ito).
    static const QList<QColor> colours{QColor(0x56, 0xb4, 0xe9), QColor(0xe6, 0x9f, 0x00),
                                       QColor(0x00, 0x9e, 0x73), QColor(0xf0, 0xe4, 0x42),
                                       QColor(0xcc, 0x79, 0xa7), QColor(0xd5, 0x5e, 0x00),
                                       QColor(0x00, 0x72, 0xb2), QColor(0xb0, 0xa0, 0x80)};
    // Both tables hold eight entries, so series 8 looks like series 0; a rest series is always
    // light grey with dense dots.
    return rest ? QColor(0xc8, 0xc8, 0xc8) : colours[index % colours.size()];
}

Qt::BrushStyle TJournalChartView::hatchOf(int index, bool rest) {
    static const QList<Qt::BrushStyle> hatches{
        Qt::NoBrush,    Qt::BDiagPattern,     Qt::FDiagPattern, Qt::HorPattern,
        Qt::VerPattern, Qt::DiagCrossPattern, Qt::CrossPattern, Qt::Dense6Pattern};
    return rest ? Qt::Dense5Pattern : hatches[index % hatches.size()];
}

// Colour first, then the hatch in translucent black over it, then a dark outline; save and restore
// keep the caller's pen and brush.
void TJournalChartView::fillBand(QPainter& p, const QRectF& rect, int index, bool rest) const {
    p.fillRect(rect, colourOf(index, rest));
    const Qt::BrushStyle hatch = hatchOf(index, rest);
    if (hatch != Qt::NoBrush) {
        QBrush brush(QColor(0, 0, 0, 150), hatch);
        // The hatch keeps its place on the page, not on each bar: bars next to each other
        // read as one band.
        p.setBrushOrigin(0, 0);
        p.fillRect(rect, brush);
    }
    p.save();
    p.setPen(QColor(0, 0, 0, 170));
    p.setBrush(Qt::NoBrush);
    p.drawRect(rect);
    p.restore();
}

void TJournalChartView::paintEvent(QPaintEvent* /*event*/) {
    QPainter p(this);
    paint(p, rect());
}

QImage TJournalChartView::image() const {
    QImage image(size(), QImage::Format_ARGB32_Premultiplied);
    QPainter p(&image);
    // A painter on an image does not take the widget's font, and the layout measures text with the
    // painter's font.
    p.setFont(font());
    paint(p, image.rect());
    p.end();
    return image;
}

void TJournalChartView::paint(QPainter& p, const QRect& area) const {
    p.fillRect(area, palette().color(QPalette::Base));
    p.setPen(palette().color(QPalette::Text));
    p.setRenderHint(QPainter::Antialiasing, false);
    const QRect inner = area.adjusted(kMargin, kMargin, -kMargin, -kMargin);
    // A measuring pass with no drawing, to know how much height the panels must leave free.
    const int legendH = paintLegend(p, inner, true);
    const QRect panels = inner.adjusted(0, 0, 0, -(legendH > 0 ? legendH + kGap : 0));
    // The waits need five bars; the orders take the rest, up to a month of days.
    const int waitsW = std::clamp(panels.width() * 34 / 100, 240, 420);
    const QRect orders(panels.left(), panels.top(), panels.width() - waitsW - 2 * kGap,
                       panels.height());
    const QRect waits(orders.right() + 2 * kGap, panels.top(), waitsW, panels.height());
    paintOrders(p, orders);
    paintWaits(p, waits);
    if (legendH > 0)
        paintLegend(p, QRect(inner.left(), panels.bottom() + kGap, inner.width(), legendH), false);
}

void TJournalChartView::paintOrders(QPainter& p, const QRect& area) const {
    const bool hours = m_chart.step == JournalChart::csHour;
    const int buckets = static_cast<int>(m_chart.starts.size());
    int largest = 0;
    for (int b = 0; b < buckets; ++b)
        largest = std::max(largest, m_chart.ordersAt(b));
    const Plot plot = drawAxes(
        p, area, hours ? QStringLiteral("Заказы по часам") : QStringLiteral("Заказы по дням"),
        QStringLiteral("заказов"),
        hours ? QStringLiteral("час дня, ч") : QStringLiteral("день, дд.мм"), largest, 2);
    const QRect& f = plot.frame;
    // No buckets means no slot width to divide into.
    if (f.height() <= 0 || buckets == 0)
        return;
    const QFontMetrics fm = p.fontMetrics();
    // The axes stay drawn, so an empty period still shows its scale.
    if (m_chart.series.isEmpty())
        p.drawText(f, Qt::AlignCenter, QStringLiteral("Заказов за период нет"));
    const double slot = double(f.width()) / buckets;
    // At least one pixel, so a month of days in a narrow panel still shows each bar.
    const double barW = std::max(1.0, slot * 0.75);
    for (int b = 0; b < buckets; ++b) {
        // Each series stacks on top of the ones before it in the same bucket; bottom moves up by
        // each band drawn.
        double bottom = f.bottom();
        const double x = f.left() + b * slot + (slot - barW) / 2;
        for (qsizetype s = 0; s < m_chart.series.size(); ++s) {
            const JournalChartSeries& series = m_chart.series[s];
            const int count = series.counts.value(b);
            // An empty band is skipped rather than drawn as a zero-height outline.
            if (count == 0)
                continue;
            const double h = heightOf(plot, count);
            fillBand(p, QRectF(x, bottom - h, barW, h), static_cast<int>(s), series.rest);
            bottom -= h;
        }
    }
    // The buckets' names, as many as fit side by side.
    const QString widest = hours ? QStringLiteral("00") : QStringLiteral("00.00");
    const int labelW = fm.horizontalAdvance(widest) + kGap;
    // Labels at every n-th bucket so they do not overlap: with labels 40 pixels wide and slots of
    // 12.5, ceil(3.2) is 4, so every fourth bucket is named.
    const int every = std::max(1, static_cast<int>(std::ceil(labelW / slot)));
    for (int b = 0; b < buckets; b += every) {
        const QDateTime& start = m_chart.starts[b];
        // The hour of the clock is the bucket's number, also on the day an hour is missing.
        const QString text = hours ? QString::number(b) : start.toString(QStringLiteral("dd.MM"));
        const int cx = static_cast<int>(f.left() + b * slot + slot / 2);
        p.drawLine(cx, f.bottom(), cx, f.bottom() + 3);
        // The label box is twice the label's width, centred on the tick, so centring does not clip
        // it.
        p.drawText(QRect(cx - labelW, f.bottom() + kGap / 2, 2 * labelW, fm.height()),
                   Qt::AlignHCenter | Qt::AlignTop, text);
    }
}

void TJournalChartView::paintWaits(QPainter& p, const QRect& area) const {
    int largest = 0;
    for (const int n : m_chart.waits)
        largest = std::max(largest, n);
    const Plot plot = drawAxes(p, area, QStringLiteral("Ожидание ответа"),
                               QStringLiteral("заказов"), QStringLiteral("ожидание"), largest, 2);
    const QRect& f = plot.frame;
    if (f.height() <= 0)
        return;
    const QFontMetrics fm = p.fontMetrics();
    const int bins = JournalChart::kWaitBins;
    // The wait bins are fixed in number, so their slots do not depend on the data.
    const double slot = double(f.width()) / bins;
    const double barW = slot * 0.7;
    for (int b = 0; b < bins; ++b) {
        const double x = f.left() + b * slot + (slot - barW) / 2;
        const int count = m_chart.waits[b];
        if (count > 0) {
            const double h = heightOf(plot, count);
            p.fillRect(QRectF(x, f.bottom() - h, barW, h), QColor(0x9a, 0xb8, 0xd0));
            p.save();
            p.setPen(QColor(0, 0, 0, 170));
            p.drawRect(QRectF(x, f.bottom() - h, barW, h));
            p.restore();
            // The count over its bar: the reader need not measure it against the axis.
            p.drawText(QRectF(x - slot, f.bottom() - h - fm.height(), barW + 2 * slot, fm.height()),
                       Qt::AlignHCenter | Qt::AlignBottom, QString::number(count));
        }
        // "более 5 мин" is wider than its bar: the names wrap onto a second line.
        p.drawText(
            QRectF(f.left() + b * slot + 2, f.bottom() + kGap / 2, slot - 4, 2 * fm.height()),
            Qt::AlignHCenter | Qt::AlignTop | Qt::TextWordWrap, JournalChart::waitLabels()[b]);
    }
}

// Returns the legend's height; the same layout runs in both passes with the same font, so the
// measured height matches what is drawn.
int TJournalChartView::paintLegend(QPainter& p, const QRect& area, bool measureOnly) const {
    if (m_chart.series.isEmpty())
        return 0;
    const QFontMetrics fm = p.fontMetrics();
    // A row is as tall as the taller of a text line and a swatch, plus two pixels.
    const int line = std::max(fm.height(), kSwatchH) + 2;
    int x = area.left();
    int y = area.top();
    for (qsizetype s = 0; s < m_chart.series.size(); ++s) {
        const JournalChartSeries& series = m_chart.series[s];
        const bool rest = series.rest;
        // A name longer than a third of the width ends in "…".
        const QString label =
            fm.elidedText(QStringLiteral("%1: %2").arg(series.label).arg(series.total),
                          Qt::ElideMiddle, area.width() / 3);
        const int width = kSwatchW + kGap + fm.horizontalAdvance(label) + 3 * kGap;
        // Wraps only an item that is not first in its row, so one wider than the whole area still
        // gets a row of its own.
        if (x > area.left() && x + width > area.right()) {
            x = area.left();
            y += line;
        }
        if (!measureOnly) {
            fillBand(p, QRectF(x, y + (line - kSwatchH) / 2.0, kSwatchW, kSwatchH),
                     static_cast<int>(s), rest);
            p.drawText(QRect(x + kSwatchW + kGap, y, width, line), Qt::AlignLeft | Qt::AlignVCenter,
                       label);
        }
        x += width;
    }
    // Rows used times row height: one row gives line, two give 2 × line.
    return y + line - area.top();
}
