/*
 * Hides the kiosks the source marks as not enabled while the filter is on, and dresses rows from
 * source roles: the name column gets the icon looked up by the source's icon name, and the status
 * column is bold while the source reports a waiting order.
 */
#include "ui/DeviceListProxy.h"

#include "console/DeviceListModel.h"

#include <QFont>

DeviceListProxy::DeviceListProxy(QObject* parent)
    : QSortFilterProxyModel(parent) {
    // A kiosk disabled while the filter is on leaves the list at once.
    setDynamicSortFilter(true);
}

void DeviceListProxy::SetOnlyEnabled(bool onlyEnabled) {
    if (onlyEnabled == m_onlyEnabled)
        return;
    m_onlyEnabled = onlyEnabled;
    // Runs filterAcceptsRow again over every source row; the early return above skips that pass
    // when nothing changed.
    invalidateRowsFilter();
}

bool DeviceListProxy::filterAcceptsRow(int sourceRow, const QModelIndex& sourceParent) const {
    if (!m_onlyEnabled)
        return true;
    return sourceModel()
        ->index(sourceRow, 0, sourceParent)
        .data(DeviceListModel::EnabledRole)
        .toBool();
}

QVariant DeviceListProxy::data(const QModelIndex& index, int role) const {
    // An icon name that SetIcons did not supply yields an empty icon.
    if (role == Qt::DecorationRole && index.column() == DeviceListModel::ColName)
        return m_icons.value(
            QSortFilterProxyModel::data(index, DeviceListModel::IconNameRole).toString());
    if (role == Qt::FontRole && index.column() == DeviceListModel::ColStatus) {
        QFont font;
        font.setBold(QSortFilterProxyModel::data(index, DeviceListModel::WaitingRole).toBool());
        return font;
    }
    return QSortFilterProxyModel::data(index, role);
}
