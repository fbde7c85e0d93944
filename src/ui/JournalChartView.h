#pragma once

#include "journal/JournalChart.h"

#include <QColor>
#include <QImage>
#include <QWidget>

class QPainter;

// The chart of "Итоги", drawn with QPainter: on the left the orders of the period per hour
// or day, stacked by kiosk, on the right how long the decided ones waited. Every band has
// a colour and a hatch of its own and a line in the legend, so that a printout in grey or
// an eye that does not tell the colours apart still tells the kiosks apart.
class TJournalChartView : public QWidget {
    Q_OBJECT
public:
    explicit TJournalChartView(QWidget* parent = nullptr);

    void setChart(const JournalChart& chart);
    const JournalChart& chart() const { return m_chart; }

    // The chart as the widget draws it, at its size, on an opaque background.
    QImage image() const;

    // The colour and the hatch of band index; the band of the rest ("прочие") is grey.
    static QColor colourOf(int index, bool rest);
    static Qt::BrushStyle hatchOf(int index, bool rest);

    // The axis of values up to largest: a round step (1, 2 or 5 times a power of ten), the
    // smallest of five lines at most, and the top, largest rounded up to a whole step.
    static int axisStep(int largest);
    static int axisTop(int largest);

    QSize minimumSizeHint() const override;
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void paint(QPainter& p, const QRect& area) const;
    void paintOrders(QPainter& p, const QRect& area) const;
    void paintWaits(QPainter& p, const QRect& area) const;
    int paintLegend(QPainter& p, const QRect& area, bool measureOnly) const;
    void fillBand(QPainter& p, const QRectF& rect, int index, bool rest) const;

    JournalChart m_chart;
};
