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

    // A record that joins with no id, or with the id of a record already listed, gets a
    // new one: two records never share an id.
    int Add(std::shared_ptr<TDeviceItem> item);
    void Delete(int index);
    bool Remove(const TDeviceItem* item);
    int IndexOf(const TDeviceItem* item) const;
    bool Contains(const TDeviceItem* item) const { return IndexOf(item) >= 0; }
    void Clear();

    // A record whose section has no id gets one made; one whose id an earlier record
    // holds (a section copied by hand) gets a new one. Ids are compared without case,
    // as UUIDs are.
    void LoadFromIni(const TIniFile& ini, const QString& sectionPrefix);
    void SaveToIni(TIniFile& ini, const QString& sectionPrefix) const;
    // Right after LoadFromIni: writes the ids it made (a section without one, a copied
    // one) into their sections, and nothing else, and saves the file when it wrote any.
    // A file that cannot be written is told to the system log; the ids then go with the
    // list's next save.
    void SaveMadeIds(TIniFile& ini, const QString& sectionPrefix) const;

    auto begin() const { return m_items.begin(); }
    auto end() const { return m_items.end(); }

private:
    // Gives item a new id when it has none or shares one with another listed record.
    void MakeIdUnique(TDeviceItem& item) const;

    std::vector<std::shared_ptr<TDeviceItem>> m_items;
};
