#pragma once

#include "journal/JournalTotals.h"

#include <QList>
#include <QWidget>

#include <functional>
#include <utility>

class QLabel;
class QPushButton;
class QSplitter;
class QTableWidget;
class TJournalChartView;

// "Итоги": the orders of a period per kiosk and for all kiosks together — how many and
// for how much by decision, how long customers waited (median and longest), and how much
// of the period each kiosk was connected. Below the table, the same figures drawn: the
// orders per hour or day by kiosk and the waits in bins; "Сохранить PNG" saves that chart.
class TJournalTotalsView : public QWidget {
    Q_OBJECT
public:
    // The table's columns: kiosk, orders, sum, then a count and a sum per decision (in
    // decisions()' order), then the waits and the availability; last the console, where
    // it is shown.
    enum Column { colKiosk, colOrders, colSum, colFirstDecision };
    static const QList<JournalDecision>& decisions();
    static int medianColumn();
    static int longestColumn();
    static int availabilityColumn();
    static int consoleColumn();

    // Asks where to save the chart; an empty name means the operator changed their mind.
    using FileNameAsker = std::function<QString(QWidget* parent, const QString& suggested)>;

    explicit TJournalTotalsView(QWidget* parent = nullptr);

    // Replaces the file dialog of "Сохранить PNG" (tests give the name directly).
    void setFileNameAsker(FileNameAsker asker) { m_askFileName = std::move(asker); }

    // The column "Касса": the shared journal totals every console's kiosks, and the same
    // kiosk names may stand at several of them. Shown also for a summary of more than one
    // console.
    void setShowConsole(bool show);

    // Shows the totals; the row "Все киоски" comes last.
    void setSummary(const JournalSummary& summary, const QString& periodText);
    const JournalSummary& summary() const { return m_summary; }

    QLabel* lblJournalTotalsPeriod = nullptr;
    QPushButton* btnJournalChartPng = nullptr;
    QSplitter* splJournalTotals = nullptr;
    QTableWidget* tblJournalTotals = nullptr;
    TJournalChartView* frmJournalChart = nullptr;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void btnJournalChartPngClick();
    // Gives the table the height of its rows, up to half of the height, and the chart the
    // rest, until the operator moves the line between them.
    void fitTable();
    void addRow(const JournalTotals& totals, const QString& name);

    void setConsoleColumn(bool shown);

    JournalSummary m_summary;
    FileNameAsker m_askFileName;
    bool m_showConsole = false;
    bool m_splitMoved = false;
    int m_acrossAt = 0; // where the table was scrolled to
    int m_downAt = 0;
};
