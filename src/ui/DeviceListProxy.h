#pragma once

#include <QHash>
#include <QIcon>
#include <QSortFilterProxyModel>

// The console core's kiosk list as the main window's list shows it: only the enabled
// kiosks when the filter says so, each row with the image of its state (the core names
// it, this turns the name into the window's picture) and its status in bold while an
// order waits for the operator.
class DeviceListProxy : public QSortFilterProxyModel {
    Q_OBJECT
public:
    explicit DeviceListProxy(QObject* parent = nullptr);

    // The pictures of the list's images, by their names ("list-<n>").
    void SetIcons(const QHash<QString, QIcon>& icons) { m_icons = icons; }
    void SetOnlyEnabled(bool onlyEnabled);
    bool OnlyEnabled() const { return m_onlyEnabled; }

    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;

protected:
    bool filterAcceptsRow(int sourceRow, const QModelIndex& sourceParent) const override;

private:
    QHash<QString, QIcon> m_icons;
    bool m_onlyEnabled = false;
};
