/*
 * Pins the JSON the web board writes for kiosks. It checks each state's name, which fields appear
 * and when, the order object with and without its sum, ISO times with a numeric offset, and
 * colours resolved from DashboardSettings and the palette through ViewOf. KiosksJson is checked
 * both built over a DeviceListModel and assembled from ready kiosk objects. One test changes
 * global DashboardSettings and relies on SavedDashboard to put them back.
 */
#include "web/KiosksJson.h"

#include "console/DashboardSettings.h"
#include "console/DeviceListModel.h"
#include "console/SystemColors.h"
#include "kiosk/DeviceItemList.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPalette>
#include <QTimeZone>

#include <gtest/gtest.h>

namespace {

// The board's colours, put back after the test.
class SavedDashboard {
public:
    // Restores the copy taken at construction, so colour changes made by a test do not leak into
    // later tests sharing the global.
    ~SavedDashboard() { DashboardSettings = m_saved; }

private:
    // Copied when the object is constructed, so it must be declared before any change to
    // DashboardSettings.
    TDashboardSettings m_saved = DashboardSettings;
};

// Each TThreadState must be written as its enumerator's own name in "state". The other fields are
// left at their defaults, and only "state" is compared.
TEST(KiosksJson, EveryStateByItsName) {
    struct Case {
        TThreadState state;
        const char* name;
    };
    const Case table[] = {
        {tsSuspended, "tsSuspended"},
        {tsWaiting, "tsWaiting"},
        {tsConnecting, "tsConnecting"},
        {tsConnected, "tsConnected"},
        {tsDisconnected, "tsDisconnected"},
        {tsWorkingIdle, "tsWorkingIdle"},
        {tsWorkingOrder, "tsWorkingOrder"},
        {tsOrderingFinished, "tsOrderingFinished"},
        {tsError, "tsError"},
        {tsWaitingVersion, "tsWaitingVersion"},
        {tsObsoleteVersion, "tsObsoleteVersion"},
    };
    for (const Case& c : table) {
        KioskView view;
        view.name = QStringLiteral("Киоск 1");
        view.state = c.state;
        EXPECT_EQ(KioskJson(view, false).value(QStringLiteral("state")).toString(),
                  QString::fromLatin1(c.name));
    }
}

TEST(KiosksJson, OrderWaitAndSumOnlyWhenAsked) {
    KioskView view;
    view.name = QStringLiteral("Киоск 2");
    view.address = QStringLiteral("10.0.0.2");
    view.port = 5001;
    view.enabled = true;
    view.state = tsWorkingOrder;
    view.status = QStringLiteral("Оформление заказа");
    view.color = QColor(0, 0, 255);
    view.textColor = QColor(255, 255, 255);
    view.id = QStringLiteral("0b6f8f2e-0d7c-4b5e-9a51-3f1c2d4e5f60");

    // With no order set, "order" is null even when the sum is asked for, and "since" is null
    // because no state time was set.
    const QJsonObject idle = KioskJson(view, true);
    EXPECT_TRUE(idle.value(QStringLiteral("order")).isNull());
    EXPECT_EQ(idle.value(QStringLiteral("name")).toString(), view.name);
    EXPECT_EQ(idle.value(QStringLiteral("address")).toString(), view.address);
    EXPECT_EQ(idle.value(QStringLiteral("port")).toInt(), 5001);
    EXPECT_TRUE(idle.value(QStringLiteral("enabled")).toBool());
    EXPECT_EQ(idle.value(QStringLiteral("status")).toString(), view.status);
    EXPECT_EQ(idle.value(QStringLiteral("color")).toString(), QStringLiteral("#0000ff"));
    EXPECT_EQ(idle.value(QStringLiteral("text_color")).toString(), QStringLiteral("#ffffff"));
    EXPECT_EQ(idle.value(QStringLiteral("id")).toString(), view.id);
    EXPECT_TRUE(idle.value(QStringLiteral("since")).isNull()) << "a state not heard yet";

    // 83 s of waiting and a sum of 730.5. The second argument of KioskJson decides whether "sum"
    // is written, while "waiting_s" is always written.
    view.order = WebOrder{83, 730.5};
    const QJsonObject hidden = KioskJson(view, false).value(QStringLiteral("order")).toObject();
    EXPECT_EQ(hidden, (QJsonObject{{QStringLiteral("waiting_s"), 83}}));
    const QJsonObject shown = KioskJson(view, true).value(QStringLiteral("order")).toObject();
    EXPECT_EQ(shown,
              (QJsonObject{{QStringLiteral("waiting_s"), 83}, {QStringLiteral("sum"), 730.5}}));
}

TEST(KiosksJson, TimeCarriesItsOffset) {
    const QDate date(2026, 12, 13);
    const QTime time(14, 5, 9);
    // Offsets are written as ±HH:MM. -(9*3600+30*60) gives "-09:30", and UTC gives "+00:00" rather
    // than "Z".
    EXPECT_EQ(IsoTimeWithOffset(QDateTime(date, time, QTimeZone(3 * 3600))),
              QStringLiteral("2026-12-13T14:05:09+03:00"));
    EXPECT_EQ(IsoTimeWithOffset(QDateTime(date, time, QTimeZone(-(9 * 3600 + 30 * 60)))),
              QStringLiteral("2026-12-13T14:05:09-09:30"));
    EXPECT_EQ(IsoTimeWithOffset(QDateTime(date, time, QTimeZone::utc())),
              QStringLiteral("2026-12-13T14:05:09+00:00"));
}

// The document over the list model the board reads: the list's order, the record's own
// address and port, the cell's colours with a system colour resolved.
TEST(KiosksJson, DocumentFollowsTheListModel) {
    // Declared before the changes below, so its destructor restores the board's colours when the
    // test ends.
    SavedDashboard saved;
    DashboardSettings.DiscB = SystemColor(13); // clHighlight
    DashboardSettings.DiscF = RGBColor(1, 2, 3);
    DashboardSettings.OffB = RGBColor(0xC0, 0xC0, 0xC0);
    DashboardSettings.OffF = RGBColor(0, 0, 0);

    TDeviceItemList devices;
    auto first = TDeviceItem::Create(QStringLiteral("192.168.0.7"), 5000);
    first->Name = QStringLiteral("Зал");
    auto second = TDeviceItem::Create(QStringLiteral("kiosk-2.local"), 5001);
    second->Name = QStringLiteral("Терраса");
    second->SetEnabled(false);
    devices.Add(first);
    devices.Add(second);
    // The second was heard entering its state; the first not yet.
    const QDateTime heard(QDate(2026, 12, 13), QTime(5, 30), Qt::UTC);
    // Only the second device gets a heard time, so the first's "since" stays null.
    second->StateHeard(tsDisconnected, heard);
    DeviceListModel model(&devices);

    QPalette palette;
    palette.setColor(QPalette::Active, QPalette::Highlight, QColor(0x12, 0x34, 0x56));
    // Row 0 is the enabled first device in tsSuspended. Its background comes from DiscB, resolved
    // through this palette's active Highlight (#123456), and its text from DiscF (#010203).
    const KioskView view = ViewOf(model, 0, palette, {});
    EXPECT_EQ(view.color.name(), QStringLiteral("#123456"));
    EXPECT_EQ(view.textColor.name(), QStringLiteral("#010203"));

    // Orders are matched by device identity. Only the second device has one, {5 s, 99}.
    const auto order = [&](const TDeviceItem& device) -> std::optional<WebOrder> {
        if (&device == second.get())
            return WebOrder{5, 99};
        return std::nullopt;
    };
    const QDateTime now(QDate(2026, 12, 13), QTime(9, 0), QTimeZone(3 * 3600));
    const QJsonDocument document =
        QJsonDocument::fromJson(KiosksJson(model, QStringLiteral("Касса 1"), now, false, order));
    ASSERT_TRUE(document.isObject());
    EXPECT_EQ(document[QStringLiteral("console")].toString(), QStringLiteral("Касса 1"));
    EXPECT_EQ(document[QStringLiteral("time")].toString(),
              QStringLiteral("2026-12-13T09:00:00+03:00"));
    const QJsonArray kiosks = document[QStringLiteral("kiosks")].toArray();
    ASSERT_EQ(kiosks.size(), 2);
    const QJsonObject a = kiosks[0].toObject(), b = kiosks[1].toObject();
    EXPECT_EQ(a[QStringLiteral("name")].toString(), QStringLiteral("Зал"));
    EXPECT_EQ(a[QStringLiteral("address")].toString(), QStringLiteral("192.168.0.7"));
    EXPECT_EQ(a[QStringLiteral("port")].toInt(), 5000);
    EXPECT_TRUE(a[QStringLiteral("enabled")].toBool());
    EXPECT_EQ(a[QStringLiteral("state")].toString(), QStringLiteral("tsSuspended"));
    EXPECT_EQ(a[QStringLiteral("status")].toString(), first->GetStatusString());
    EXPECT_EQ(a[QStringLiteral("text_color")].toString(), QStringLiteral("#010203"));
    EXPECT_TRUE(a[QStringLiteral("order")].isNull());
    EXPECT_EQ(a[QStringLiteral("id")].toString(), first->Id);
    EXPECT_FALSE(a[QStringLiteral("id")].toString().isEmpty());
    EXPECT_TRUE(a[QStringLiteral("since")].isNull()) << "not heard yet";
    EXPECT_EQ(b[QStringLiteral("id")].toString(), second->Id);
    // The "since" string parses back to the same instant as the UTC time handed to StateHeard.
    EXPECT_EQ(QDateTime::fromString(b[QStringLiteral("since")].toString(), Qt::ISODate), heard);

    EXPECT_EQ(b[QStringLiteral("name")].toString(), QStringLiteral("Терраса"));
    EXPECT_EQ(b[QStringLiteral("address")].toString(), QStringLiteral("kiosk-2.local"));
    EXPECT_FALSE(b[QStringLiteral("enabled")].toBool());
    // The disabled device reports "Выключен" as its status and takes the Off colour pair, #c0c0c0
    // on #000000.
    EXPECT_EQ(b[QStringLiteral("status")].toString(), QStringLiteral("Выключен"));
    EXPECT_EQ(b[QStringLiteral("color")].toString(), QStringLiteral("#c0c0c0"));
    EXPECT_EQ(b[QStringLiteral("text_color")].toString(), QStringLiteral("#000000"));
    EXPECT_EQ(b[QStringLiteral("order")].toObject(),
              (QJsonObject{{QStringLiteral("waiting_s"), 5}}));
}

// The document put together from kiosk objects already made is, byte for byte, the one
// QJsonDocument writes, whatever the console's name holds.
TEST(KiosksJson, AssembledFromReadyObjectsAsTheDocumentWritesIt) {
    const QDateTime now(QDate(2026, 12, 13), QTime(9, 0), QTimeZone(3 * 3600));
    // Both objects are already compact with keys in sorted order ("id" before "order"), so parsing
    // and re-writing them gives the same bytes. The explicit null checks that a ready object is
    // carried as given.
    const std::vector<QByteArray> objects{R"({"id":"a","order":null})", R"({"id":"b"})"};
    // The empty name and the name with a quote, backslash, newline, tab and U+0001 require
    // KiosksJson's escaping to match QJsonDocument's byte for byte.
    for (const QString& console :
         {QStringLiteral("Касса 1"), QString(), QStringLiteral("a\"b\\c\nd\te\u0001")}) {
        // Zero, one and two objects cover the empty array and the comma between elements.
        for (const std::size_t count : {std::size_t(0), std::size_t(1), std::size_t(2)}) {
            const std::vector<QByteArray> kiosks(objects.begin(), objects.begin() + count);
            QJsonArray array;
            for (const QByteArray& kiosk : kiosks)
                array.append(QJsonDocument::fromJson(kiosk).object());
            const QJsonObject expected{{QStringLiteral("console"), console},
                                       {QStringLiteral("time"), IsoTimeWithOffset(now)},
                                       {QStringLiteral("kiosks"), array}};
            // QJsonObject writes its keys sorted, so the expected bytes put "console", "kiosks"
            // and "time" in that order.
            EXPECT_EQ(KiosksJson(console, now, kiosks),
                      QJsonDocument(expected).toJson(QJsonDocument::Compact))
                << console.toStdString() << " " << count;
        }
    }
}

} // namespace
