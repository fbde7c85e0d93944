#include "ui/JournalTotalsView.h"

#include "ui/Boxes.h"
#include "ui/JournalChartView.h"
#include "ui/JournalModel.h"

#include <QDir>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QImageWriter>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QSaveFile>
#include <QScrollBar>
#include <QSplitter>
#include <QTableWidget>
#include <QVBoxLayout>

#include <algorithm>

namespace {

// The widest a name column grows, in characters of the table's font.
constexpr int kNameChars = 32;

// How much of the period a kiosk was connected; a dash where no connection event tells.
QString availabilityText(double share) {
    return share < 0 ? QStringLiteral("—") : QStringLiteral("%1 %").arg(share * 100, 0, 'f', 1);
}

QString askPngName(QWidget* parent, const QString& suggested) {
    return QFileDialog::getSaveFileName(parent, QStringLiteral("Сохранить PNG"), suggested,
                                        QStringLiteral("Изображение PNG (*.png)"));
}

} // namespace

const QList<JournalDecision>& TJournalTotalsView::decisions() {
    static const QList<JournalDecision> all{JournalDecision::Confirmed, JournalDecision::Cancelled,
                                            JournalDecision::Returned,  JournalDecision::Ended,
                                            JournalDecision::Closed,    JournalDecision::Open};
    return all;
}

int TJournalTotalsView::medianColumn() {
    return colFirstDecision + 2 * static_cast<int>(decisions().size());
}

int TJournalTotalsView::longestColumn() {
    return medianColumn() + 1;
}

int TJournalTotalsView::availabilityColumn() {
    return medianColumn() + 2;
}

int TJournalTotalsView::consoleColumn() {
    return availabilityColumn() + 1;
}

TJournalTotalsView::TJournalTotalsView(QWidget* parent)
    : QWidget(parent)
    , m_askFileName(askPngName) {
    setObjectName(QStringLiteral("frmJournalTotals"));
    auto* root = new QVBoxLayout(this);
    auto* top = new QHBoxLayout;
    lblJournalTotalsPeriod = new QLabel(this);
    lblJournalTotalsPeriod->setObjectName(QStringLiteral("lblJournalTotalsPeriod"));
    top->addWidget(lblJournalTotalsPeriod, 1);
    btnJournalChartPng = new QPushButton(QStringLiteral("Сохранить PNG"), this);
    btnJournalChartPng->setObjectName(QStringLiteral("btnJournalChartPng"));
    btnJournalChartPng->setToolTip(QStringLiteral("Сохранить график итогов как изображение"));
    connect(btnJournalChartPng, &QPushButton::clicked, this,
            &TJournalTotalsView::btnJournalChartPngClick);
    top->addWidget(btnJournalChartPng);
    root->addLayout(top);

    // The table above, the chart below: on a screen of 1024×768 both are whole, and the
    // operator moves the line between them to see more of one.
    splJournalTotals = new QSplitter(Qt::Vertical, this);
    splJournalTotals->setObjectName(QStringLiteral("splJournalTotals"));
    splJournalTotals->setChildrenCollapsible(false);
    tblJournalTotals = new QTableWidget(splJournalTotals);
    tblJournalTotals->setObjectName(QStringLiteral("tblJournalTotals"));
    tblJournalTotals->setEditTriggers(QAbstractItemView::NoEditTriggers);
    tblJournalTotals->setSelectionBehavior(QAbstractItemView::SelectRows);
    tblJournalTotals->verticalHeader()->hide();
    tblJournalTotals->setWordWrap(false); // a long name ends in "…" on its one line
    QStringList headers{QStringLiteral("Киоск"), QStringLiteral("Заказов"),
                        QStringLiteral("Сумма")};
    for (const JournalDecision d : decisions())
        headers << JournalModel::decisionText(d) << QStringLiteral("сумма");
    headers << QStringLiteral("Ожидание, медиана") << QStringLiteral("Ожидание, наибольшее")
            << QStringLiteral("Доступность");
    headers << QStringLiteral("Касса");
    tblJournalTotals->setColumnCount(static_cast<int>(headers.size()));
    tblJournalTotals->setHorizontalHeaderLabels(headers);
    setConsoleColumn(false);
    tblJournalTotals->setMinimumHeight(4 * fontMetrics().height());
    splJournalTotals->addWidget(tblJournalTotals);
    frmJournalChart = new TJournalChartView(splJournalTotals);
    splJournalTotals->addWidget(frmJournalChart);
    splJournalTotals->setStretchFactor(0, 1);
    splJournalTotals->setStretchFactor(1, 1);
    connect(splJournalTotals, &QSplitter::splitterMoved, this, [this] { m_splitMoved = true; });
    root->addWidget(splJournalTotals, 1);
}

void TJournalTotalsView::setShowConsole(bool show) {
    m_showConsole = show;
    if (tblJournalTotals->rowCount() > 0)
        setSummary(m_summary, lblJournalTotalsPeriod->text());
    else
        setConsoleColumn(show);
}

void TJournalTotalsView::setConsoleColumn(bool shown) {
    // The header item of the column stays with the table when the column goes.
    tblJournalTotals->setColumnCount(shown ? consoleColumn() + 1 : consoleColumn());
    if (shown && !tblJournalTotals->horizontalHeaderItem(consoleColumn()))
        tblJournalTotals->setHorizontalHeaderItem(consoleColumn(),
                                                  new QTableWidgetItem(QStringLiteral("Касса")));
}

void TJournalTotalsView::setSummary(const JournalSummary& summary, const QString& periodText) {
    // Read again, the totals stay where the operator had scrolled them, also through the
    // empty table shown while they are read.
    QScrollBar* across = tblJournalTotals->horizontalScrollBar();
    QScrollBar* down = tblJournalTotals->verticalScrollBar();
    if (!m_summary.kiosks.isEmpty()) {
        m_acrossAt = across->value();
        m_downAt = down->value();
    }
    m_summary = summary;
    lblJournalTotalsPeriod->setText(periodText);
    frmJournalChart->setChart(summary.chart);
    tblJournalTotals->setRowCount(0);
    bool consoles = m_showConsole;
    for (const JournalTotals& t : summary.kiosks)
        consoles = consoles || t.console != summary.kiosks.constFirst().console;
    setConsoleColumn(consoles);
    for (const JournalTotals& t : summary.kiosks)
        addRow(t, t.kiosk);
    addRow(summary.all, QStringLiteral("Все киоски"));
    tblJournalTotals->resizeColumnsToContents();
    // A long name ends in "…" (whole in its tool tip) rather than pushing the numbers out
    // of sight.
    const int widest = fontMetrics().averageCharWidth() * kNameChars;
    for (const int column : {int(colKiosk), consoleColumn()})
        if (column < tblJournalTotals->columnCount() &&
            tblJournalTotals->columnWidth(column) > widest)
            tblJournalTotals->setColumnWidth(column, widest);
    // The empty table shown while the totals are read keeps the height of the last ones:
    // the table does not jump, and a scrolled one stays where it was.
    if (!summary.kiosks.isEmpty())
        fitTable();
    tblJournalTotals->doItemsLayout(); // the scroll bars' ranges for the new table
    across->setValue(m_acrossAt);
    down->setValue(m_downAt);
}

void TJournalTotalsView::addRow(const JournalTotals& t, const QString& name) {
    const int row = tblJournalTotals->rowCount();
    tblJournalTotals->insertRow(row);
    const auto put = [&](int column, const QString& text, bool number = true) {
        auto* item = new QTableWidgetItem(text);
        if (number)
            item->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
        else
            item->setToolTip(text);
        tblJournalTotals->setItem(row, column, item);
    };
    put(colKiosk, name, false);
    put(colOrders, QString::number(t.count));
    put(colSum, JournalModel::sumText(t.sum));
    int column = colFirstDecision;
    for (const JournalDecision d : decisions()) {
        const auto it = t.byDecision.find(d);
        const JournalDecisionTotal total =
            it == t.byDecision.end() ? JournalDecisionTotal{} : it->second;
        put(column++, QString::number(total.count));
        put(column++, JournalModel::sumText(total.sum));
    }
    const bool waited = t.decided > 0;
    put(medianColumn(), waited ? JournalModel::waitText(t.medianWait) : QString());
    put(longestColumn(), waited ? JournalModel::waitText(t.longestWait) : QString());
    put(availabilityColumn(), availabilityText(t.availability));
    if (tblJournalTotals->columnCount() > consoleColumn())
        put(consoleColumn(), t.console, false);
}

void TJournalTotalsView::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    fitTable();
}

void TJournalTotalsView::fitTable() {
    // From the splitter's height, not its sizes: those of a page not yet shown are none
    // yet, and would be the splitter's own halves when it shows.
    if (m_splitMoved)
        return;
    const int total = splJournalTotals->height() - splJournalTotals->handleWidth();
    if (total <= 0)
        return;
    int want = tblJournalTotals->horizontalHeader()->sizeHint().height() +
               tblJournalTotals->horizontalScrollBar()->sizeHint().height() +
               2 * tblJournalTotals->frameWidth();
    for (int row = 0; row < tblJournalTotals->rowCount(); ++row)
        want += tblJournalTotals->rowHeight(row);
    want = std::min(std::max(std::min(want, total / 2), tblJournalTotals->minimumHeight()), total);
    splJournalTotals->setSizes({want, total - want});
}

void TJournalTotalsView::btnJournalChartPngClick() {
    const QList<QDateTime>& starts = m_summary.chart.starts;
    QString days;
    if (!starts.isEmpty()) {
        const QString first = starts.constFirst().toString(QStringLiteral("yyyy-MM-dd"));
        const QString last = starts.constLast().toString(QStringLiteral("yyyy-MM-dd"));
        days = QLatin1Char('-') + (first == last ? first : first + QLatin1Char('-') + last);
    }
    QPointer<TJournalTotalsView> self(this);
    const QString path = m_askFileName(this, QStringLiteral("итоги%1.png").arg(days));
    if (!self || path.isEmpty())
        return;
    // Through a file of its own, renamed over the name only when whole: a failed write
    // leaves a file of that name as it was, and the chart stays to be saved elsewhere.
    QSaveFile file(path);
    QString reason;
    if (!file.open(QIODevice::WriteOnly)) {
        reason = file.errorString();
    } else {
        QImageWriter writer(&file, "png");
        if (!writer.write(frmJournalChart->image())) {
            reason = writer.errorString();
            file.cancelWriting();
        } else if (!file.commit()) {
            reason = file.errorString();
        }
    }
    if (reason.isEmpty())
        return;
    showMessageBox(this, QMessageBox::Critical, QStringLiteral("Ошибка"),
                   QStringLiteral("Не удалось сохранить файл\n%1\n%2")
                       .arg(QDir::toNativeSeparators(path), reason));
}
