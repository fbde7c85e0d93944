/*
 * Keeps the console's kiosk records as shared pointers and loads and saves them as numbered ini
 * sections, prefix0, prefix1 and so on, under a Count key in the prefix section. Each record that
 * leaves the list, by replacement, Delete, Remove, Clear or the list's destruction, gets Release,
 * which stops its thread for good. Add and SetDeviceItem give a record a new random id when its
 * own is empty or matches another's ignoring case; loading does the same with a set of ids already
 * seen. SaveMadeIds writes back only the ids that differ from the file.
 */
#include "kiosk/DeviceItemList.h"

#include "core/IniFile.h"
#include "platform/Error.h"
#include "platform/SystemLog.h"

#include <QSet>

#include <algorithm>

TDeviceItemList::~TDeviceItemList() {
    Clear();
}

void TDeviceItemList::SetDeviceItem(int index, std::shared_ptr<TDeviceItem> value) {
    // at() throws std::out_of_range for an index outside the list before anything is released;
    // putting the same record back into its own slot does not release it.
    auto& slot = m_items.at(index);
    if (slot && slot != value)
        slot->Release();
    slot = std::move(value);
    if (slot)
        MakeIdUnique(*slot);
}

int TDeviceItemList::Add(std::shared_ptr<TDeviceItem> item) {
    if (item)
        MakeIdUnique(*item);
    m_items.push_back(std::move(item));
    return Count() - 1;
}

void TDeviceItemList::MakeIdUnique(TDeviceItem& item) const {
    const auto taken = [&] {
        return std::any_of(m_items.begin(), m_items.end(), [&](const auto& other) {
            return other && other.get() != &item &&
                   other->Id.compare(item.Id, Qt::CaseInsensitive) == 0;
        });
    };
    // An empty id is replaced too; a clash ignoring case, such as "ABC" against "abc", draws a new
    // random id and checks again.
    while (item.Id.isEmpty() || taken())
        item.Id = TDeviceItem::NewId();
}

void TDeviceItemList::Delete(int index) {
    // The copy keeps the record alive after erase, so Release runs on a live record.
    auto item = m_items.at(index);
    m_items.erase(m_items.begin() + index);
    if (item)
        item->Release();
}

int TDeviceItemList::IndexOf(const TDeviceItem* item) const {
    for (int i = 0; i < Count(); ++i)
        if (m_items[i].get() == item)
            return i;
    return -1;
}

bool TDeviceItemList::Remove(const TDeviceItem* item) {
    const int index = IndexOf(item);
    if (index < 0)
        return false;
    Delete(index);
    return true;
}

void TDeviceItemList::Clear() {
    // Moving the vector out first leaves the list empty while each record is released, and clear()
    // puts the moved-from vector into a known empty state.
    auto items = std::move(m_items);
    m_items.clear();
    for (auto& item : items)
        if (item)
            item->Release();
}

void TDeviceItemList::LoadFromIni(const TIniFile& ini, const QString& sectionPrefix) {
    Clear();
    // A damaged or hand-edited Count must not make the console build records until memory
    // runs out; no venue comes near this many kiosks.
    const int count =
        std::min(ini.ReadInteger(sectionPrefix, QStringLiteral("Count"), -1), kMaxDevices);
    // Ids seen so far, in lower case; a set rather than Add's search, for long lists.
    QSet<QString> ids;
    // With no Count key the default of -1 makes no records, and so does any negative Count.
    for (int i = 0; i < count; ++i) {
        auto item = TDeviceItem::Create(QString(), 0);
        m_items.push_back(item);
        // A record that cannot connect stays where it is, so that the records after it
        // keep their sections; its thread tries nothing until it is set up.
        const QString section = sectionPrefix + QString::number(i);
        // A missing section leaves the record with an empty address and port 0, so ConfigProblem
        // reports no address; its random id is still counted as taken.
        if (!ini.SectionExists(section)) {
            orvanta::systemLog(orvanta::LogPriority::Warning,
                               QStringLiteral("Kiosk %1 of %2 is not set up: no section [%3] in %4")
                                   .arg(i + 1)
                                   .arg(count)
                                   .arg(section, ini.FileName()));
            ids.insert(item->Id.toLower());
            continue;
        }
        item->LoadFromIni(ini, section);
        // The earliest record keeps a shared id, and each later one draws a new random id, which
        // the next save writes.
        if (ids.contains(item->Id.toLower())) {
            orvanta::systemLog(orvanta::LogPriority::Warning,
                               QStringLiteral("Kiosk %1 (%2) in [%3] has the id of an earlier "
                                              "kiosk, %4; it gets a new one")
                                   .arg(i + 1)
                                   .arg(item->Name, section, item->Id));
            item->Id = TDeviceItem::NewId();
        }
        ids.insert(item->Id.toLower());
        const QString problem = item->ConfigProblem();
        if (!problem.isEmpty())
            orvanta::systemLog(orvanta::LogPriority::Warning,
                               QStringLiteral("Kiosk %1 (%2) in [%3] is not set up: %4")
                                   .arg(i + 1)
                                   .arg(item->Name, section, problem));
    }
}

void TDeviceItemList::SaveToIni(TIniFile& ini, const QString& sectionPrefix) const {
    ini.WriteInteger(sectionPrefix, QStringLiteral("Count"), Count());
    for (int i = 0; i < Count(); ++i)
        m_items[i]->SaveToIni(ini, sectionPrefix + QString::number(i));
}

void TDeviceItemList::SaveMadeIds(TIniFile& ini, const QString& sectionPrefix) const {
    bool wrote = false;
    for (int i = 0; i < Count(); ++i) {
        const QString section = sectionPrefix + QString::number(i);
        const QString& id = m_items[i]->Id;
        if (ini.ReadString(section, QStringLiteral("Id"), QString()).trimmed() != id) {
            ini.WriteString(section, QStringLiteral("Id"), id);
            wrote = true;
        }
    }
    // UpdateFile runs only when some id changed; a failed write is only logged, and the ids stay
    // in memory.
    if (!wrote)
        return;
    try {
        ini.UpdateFile();
    } catch (const orvanta::Exception& e) {
        orvanta::systemLog(orvanta::LogPriority::Warning,
                           QStringLiteral("Kiosk ids not saved: %1").arg(e.message()));
    }
}
