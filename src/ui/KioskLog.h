#pragma once

#include "console/KioskLogLines.h"

#include <QObject>
#include <QString>
#include <QTime>

class QComboBox;
class QPlainTextEdit;
class QTimer;

// The main window's "Лог работы": the console core's kiosk log (the last kMaxLines trace
// lines of all kiosks with the time they arrived), shown for all kiosks or one. The core
// keeps the lines whatever is shown; the view is written only while it is visible, in
// batches a few times a second, so a thousand quiet kiosks cost no painting while the
// operator looks elsewhere.
class TKioskLog : public QObject {
    Q_OBJECT
public:
    static constexpr int kMaxLines = KioskLogLines::kMaxLines;
    static constexpr int kFlushMs = 250;

    // lines: the core's log, which outlives this view.
    TKioskLog(const KioskLogLines* lines, QPlainTextEdit* view, QComboBox* filter,
              QObject* parent = nullptr);

    // A line the log just kept: shown at the next batch when it passes the filter.
    void Added(const KioskLogLines::Entry& entry);
    // The kiosk names the filter offers, after "Все киоски"; keeps the current choice.
    void SetKiosks(const QStringList& names);
    // Shows the kept lines that pass the filter; called when the view becomes visible.
    void Rebuild();

    int Count() const { return m_lines->Count(); }

private:
    bool passes(const KioskLogLines::Entry& entry) const;
    void flush();

    const KioskLogLines* m_lines;
    QPlainTextEdit* m_view;
    QComboBox* m_filter;
    QTimer* m_flushTimer;
    QStringList m_pending;
};
