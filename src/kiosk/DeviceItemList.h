#pragma once

#include "kiosk/DeviceItem.h"

#include <QString>

#include <memory>
#include <vector>

class TIniFile;

// The owning, ordered list of all kiosks. Removing a record stops its thread.
class TDeviceItemList {
public:
    // The most records a configuration file can make.
    static constexpr int kMaxDevices = 10000;

    TDeviceItemList() = default;
    ~TDeviceItemList();
    TDeviceItemList(const TDeviceItemList&) = delete;
    TDeviceItemList& operator=(const TDeviceItemList&) = delete;

    int Count() const { return static_cast<int>(m_items.size()); }
    const std::shared_ptr<TDeviceItem>& GetDeviceItem(int index) const { return m_items.at(index); }
    void SetDeviceItem(int index, std::shared_ptr<TDeviceItem> value);
    const std::shared_ptr<TDeviceItem>& operator[](int index) const { return m_items.at(index); }

    int Add(std::shared_ptr<TDeviceItem> item);
    void Delete(int index);
    bool Remove(const TDeviceItem* item);
    int IndexOf(const TDeviceItem* item) const;
    bool Contains(const TDeviceItem* item) const { return IndexOf(item) >= 0; }
    void Clear();

    void LoadFromIni(const TIniFile& ini, const QString& sectionPrefix);
    void SaveToIni(TIniFile& ini, const QString& sectionPrefix) const;

    auto begin() const { return m_items.begin(); }
    auto end() const { return m_items.end(); }

private:
    std::vector<std::shared_ptr<TDeviceItem>> m_items;
};
