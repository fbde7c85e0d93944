/*
 * Keeps a text view in step with the core's kiosk log. Added queues formatted lines that pass the
 * combo box's filter while the view is visible, and a single-shot timer writes them in one append
 * a moment later. Rebuild drops the queue and redraws from all kept lines; SetKiosks refills the
 * filter. The view and the queue each hold at most kMaxLines lines.
 */
#include "ui/KioskLog.h"

#include <QComboBox>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QTimer>

TKioskLog::TKioskLog(const KioskLogLines* lines, QPlainTextEdit* view, QComboBox* filter,
                     QObject* parent)
    : QObject(parent)
    , m_lines(lines)
    , m_view(view)
    , m_filter(filter)
    , m_flushTimer(new QTimer(this)) {
    m_view->setReadOnly(true);
    m_view->setMaximumBlockCount(kMaxLines);
    m_view->setLineWrapMode(QPlainTextEdit::NoWrap);
    m_flushTimer->setSingleShot(true);
    m_flushTimer->setInterval(kFlushMs);
    connect(m_flushTimer, &QTimer::timeout, this, &TKioskLog::flush);
    m_filter->addItem(QStringLiteral("Все киоски"));
    connect(m_filter, &QComboBox::currentIndexChanged, this, &TKioskLog::Rebuild);
}

bool TKioskLog::passes(const KioskLogLines::Entry& entry) const {
    // Index 0 is "Все киоски", and -1 (an empty combo) also lets every line through.
    return m_filter->currentIndex() <= 0 || entry.kiosk == m_filter->currentText();
}

void TKioskLog::Added(const KioskLogLines::Entry& entry) {
    if (!m_view->isVisible() || !passes(entry))
        return;
    m_pending.append(KioskLogLines::Format(entry));
    // The oldest queued line goes first, as the view would drop it on append anyway.
    if (m_pending.size() > kMaxLines)
        m_pending.removeFirst();
    if (!m_flushTimer->isActive())
        m_flushTimer->start();
}

void TKioskLog::SetKiosks(const QStringList& names) {
    const QString current = m_filter->currentIndex() > 0 ? m_filter->currentText() : QString();
    // With currentIndexChanged blocked, Rebuild runs only below, when the chosen kiosk is gone:
    // "K2" missing from names gives index -1, the filter falls back to 0 and the view is redrawn.
    QSignalBlocker block(m_filter);
    while (m_filter->count() > 1)
        m_filter->removeItem(1);
    m_filter->addItems(names);
    const int index = current.isEmpty() ? 0 : m_filter->findText(current);
    m_filter->setCurrentIndex(index < 0 ? 0 : index);
    if (index < 0)
        Rebuild();
}

void TKioskLog::Rebuild() {
    // Queued lines would repeat ones the full redraw already shows.
    m_pending.clear();
    m_flushTimer->stop();
    QStringList text;
    for (const KioskLogLines::Entry& entry : m_lines->Entries())
        if (passes(entry))
            text.append(KioskLogLines::Format(entry));
    m_view->setPlainText(text.join(QLatin1Char('\n')));
    m_view->verticalScrollBar()->setValue(m_view->verticalScrollBar()->maximum());
}

void TKioskLog::flush() {
    if (m_pending.isEmpty())
        return;
    // Follow the end only when the operator is at the end, not while reading above.
    QScrollBar* bar = m_view->verticalScrollBar();
    // A margin of 2 counts a view scrolled almost to the bottom as at the end.
    const bool atEnd = bar->value() >= bar->maximum() - 2;
    m_view->appendPlainText(m_pending.join(QLatin1Char('\n')));
    m_pending.clear();
    if (atEnd)
        bar->setValue(bar->maximum());
}
