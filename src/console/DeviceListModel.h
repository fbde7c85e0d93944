#pragma once

#include "kiosk/ClientThread.h"

#include <QAbstractTableModel>

#include <functional>
#include <memory>

// The kiosk list as every face of the console shows it: one row per kiosk record in
// configuration order, the columns of the main window's list, and roles for what the
// board and other faces draw (the state's words alone, the order's wait, the cell's
// colours, the image's name). The texts, images and colours follow console/DeviceStatus.
//
// It reads the records as they are at each call and keeps nothing of them; whoever
// changes the list tells it (the console core does, for its own list).
class DeviceListModel : public QAbstractTableModel {
    Q_OBJECT
public:
    enum Column { ColName, ColAddress, ColStatus, ColVersion, ColHealth, ColumnCount };
    enum Role {
        DeviceRole = Qt::UserRole + 1, // the record's address (quintptr): it names the row
        IconNameRole,                  // "list-<n>", the image of the kiosk's state
        StateTextRole,                 // the state's words, without the order's wait
        OrderWaitRole,      // "ждёт подтверждения mm:ss" while an order waits
        WaitingRole,        // bool: an order of the kiosk waits
        CellNoteRole,       // the board's line under the state (short forms after U+009C)
        CellBackgroundRole, // TColor of the board's cell, as stored
        CellTextRole,       // TColor of the cell's text, as stored
        EnabledRole,        // bool
        IdRole,             // the record's stable id, which other programs call it by
        SinceRole,          // QDateTime (UTC) the kiosk entered its state; invalid: not yet heard
    };

    // The wait text of a kiosk's order; empty when none waits.
    using OrderWait = std::function<QString(const TDeviceItem&)>;

    explicit DeviceListModel(const TDeviceItemList* devices, OrderWait orderWait = {},
                             QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation,
                        int role = Qt::DisplayRole) const override;

    // The row of a record; -1 when the list does not hold it.
    int RowOf(const TDeviceItem* device) const;
    std::shared_ptr<TDeviceItem> DeviceAt(int row) const;

    // What the owner of the list tells: a record's row changed (null: every row, the
    // board's colours for one), a record is about to join or leave at row, the whole list
    // is about to be read anew.
    void KioskChanged(const TDeviceItem* device);
    void BeginAdd(int row);
    void EndAdd();
    void BeginRemove(int row);
    void EndRemove();
    void BeginReset();
    void EndReset();

private:
    const TDeviceItemList* m_devices;
    OrderWait m_orderWait;
};
