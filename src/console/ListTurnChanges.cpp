/*
 * Gathers a list model's changes until the event loop's next turn. Each dataChanged row is added
 * once, in first-seen order. Any structural signal or reset collapses everything into "whole". A
 * single-shot zero-interval timer emits ready once per turn. Take hands the gathered state over
 * and starts afresh.
 */
#include "console/ListTurnChanges.h"

#include <QAbstractItemModel>
#include <QTimer>

#include <algorithm>

ListTurnChanges::ListTurnChanges(const QAbstractItemModel* model, QObject* parent)
    : QObject(parent)
    , m_model(model)
    , m_timer(new QTimer(this)) {
    // A zero timer fires after the events already posted: the turn's changes are in.
    m_timer->setSingleShot(true);
    m_timer->setInterval(0);
    connect(m_timer, &QTimer::timeout, this, &ListTurnChanges::ready);
    connect(model, &QAbstractItemModel::dataChanged, this, &ListTurnChanges::rowsChanged);
    connect(model, &QAbstractItemModel::rowsInserted, this, &ListTurnChanges::MarkWhole);
    connect(model, &QAbstractItemModel::rowsRemoved, this, &ListTurnChanges::MarkWhole);
    connect(model, &QAbstractItemModel::rowsMoved, this, &ListTurnChanges::MarkWhole);
    connect(model, &QAbstractItemModel::modelReset, this, &ListTurnChanges::MarkWhole);
    connect(model, &QAbstractItemModel::layoutChanged, this, &ListTurnChanges::MarkWhole);
}

ListTurnChanges::Changes ListTurnChanges::Take() {
    // Stopping the timer keeps ready from firing later for changes this call already handed over.
    m_timer->stop();
    Changes changes;
    changes.whole = m_whole;
    // When whole is set, m_rows is already empty, because MarkWhole cleared it and rowsChanged
    // ignores rows afterwards.
    if (!m_whole)
        changes.rows = std::move(m_rows);
    Clear();
    return changes;
}

void ListTurnChanges::Clear() {
    m_whole = false;
    m_rows.clear();
    m_marked.clear();
}

void ListTurnChanges::MarkWhole() {
    // Rows noted before now may stand elsewhere: the whole list has them all.
    m_rows.clear();
    m_marked.clear();
    m_whole = true;
    arm();
}

bool ListTurnChanges::Pending() const {
    return m_whole || !m_rows.empty();
}

void ListTurnChanges::rowsChanged(const QModelIndex& topLeft, const QModelIndex& bottomRight) {
    if (m_whole)
        return;
    const int rows = m_model->rowCount();
    // The marks grow with the model. With rows 0–4 marked and the model now at 8 rows, rows 5–7
    // are added unmarked.
    if (int(m_marked.size()) < rows)
        m_marked.resize(std::size_t(rows), 0);
    // An invalid topLeft (row -1) starts at 0, and rows past the current count are skipped. For
    // example, changes to rows 2–4 and then 3–6 give rows 2, 3, 4, 5, 6.
    for (int row = std::max(topLeft.row(), 0); row <= bottomRight.row() && row < rows; ++row) {
        if (!m_marked[std::size_t(row)]) {
            m_marked[std::size_t(row)] = 1;
            m_rows.push_back(row);
        }
    }
    arm();
}

void ListTurnChanges::arm() {
    // Only the first change of a turn starts the timer, so later changes never push ready further
    // back.
    if (!m_timer->isActive())
        m_timer->start();
}
