#pragma once

#include "journal/JournalTotals.h"

#include <QList>
#include <QWidget>

class QLabel;
class QTableWidget;

// "Итоги": the orders of a period per kiosk and for all kiosks together — how many and
// for how much by decision, how long customers waited (median and longest), and how much
// of the period each kiosk was connected.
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

    explicit TJournalTotalsView(QWidget* parent = nullptr);

    // The column "Касса": the shared journal totals every console's kiosks, and the same
    // kiosk names may stand at several of them. Shown also for a summary of more than one
    // console.
    void setShowConsole(bool show);

    // Shows the totals; the row "Все киоски" comes last.
    void setSummary(const JournalSummary& summary, const QString& periodText);
    const JournalSummary& summary() const { return m_summary; }

    QLabel* lblJournalTotalsPeriod = nullptr;
    QTableWidget* tblJournalTotals = nullptr;

private:
    void addRow(const JournalTotals& totals, const QString& name);

    void setConsoleColumn(bool shown);

    JournalSummary m_summary;
    bool m_showConsole = false;
    int m_acrossAt = 0; // where the table was scrolled to
    int m_downAt = 0;
};
