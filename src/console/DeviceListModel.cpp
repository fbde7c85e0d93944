/*
 * Presents the console's kiosk list as a flat Qt table. Rows are read from the list at each call
 * through Count, indexing and IndexOf, and texts, images and colours come from the DeviceStatus
 * helpers. The optional OrderWait callback supplies the waiting-order text that the status column,
 * tool tip and board roles add. Because the model keeps no copy to compare against, the list's
 * owner must bracket every insertion, removal or rebuild with the matching Begin/End pair and
 * report changed records through KioskChanged.
 */
#include "console/DeviceListModel.h"

#include "console/DashboardSettings.h"
#include "console/DeviceStatus.h"

DeviceListModel::DeviceListModel(const TDeviceItemList* devices, OrderWait orderWait,
                                 QObject* parent)
    : QAbstractTableModel(parent)
    , m_devices(devices)
    , m_orderWait(std::move(orderWait)) {}

int DeviceListModel::rowCount(const QModelIndex& parent) const {
    // A null list reads as empty, and a child index has no rows, since the table is flat.
    return parent.isValid() || !m_devices ? 0 : m_devices->Count();
}

int DeviceListModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : ColumnCount;
}

QVariant DeviceListModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
        return {};
    switch (section) {
    case ColName:
        return QStringLiteral("Название");
    case ColAddress:
        return QStringLiteral("Адрес");
    case ColStatus:
        return QStringLiteral("Статус");
    case ColVersion:
        return QStringLiteral("Версия программы");
    case ColHealth:
        return QStringLiteral("Связь");
    default:
        return {};
    }
}

QVariant DeviceListModel::data(const QModelIndex& index, int role) const {
    // The row is checked against the list's current count, so an index past its end yields an
    // empty value rather than an out-of-range read.
    if (!index.isValid() || index.row() >= rowCount())
        return {};
    const TDeviceItem& device = *(*m_devices)[index.row()];
    // Runs only for the roles that ask for it. With no callback it gives an empty text, which
    // every role below reads as no order waiting.
    const auto wait = [&] { return m_orderWait ? m_orderWait(device) : QString(); };
    switch (role) {
    case Qt::DisplayRole:
        switch (index.column()) {
        case ColName:
            return device.Name;
        case ColAddress:
            return DeviceAddressText(device);
        case ColStatus: {
            // A kiosk whose customer waits for the operator's decision says so after its
            // state, with how long: "Оформление заказа" alone reads like a customer
            // still choosing.
            const QString w = wait();
            // With a wait, the column reads the state, a dash, then the wait; without one, it
            // reads the state alone.
            return w.isEmpty() ? device.GetStatusString()
                               : device.GetStatusString() + QStringLiteral(" — ") + w;
        }
        case ColVersion:
            return DeviceVersionText(device);
        case ColHealth:
            return DeviceHealthText(device);
        default:
            return {};
        }
    case Qt::ToolTipRole: {
        const QString hint = DeviceHealthHint(device);
        // What the status column cannot show at its width is in its tip, in full.
        if (index.column() == ColStatus && !wait().isEmpty())
            return hint.isEmpty()
                       ? data(index, Qt::DisplayRole).toString()
                       : data(index, Qt::DisplayRole).toString() + QLatin1Char('\n') + hint;
        return hint;
    }
    case DeviceRole:
        // The record's address serves as the row's key; it stays meaningful only while the list
        // holds that record.
        return QVariant::fromValue(reinterpret_cast<quintptr>(&device));
    case IconNameRole:
        return DeviceIconName(device);
    case StateTextRole:
        return device.GetStatusString();
    case OrderWaitRole:
        return wait();
    case WaitingRole:
        return !wait().isEmpty();
    case CellNoteRole: {
        // On the board, cells of many kiosks are narrow: "ждёт mm:ss" where the whole
        // does not fit.
        const QString w = wait();
        // The full wait comes first, then the U+009C separator, then a short form built from the
        // wait's last five characters. For a wait ending in 01:23, the short form is ждёт 01:23.
        return w.isEmpty() ? w : w + QChar(0x9C) + QStringLiteral("ждёт ") + w.right(5);
    }
    case CellBackgroundRole:
        // Colours follow the global DashboardSettings as they are at each call, so after a
        // settings change KioskChanged(nullptr) repaints every cell.
        return QVariant::fromValue(CellColors(DashboardSettings, &device).background);
    case CellTextRole:
        return QVariant::fromValue(CellColors(DashboardSettings, &device).text);
    case EnabledRole:
        return device.Enabled();
    case IdRole:
        return device.Id;
    case SinceRole:
        return device.StateSince();
    default:
        return {};
    }
}

int DeviceListModel::RowOf(const TDeviceItem* device) const {
    return m_devices ? m_devices->IndexOf(device) : -1;
}

std::shared_ptr<TDeviceItem> DeviceListModel::DeviceAt(int row) const {
    if (!m_devices || row < 0 || row >= m_devices->Count())
        return nullptr;
    return (*m_devices)[row];
}

void DeviceListModel::KioskChanged(const TDeviceItem* device) {
    if (rowCount() == 0)
        return;
    if (!device) {
        // A null record means every row changed, so the whole table is reported, from the first
        // row and column to the last.
        emit dataChanged(index(0, 0), index(rowCount() - 1, ColumnCount - 1));
        return;
    }
    const int row = RowOf(device);
    // A record the list does not hold is ignored.
    if (row >= 0)
        emit dataChanged(index(row, 0), index(row, ColumnCount - 1));
}

void DeviceListModel::BeginAdd(int row) {
    // Each Begin call must come before the list changes and its End call after, with row being the
    // index the record takes or leaves. These calls report one row at a time.
    beginInsertRows({}, row, row);
}

void DeviceListModel::EndAdd() {
    endInsertRows();
}

void DeviceListModel::BeginRemove(int row) {
    beginRemoveRows({}, row, row);
}

void DeviceListModel::EndRemove() {
    endRemoveRows();
}

void DeviceListModel::BeginReset() {
    beginResetModel();
}

void DeviceListModel::EndReset() {
    endResetModel();
}
