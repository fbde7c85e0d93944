#pragma once

#include <QObject>

#include <vector>

class QAbstractItemModel;
class QModelIndex;
class QTimer;

// What changed in a list model during one turn of the event loop, for a face that sends
// changes elsewhere (the web's event stream, the shared database): each changed row once
// however often it changed, or "the whole list" when rows came, went or moved, since a
// row's number then no longer says which kiosk it was. ready() comes once the turn's
// posted changes are all handled, so a storm of changes costs one send.
//
// Main thread only.
class ListTurnChanges : public QObject {
    Q_OBJECT
public:
    struct Changes {
        bool whole = false;    // the list changed as a whole: every row is due
        std::vector<int> rows; // else the rows that changed, in the order they first did
    };

    explicit ListTurnChanges(const QAbstractItemModel* model, QObject* parent = nullptr);

    // What gathered since the last Take, and nothing gathered any more.
    Changes Take();
    // Forgets what gathered.
    void Clear();
    // The whole list is due at the end of this turn, whatever changed.
    void MarkWhole();
    bool Pending() const;

signals:
    void ready();

private:
    void rowsChanged(const QModelIndex& topLeft, const QModelIndex& bottomRight);
    void arm();

    const QAbstractItemModel* m_model;
    QTimer* m_timer;
    bool m_whole = false;
    std::vector<int> m_rows;
    std::vector<char> m_marked; // by row: already in m_rows
};
