// The device records and list: configuration, status texts, the command queue.
#include "kiosk/ClientThread.h"

#include "TestUtil.h"
#include "core/IniFile.h"
#include "platform/CodePages.h"
#include "platform/SystemLog.h"

#include <QDir>
#include <QTemporaryDir>
#include <QUuid>

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

namespace {

class DeviceList : public ::testing::Test {
protected:
    QString ini(const QByteArray& content) {
        const QString path = dir.filePath(QStringLiteral("console.ini"));
        testutil::writeFile(path, content);
        return path;
    }
    QTemporaryDir dir;
};

TEST_F(DeviceList, LoadsWhatTheFileHolds) {
    struct Case {
        QByteArray content;
        int count;
    } cases[] = {
        {"", 0},
        {"[DeviceList]\n", 0},
        {"[DeviceList]\nCount=0\n[DeviceList0]\nName=A\n", 0},
        {"[DeviceList]\nCount=2\n[DeviceList0]\nName=A\n[DeviceList1]\nName=B\n", 2},
    };
    for (const auto& c : cases) {
        TDeviceItemList list;
        list.LoadFromIni(TIniFile(ini(c.content)), QStringLiteral("DeviceList"));
        EXPECT_EQ(list.Count(), c.count) << c.content.constData();
    }
}

TEST_F(DeviceList, DamagedCountIsBounded) {
    TDeviceItemList list;
    list.LoadFromIni(TIniFile(ini("[DeviceList]\nCount=2000000000\n")),
                     QStringLiteral("DeviceList"));
    EXPECT_EQ(list.Count(), TDeviceItemList::kMaxDevices);
}

// A venue's descriptors are bounded by its kiosks; a record whose thread never ran holds
// no wake-up of its own on top of its connection's, or a long list loaded and never
// connected (as the bounded count above) ran the process out of descriptors.
TEST_F(DeviceList, RecordsNeverConnectedHoldOnlyTheirConnectionsDescriptor) {
    const auto openDescriptors = [] {
        return QDir(QStringLiteral("/proc/self/fd")).entryList(QDir::Files | QDir::System).size();
    };
    const QString path = ini("[DeviceList]\nCount=500\n");
    const auto before = openDescriptors();
    TDeviceItemList list;
    list.LoadFromIni(TIniFile(path), QStringLiteral("DeviceList"));
    ASSERT_EQ(list.Count(), 500);
    EXPECT_LE(openDescriptors() - before, 500);
}

TEST_F(DeviceList, MissingSectionGivesAnEnabledEmptyRecord) {
    TDeviceItemList list;
    list.LoadFromIni(
        TIniFile(ini("[devicelist]\ncount=3\n"
                     "[DeviceList0]\nEnabled=0\nName=Первый\nAddress=10.0.0.1\nPort=5001\n"
                     "[DEVICELIST1]\nname=Второй\n")),
        QStringLiteral("DeviceList"));
    ASSERT_EQ(list.Count(), 3);
    EXPECT_FALSE(list[0]->Enabled());
    EXPECT_EQ(list[0]->Name, QStringLiteral("Первый"));
    EXPECT_EQ(list[0]->Address(), QStringLiteral("10.0.0.1"));
    EXPECT_EQ(list[0]->Port(), 5001);
    EXPECT_TRUE(list[1]->Enabled());
    EXPECT_EQ(list[1]->Name, QStringLiteral("Второй"));
    EXPECT_TRUE(list[2]->Enabled());
    EXPECT_TRUE(list[2]->Name.isEmpty());
    EXPECT_TRUE(list[2]->Address().isEmpty());
    EXPECT_EQ(list[2]->Port(), 0);
    for (const auto& item : list)
        EXPECT_EQ(item->ThreadState(), tsSuspended); // loaded threads are not started
}

// Records that cannot connect (a section missing, no address, a port that is no number or
// outside 1-65535) stay in the list in their places, known as not set up; the system log
// says why, and saving the list writes each record back where it was, as it was.
TEST_F(DeviceList, RecordsThatCannotConnectStayInPlaceAndSayWhy) {
    std::vector<QString> logged;
    orvanta::setSystemLogSink(
        [&](orvanta::LogPriority, const QString& text) { logged.push_back(text); });
    const QString path = ini("[DeviceList]\nCount=6\n"
                             "[DeviceList0]\nName=Вход\nAddress=10.0.0.1\nPort=5000\n"
                             "[DeviceList1]\nName=Буквы\nAddress=10.0.0.2\nPort=abc\n"
                             "[DeviceList2]\nName=Большой\nAddress=10.0.0.3\nPort=70000\n"
                             "[DeviceList3]\nName=Безадресный\nPort=5003\n"
                             "[DeviceList4]\nEnabled=0\nName=Выключенный\nAddress=10.0.0.5\n"
                             "Port=0\n");
    TDeviceItemList list;
    list.LoadFromIni(TIniFile(path), QStringLiteral("DeviceList"));
    orvanta::setSystemLogSink({});

    const struct {
        const char* name;
        const char* why; // in the system log; empty when nothing is wrong
    } expected[] = {
        {"Вход", ""},
        {"Буквы", "port \"abc\" is not a number"},
        {"Большой", "port 70000 is outside 1-65535"},
        {"Безадресный", "no address"},
        {"Выключенный", "port 0 is outside 1-65535"},
        {"", "no section [DeviceList5]"},
    };
    ASSERT_EQ(list.Count(), 6);
    for (int i = 0; i < 6; ++i) {
        SCOPED_TRACE(i);
        const auto& e = expected[i];
        EXPECT_EQ(list[i]->Name, QString::fromUtf8(e.name));
        EXPECT_EQ(list[i]->Configured(), *e.why == 0);
        const QString why = QString::fromUtf8(e.why);
        const bool said = std::any_of(logged.begin(), logged.end(), [&](const QString& text) {
            return !why.isEmpty() && text.contains(why) &&
                   text.contains(QStringLiteral("Kiosk %1").arg(i + 1));
        });
        EXPECT_EQ(said, !why.isEmpty());
    }

    TIniFile file(path);
    list.SaveToIni(file, QStringLiteral("DeviceList"));
    file.UpdateFile();
    TIniFile saved(path);
    EXPECT_EQ(saved.ReadInteger(QStringLiteral("DeviceList"), QStringLiteral("Count"), -1), 6);
    const char* ports[] = {"5000", "abc", "70000", "5003", "0", "0"};
    for (int i = 0; i < 6; ++i) {
        const QString section = QStringLiteral("DeviceList%1").arg(i);
        EXPECT_EQ(saved.ReadString(section, QStringLiteral("Name"), QStringLiteral("?")),
                  QString::fromUtf8(expected[i].name))
            << i;
        EXPECT_EQ(saved.ReadString(section, QStringLiteral("Port"), {}), QLatin1String(ports[i]))
            << i;
    }
    // Once the operator gives it a port, the record is set up and its typo is gone.
    list[1]->SetPort(5001);
    EXPECT_TRUE(list[1]->Configured());
    TIniFile again(path);
    list.SaveToIni(again, QStringLiteral("DeviceList"));
    EXPECT_EQ(again.ReadInteger(QStringLiteral("DeviceList1"), QStringLiteral("Port"), 0), 5001);
}

TEST_F(DeviceList, DeletingTheMiddleKeepsOrderAndLeavesOldSections) {
    const QString path = ini("");
    {
        TDeviceItemList list;
        for (const char* name : {"Один", "Два", "Три"}) {
            auto item = TDeviceItem::Create();
            item->Name = QString::fromUtf8(name);
            item->SetAddress(QStringLiteral("host-") + item->Name);
            item->SetPort(6000);
            list.Add(item);
        }
        TIniFile file(path);
        list.SaveToIni(file, QStringLiteral("DeviceList"));
        file.UpdateFile();
        list.Delete(1);
        TIniFile again(path);
        list.SaveToIni(again, QStringLiteral("DeviceList"));
        again.UpdateFile();
    }
    TIniFile file(path);
    EXPECT_EQ(file.ReadInteger(QStringLiteral("DeviceList"), QStringLiteral("Count"), -1), 2);
    EXPECT_EQ(file.ReadString(QStringLiteral("DeviceList0"), QStringLiteral("Name"), {}),
              QStringLiteral("Один"));
    EXPECT_EQ(file.ReadString(QStringLiteral("DeviceList1"), QStringLiteral("Name"), {}),
              QStringLiteral("Три"));
    EXPECT_EQ(file.ReadString(QStringLiteral("DeviceList2"), QStringLiteral("Name"), {}),
              QStringLiteral("Три"));

    TDeviceItemList loaded;
    loaded.LoadFromIni(file, QStringLiteral("DeviceList"));
    ASSERT_EQ(loaded.Count(), 2);
    EXPECT_EQ(loaded[1]->Address(), QStringLiteral("host-Три"));
}

// Every record has an id of its own, which other programs call the kiosk by: one made at
// load where the file has none (a section of an older console, a section missing), the
// file's own where it has one, a new one for a hand-copied section that repeats another's
// (the first keeps it, in either spelling of the UUID). Saving writes each id, and the
// next load reads the same ones back.
TEST_F(DeviceList, EveryRecordHasItsOwnIdWhichTheFileKeeps) {
    const QString kept = QStringLiteral("6f1c2a9e-3b4d-4e5f-8a7b-1c2d3e4f5a6b");
    const QString path =
        ini("[DeviceList]\nCount=6\n"
            "[DeviceList0]\nName=Старый\nAddress=10.0.0.1\nPort=5000\n"
            "[DeviceList1]\nId=" +
            kept.toLatin1() +
            "\nName=С ключом\nAddress=10.0.0.2\nPort=5000\n"
            "[DeviceList2]\nId=" +
            kept.toLatin1() +
            "\nName=Копия\nAddress=10.0.0.3\nPort=5000\n"
            "[DeviceList3]\nId=" +
            kept.toUpper().toLatin1() +
            "\nName=Копия заглавными\nAddress=10.0.0.4\nPort=5000\n"
            "[DeviceList4]\nId=   \nName=Пустой ключ\nAddress=10.0.0.5\nPort=5000\n");
    TDeviceItemList list;
    list.LoadFromIni(TIniFile(path), QStringLiteral("DeviceList"));
    ASSERT_EQ(list.Count(), 6);
    EXPECT_EQ(list[1]->Id, kept);
    QStringList ids;
    for (const auto& item : list) {
        SCOPED_TRACE(item->Name.toStdString());
        EXPECT_FALSE(QUuid::fromString(item->Id).isNull()) << item->Id.toStdString();
        EXPECT_FALSE(item->Id.startsWith(QLatin1Char('{'))) << item->Id.toStdString();
        ids << item->Id.toLower();
    }
    ids.removeDuplicates();
    EXPECT_EQ(ids.size(), 6) << ids.join(QLatin1Char(' ')).toStdString();

    TIniFile file(path);
    list.SaveToIni(file, QStringLiteral("DeviceList"));
    file.UpdateFile();
    TDeviceItemList again;
    again.LoadFromIni(TIniFile(path), QStringLiteral("DeviceList"));
    ASSERT_EQ(again.Count(), 6);
    for (int i = 0; i < 6; ++i) {
        EXPECT_EQ(again[i]->Id, list[i]->Id) << i;
        EXPECT_EQ(TIniFile(path).ReadString(QStringLiteral("DeviceList%1").arg(i),
                                            QStringLiteral("Id"), {}),
                  list[i]->Id)
            << i;
    }
}

// Ids made at load are saved at once, alone; a configuration that cannot be written (a
// read-only data folder) costs only a line in the system log, never the console's start.
TEST_F(DeviceList, MadeIdsAreSavedAloneOrTheLogSaysWhyNot) {
    const QByteArray content = "[DeviceList]\nCount=2\n"
                               "[DeviceList0]\nName=Вход\nPort=7\n"
                               "[DeviceList1]\nName=Зал\nEnabled=yes\n";
    const QString path = ini(content);
    TDeviceItemList list;
    {
        TIniFile file(path);
        list.LoadFromIni(file, QStringLiteral("DeviceList"));
        list.SaveMadeIds(file, QStringLiteral("DeviceList"));
    }
    ASSERT_EQ(list.Count(), 2);
    EXPECT_EQ(
        QString::fromUtf8(testutil::readFile(path)),
        QString::fromUtf8(content)
            .replace(QStringLiteral("Port=7\n"), QStringLiteral("Port=7\nId=%1\n").arg(list[0]->Id))
            .append(QStringLiteral("Id=%1\n").arg(list[1]->Id)));

    std::vector<QString> logged;
    orvanta::setSystemLogSink(
        [&](orvanta::LogPriority, const QString& text) { logged.push_back(text); });
    const QString gone = dir.filePath(QStringLiteral("gone/console.ini"));
    TIniFile unwritable(gone);
    EXPECT_NO_THROW(list.SaveMadeIds(unwritable, QStringLiteral("DeviceList")));
    orvanta::setSystemLogSink({});
    ASSERT_EQ(logged.size(), 1u);
    EXPECT_TRUE(logged[0].contains(gone)) << logged[0].toStdString();
}

// The id belongs to the record, not to its section: editing a record keeps it, and when a
// record in the middle goes, the records after it move up a section with their ids.
TEST_F(DeviceList, IdsTravelWithTheirRecordsThroughEditsAndDeletes) {
    const QString path = ini("");
    TDeviceItemList list;
    for (const char* name : {"Один", "Два", "Три"}) {
        auto item = TDeviceItem::Create(QStringLiteral("10.0.0.1"), 5000);
        item->Name = QString::fromUtf8(name);
        list.Add(item);
    }
    const QString ids[] = {list[0]->Id, list[1]->Id, list[2]->Id};
    for (const QString& id : ids)
        EXPECT_FALSE(QUuid::fromString(id).isNull()) << "made with the record";
    EXPECT_NE(ids[0], ids[2]);
    {
        TIniFile file(path);
        list.SaveToIni(file, QStringLiteral("DeviceList"));
        file.UpdateFile();
    }
    list[2]->Name = QStringLiteral("Три у окна");
    list[2]->SetPlace(QStringLiteral("10.0.0.3"), 5003);
    list[2]->SetEnabled(false);
    list.Delete(1);
    {
        TIniFile file(path);
        list.SaveToIni(file, QStringLiteral("DeviceList"));
        file.UpdateFile();
    }
    TDeviceItemList loaded;
    loaded.LoadFromIni(TIniFile(path), QStringLiteral("DeviceList"));
    ASSERT_EQ(loaded.Count(), 2);
    EXPECT_EQ(loaded[0]->Id, ids[0]);
    EXPECT_EQ(loaded[1]->Id, ids[2]);
    EXPECT_EQ(loaded[1]->Name, QStringLiteral("Три у окна"));
}

// A record joining the list with no id, or with the id of one already there (a copy made
// in code), gets a new one; a record of its own keeps its id.
TEST_F(DeviceList, AddedRecordsNeverShareAnId) {
    TDeviceItemList list;
    auto first = TDeviceItem::Create();
    const QString firstId = first->Id;
    list.Add(first);
    auto copy = TDeviceItem::Create();
    copy->Id = firstId;
    auto blank = TDeviceItem::Create();
    blank->Id.clear();
    list.Add(copy);
    list.Add(blank);
    EXPECT_EQ(list[0]->Id, firstId);
    EXPECT_FALSE(QUuid::fromString(list[1]->Id).isNull());
    EXPECT_FALSE(QUuid::fromString(list[2]->Id).isNull());
    EXPECT_NE(list[1]->Id, firstId);
    EXPECT_NE(list[2]->Id, list[1]->Id);
    EXPECT_NE(list[2]->Id, firstId);
}

TEST_F(DeviceList, ReadsAFileWrittenOnWindowsInCodePage1251) {
    const QByteArray content =
        "[DeviceList]\r\nCount=1\r\n[DeviceList0]\r\nName=" + orvanta::toCp1251(u"Киоск у входа") +
        "\r\nPort=5000\r\n";
    TDeviceItemList list;
    list.LoadFromIni(TIniFile(ini(content)), QStringLiteral("DeviceList"));
    ASSERT_EQ(list.Count(), 1);
    EXPECT_EQ(list[0]->Name, QStringLiteral("Киоск у входа"));
}

TEST_F(DeviceList, StatusTextOfARecordWithoutARunningThread) {
    auto item = TDeviceItem::Create();
    EXPECT_EQ(item->GetStatusString(), QStringLiteral("Остановлен"));
    item->SetEnabled(false);
    EXPECT_EQ(item->GetStatusString(), QStringLiteral("Выключен"));
    EXPECT_FALSE(item->ThreadTerminating());
    EXPECT_TRUE(item->Version().IsZero());
    EXPECT_EQ(item->OrderBilled, 0);
}

TEST_F(DeviceList, CommandsQueueInOrderWithoutDeduplication) {
    auto item = TDeviceItem::Create();
    item->AddKioskCommand(kcConfirmOrder);
    item->AddKioskCommand(kcConfirmOrder);
    item->AddKioskCommand(kcReturnToOrder);
    const std::vector<TKioskCommand> expected = {kcConfirmOrder, kcConfirmOrder, kcReturnToOrder};
    EXPECT_EQ(item->PendingCommands(), expected);
    EXPECT_FALSE(item->KioskAliveRequested());
    item->SetKioskAlive();
    EXPECT_TRUE(item->KioskAliveRequested());
}

} // namespace
