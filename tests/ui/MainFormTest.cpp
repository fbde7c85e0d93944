/*
 * Drives the kiosk console's main window through its real widgets, actions and timers. Each test
 * writes a temporary configuration with TempIni and builds a TfrmMain with makeMain; where a live
 * peer is needed, devices point at FakeKiosk servers on local ports. Device rows are read through
 * ListRow, and anything that arrives from a kiosk's thread is awaited with waitUntil, which pumps
 * events, because reading it at once would race that thread. Modal questions are answered in
 * advance with AnswerMessageBox so they never block a test. One test swaps the global DataFolder
 * and puts it back, and another repoints IniFileName.
 */
#include "TestUtil.h"
#include "UiTestSupport.h"

#include "HttpSupport.h"
#include "common/GlobConst.h"
#include "console/OrderAlerts.h"
#include "console/WebSettings.h"
#include "core/IniFile.h"
#include "journal/OrderJournal.h"
#include "ui/DeviceProps.h"
#include "ui/KioskLog.h"
#include "ui/MainForm.h"
#include "ui/TrayIcon.h"
#include "web/WebBoard.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDBusConnection>
#include <QHeaderView>
#include <QMenu>
#include <QPlainTextEdit>
#include <QScreen>
#include <QSpinBox>
#include <QStatusBar>
#include <QSystemTrayIcon>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <QTreeView>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

using testutil::waitUntil;

namespace {

// The main window over the test's configuration. The start-up question is only
// asked in the tests about it.
std::unique_ptr<TfrmMain> makeMain(bool keepStartQuestion = false) {
    auto w = std::make_unique<TfrmMain>();
    // Only the delayed-start timer is stopped: tests that don't answer the empty-configuration
    // question would otherwise meet a modal box they never close.
    if (!keepStartQuestion)
        w->timDelayedStart->stop();
    return w;
}

// Finds the row by the device record rather than by position, so it still finds the right row
// while the filter hides others; an empty ListRow means the device has no visible row.
ListRow rowOf(TfrmMain& w, int deviceIndex) {
    return ListRowOf(w, w.Devices()[deviceIndex].get());
}

bool rowHasIcon(TfrmMain& w, const ListRow& row, int index) {
    // Icons count as the same when their QIcon cache keys match, so this tests that the row uses
    // the list's own image number index; an empty row never matches.
    return row && row.icon(0).cacheKey() == w.ilListIcons.value(index).cacheKey();
}

void selectDevice(TfrmMain& w, int deviceIndex) {
    // ASSERT_TRUE in a void helper only leaves the helper; the calling test runs on after a
    // failure.
    const ListRow row = rowOf(w, deviceIndex);
    ASSERT_TRUE(row);
    // Later triggers of the device actions act on this current row, so it must be set before they
    // fire.
    w.lvDevices->setCurrentIndex(row.index);
}

} // namespace

// Checks the window as built: object names, captions, status tips, tool button setup, columns,
// menus and the tray, all before the window is ever shown.
TEST(MainFormTest, ComponentsCarryTheirNamesCaptionsAndHints) {
    TempIni ini;
    auto w = makeMain();

    EXPECT_EQ(w->windowTitle(), QStringLiteral("Управление киосками и терминалами"));
    EXPECT_FALSE(w->isVisible()) << "the console starts hidden";
    // Lookups go by objectName, so renaming any of these widgets fails this loop with the name
    // printed.
    for (const char* name : {"tbMain",
                             "btnAdd",
                             "BtnRemove",
                             "btnDisable",
                             "btnEnable",
                             "btnProperties",
                             "btnInvoicePrintSetup",
                             "pnlFilter",
                             "cbxFilter",
                             "btnDashboard",
                             "PageControl",
                             "tshKiosks",
                             "tshLog",
                             "memLog",
                             "lvDevices",
                             "StatusBar",
                             "mnuDevicePopup",
                             "mnuTrayPopup",
                             "popOptions",
                             "timTray",
                             "timDelayedStart"})
        EXPECT_NE(w->findChild<QObject*>(QLatin1String(name)), nullptr) << name;

    // Enable and Disable start hidden, because which of the two appears depends on the selected
    // device; the other actions start visible.
    struct ActionCase {
        QAction* action;
        const char* name;
        QString caption;
        QString hint;
        bool visible;
    } actions[] = {
        {w->actDeviceEnable, "actDeviceEnable", "Разрешить", "Разрешить управление терминалом",
         false},
        {w->actDeviceDisable, "actDeviceDisable", "Запретить", "Запретить управление терминалом",
         false},
        {w->actDevicePops, "actDevicePops", "Свойства...", "Изменить свойства...", true},
        {w->actDeviceDelete, "actDeviceDelete", "Удалить", "Удалить терминал", true},
        {w->actDeviceNew, "actDeviceNew", "Добавить...", "Добавить терминал...", true},
        {w->actShowDashboard, "actShowDashboard", "Инфоэкран", "Показать информационное табло",
         true},
        {w->actOptionsPrinter, "actOptionsPrinter", "Настройки принтера чеков...", "", true},
        {w->actOptionsDashboard, "actOptionsDashboard", "Настройка информационного табло...", "",
         true},
    };
    for (const auto& c : actions) {
        EXPECT_EQ(c.action->objectName(), QLatin1String(c.name));
        EXPECT_EQ(c.action->text(), c.caption) << c.name;
        EXPECT_EQ(c.action->statusTip(), c.hint) << c.name;
        EXPECT_EQ(c.action->isVisible(), c.visible) << c.name;
    }
    // With no selection only adding a kiosk is possible; properties and delete wait for a selected
    // device.
    EXPECT_TRUE(w->actDeviceNew->isEnabled());
    EXPECT_FALSE(w->actDevicePops->isEnabled()) << "nothing is selected at start";
    EXPECT_FALSE(w->actDeviceDelete->isEnabled());

    // Tool buttons: the button follows its action, the images are 48 x 48.
    EXPECT_EQ(w->btnAdd->defaultAction(), w->actDeviceNew);
    // Each tool button takes caption, icon and enabled state from its default action, so changing
    // the action changes the button too.
    EXPECT_EQ(w->btnProperties->defaultAction(), w->actDevicePops);
    EXPECT_EQ(w->btnDashboard->defaultAction(), w->actShowDashboard);
    EXPECT_EQ(w->btnAdd->iconSize(), QSize(48, 48));
    EXPECT_EQ(w->btnAdd->size(), QSize(55, 54));
    EXPECT_EQ(w->btnInvoicePrintSetup->toolTip(), QStringLiteral("Настройки"));
    // The settings button opens popOptions as its drop-down menu rather than running an action.
    EXPECT_EQ(w->btnInvoicePrintSetup->menu(), w->popOptions);

    EXPECT_EQ(w->cbxFilter->count(), 2);
    EXPECT_EQ(w->cbxFilter->itemText(0), QStringLiteral("Все"));
    EXPECT_EQ(w->cbxFilter->itemText(1), QStringLiteral("Только разрешенные"));
    EXPECT_EQ(w->cbxFilter->currentIndex(), 0);

    EXPECT_TRUE(w->PageControl->isTabVisible(w->PageControl->indexOf(w->tshLog)));
    EXPECT_TRUE(w->PageControl->isTabVisible(w->PageControl->indexOf(w->tshKiosks)));

    const QStringList headers{"Название", "Адрес", "Статус", "Версия программы", "Связь"};
    const int widths[] = {180, 120, 130, 200, 220};
    // Asserting the column count first keeps the header loop below within the model's columns.
    ASSERT_EQ(w->lvDevices->model()->columnCount(), 5);
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(w->lvDevices->model()->headerData(i, Qt::Horizontal).toString(), headers[i]);
        EXPECT_EQ(w->lvDevices->columnWidth(i), widths[i]);
    }
    EXPECT_FALSE(w->lvDevices->rootIsDecorated());
    EXPECT_EQ(w->lvDevices->selectionBehavior(), QAbstractItemView::SelectRows);

    EXPECT_EQ(w->mnuDevicePopup->defaultAction(), w->actDevicePops);
    EXPECT_EQ(w->mnuTrayPopup->defaultAction(), w->mnuRestore);
    QStringList trayItems;
    // Separators are recorded as "-", so the whole order of the tray menu is compared as one list.
    for (QAction* a : w->mnuTrayPopup->actions())
        trayItems << (a->isSeparator() ? QStringLiteral("-") : a->text());
    EXPECT_EQ(trayItems, (QStringList{"Восстановить", "-", "Информационное табло", "-",
                                      "О программе", "Выход"}));

    EXPECT_EQ(w->Tray()->Hint(), kApplicationTitle);
    EXPECT_EQ(w->Tray()->PopupMenu(), w->mnuTrayPopup);
    // timTray runs once a second; its handler sets the tray image, as the tray test below calls it
    // directly.
    EXPECT_EQ(w->timTray->interval(), 1000);

    // Hints reach the status bar.
    w->actDeviceNew->showStatusText(w->btnAdd);
    EXPECT_EQ(w->StatusBar->currentMessage(), QStringLiteral("Добавить терминал..."));
}

// Enable and Disable swap with the selected kiosk's state, and a kiosk whose thread is still
// ending offers neither.
TEST(MainFormTest, DeviceActionsFollowTheSelectedDevice) {
    FakeKiosk kiosk;
    TempIni ini;
    // 0 enabled and connected, 1 disabled, 2 disabled (made into a stopping one below).
    ini.WriteDevices({kiosk.Port(), testutil::freePort(), testutil::freePort()}, {1, 2});
    auto w = makeMain();
    // Showing the window creates the rows and lets the tool bar lay out, which the visibility
    // checks need.
    w->mnuRestoreClick();
    ASSERT_TRUE(waitUntil([&] { return w->Devices()[0]->ThreadState() == tsConnected; }));

    // A thread started for a disabled kiosk polls every 200 ms; stopped then, it ends
    // without a state of its own and counts as stopping until its end is handled on
    // this thread, so no event may be pumped between the stop and the checks.
    auto stopping = w->Devices()[2];
    // A thread is started by hand for the disabled device 2 and left to reach tsWaiting before it
    // is stopped.
    stopping->ResumeThread();
    ASSERT_TRUE(waitUntil([&] { return stopping->ThreadState() == tsWaiting; }));
    // Stopping the thread and then enabling the record gives an enabled kiosk whose thread is
    // still terminating, the third case below.
    stopping->DestroyThread(false);
    stopping->SetEnabled(true);
    ASSERT_TRUE(stopping->ThreadTerminating());

    struct Case {
        int device;
        bool enableOn;
        bool disableOn;
    } cases[] = {{0, false, true}, {1, true, false}, {2, false, false}};
    for (const Case& c : cases) {
        w->UpdateDeviceActions(w->Devices()[c.device].get());
        EXPECT_EQ(w->actDeviceEnable->isEnabled(), c.enableOn) << c.device;
        EXPECT_EQ(w->actDeviceEnable->isVisible(), c.enableOn) << c.device;
        EXPECT_EQ(w->actDeviceDisable->isEnabled(), c.disableOn) << c.device;
        EXPECT_EQ(w->actDeviceDisable->isVisible(), c.disableOn) << c.device;
        EXPECT_TRUE(w->actDevicePops->isEnabled());
        EXPECT_TRUE(w->actDeviceDelete->isEnabled());
        // The tool bar shows exactly what the actions offer (once it has laid out;
        // only its own layout request is run, so the stopping thread stays unhandled).
        QCoreApplication::sendPostedEvents(w->tbMain, QEvent::LayoutRequest);
        // isVisibleTo the window checks the button's own visibility within the tool bar's layout.
        EXPECT_EQ(w->btnEnable->isVisibleTo(w.get()), c.enableOn) << c.device;
        EXPECT_EQ(w->btnDisable->isVisibleTo(w.get()), c.disableOn) << c.device;
    }

    // The stopping kiosk's row: icon 3 and the stopping status.
    w->UpdateItem(stopping);
    EXPECT_TRUE(rowHasIcon(*w, rowOf(*w, 2), 3));
    EXPECT_EQ(rowOf(*w, 2).text(2), QStringLiteral("Остановка"));

    // Without a device the four actions are disabled and keep their visibility.
    w->UpdateDeviceActions(w->Devices()[1].get());
    w->UpdateDeviceActions(nullptr);
    EXPECT_FALSE(w->actDeviceEnable->isEnabled());
    EXPECT_TRUE(w->actDeviceEnable->isVisible());
    EXPECT_FALSE(w->actDevicePops->isEnabled());
    EXPECT_FALSE(w->actDeviceDelete->isEnabled());

    // Once the stop has been handled the kiosk is an ordinary enabled one again.
    ASSERT_TRUE(waitUntil([&] { return !stopping->ThreadTerminating(); }));
}

// Filter index 1 hides disabled kiosks, and disabling a kiosk while the filter is on removes its
// row at once and saves the flag.
TEST(MainFormTest, FilterShowsOnlyEnabledKiosksAndDisablingDropsTheRowAtOnce) {
    TempIni ini;
    // Device 1 is disabled, so the filter leaves two of the three rows.
    ini.WriteDevices({testutil::freePort(), testutil::freePort(), testutil::freePort()}, {1});
    auto w = makeMain();
    w->mnuRestoreClick();
    EXPECT_EQ(ListRowCount(*w), 3);

    w->cbxFilter->setCurrentIndex(1);
    ASSERT_EQ(ListRowCount(*w), 2);
    EXPECT_FALSE(rowOf(*w, 1));

    selectDevice(*w, 2);
    // The selected device 2 is disabled by the action itself, which drops its row and writes
    // Enabled=0 to section DeviceList2.
    w->actDeviceDisable->trigger();
    EXPECT_EQ(ListRowCount(*w), 1);
    EXPECT_FALSE(rowOf(*w, 2));
    EXPECT_FALSE(w->Devices()[2]->Enabled());
    // Either line ending is accepted, since the file writer's end of line is not fixed by this
    // test.
    EXPECT_TRUE(ini.Read().contains(QStringLiteral("[DeviceList2]\nEnabled=0")) ||
                ini.Read().contains(QStringLiteral("[DeviceList2]\r\nEnabled=0")))
        << ini.Read().toStdString();

    // Back to "all": the disabled kiosk has a row again, and the selection is set again for the
    // action checks.
    w->cbxFilter->setCurrentIndex(0);
    EXPECT_EQ(ListRowCount(*w), 3);
    selectDevice(*w, 2);
    // Offered again once its thread has stopped; the row follows by itself.
    EXPECT_TRUE(waitUntil([&] { return w->actDeviceEnable->isEnabled(); }));
    // Once the thread has stopped, the row shows image 0 and the off status without another call
    // to UpdateItem.
    EXPECT_TRUE(rowHasIcon(*w, rowOf(*w, 2), 0));
    EXPECT_EQ(rowOf(*w, 2).text(2), QStringLiteral("Выключен"));
}

// Walks one row through connect, the kiosk's session lines and loss of link, and checks the
// refused-version and disabled rows beside it.
TEST(MainFormTest, RowShowsTheKioskStateVersionAndAddress) {
    FakeKiosk kiosk;
    // This fake kiosk answers with an older version, which the console refuses; its row ends in
    // the unsupported-version state with image 3.
    FakeKiosk oldKiosk(QStringLiteral("Kiosk 13.9.0.0"));
    TempIni ini;
    // Device 2 is disabled and has no peer, so it never leaves the off state.
    ini.WriteDevices({kiosk.Port(), oldKiosk.Port(), testutil::freePort()}, {2});
    auto w = makeMain();
    w->mnuRestoreClick();
    const ListRow row = rowOf(*w, 0);
    ASSERT_TRUE(row);
    // Names come from the position in the list, the address column is "host : port", and the
    // version is "н/д" until the kiosk has answered.
    EXPECT_EQ(row.text(0), QStringLiteral("Киоск 1"));
    EXPECT_EQ(row.text(1), QStringLiteral("127.0.0.1 : %1").arg(kiosk.Port()));
    EXPECT_EQ(row.text(3), QStringLiteral("н/д"));

    // ListRow reads the model on each call, so one copy taken before the connect can be polled
    // until the status changes.
    ASSERT_TRUE(waitUntil([&] { return row.text(2) == QStringLiteral("Соединен"); }));
    // After the connect the version column holds the version from the fake kiosk's answer, and the
    // row shows image 4.
    EXPECT_EQ(row.text(3), QStringLiteral("14.2.0.7"));
    EXPECT_TRUE(rowHasIcon(*w, row, 4));

    struct Case {
        QByteArray line;
        QString status;
        int icon;
    } cases[] = {
        {"SESSION_START", "Оформление заказа", 5},
        {"ORDERING_FINISH", "Заказ завершен", 6},
        {"SESSION_STOP", "Ожидание заказа", 4},
    };
    for (const Case& c : cases) {
        kiosk.Send(c.line);
        // Only the status is awaited; the image is checked straight after, so both must change in
        // the same row update.
        EXPECT_TRUE(waitUntil([&] { return row.text(2) == c.status; })) << c.line.constData();
        EXPECT_TRUE(rowHasIcon(*w, row, c.icon)) << c.line.constData();
    }

    const ListRow oldRow = rowOf(*w, 1);
    EXPECT_TRUE(
        waitUntil([&] { return oldRow.text(2) == QStringLiteral("Версия не поддерживается"); }));
    EXPECT_TRUE(rowHasIcon(*w, oldRow, 3));

    EXPECT_EQ(rowOf(*w, 2).text(2), QStringLiteral("Выключен"));
    EXPECT_EQ(rowOf(*w, 2).text(3), QStringLiteral("н/д"));
    EXPECT_TRUE(rowHasIcon(*w, rowOf(*w, 2), 0));

    // The link's health: since when, in the column and in the row's tool tip.
    EXPECT_TRUE(row.text(TfrmMain::kHealthColumn).startsWith(QStringLiteral("на связи с ")))
        << row.text(TfrmMain::kHealthColumn).toStdString();
    EXPECT_TRUE(row.toolTip(0).contains(QStringLiteral("Последняя строка от киоска: ")));
    EXPECT_FALSE(row.toolTip(0).contains(QStringLiteral("Последняя строка от киоска: нет")));

    // A kiosk that goes away is an error until it comes back.
    kiosk.Shutdown();
    // After Shutdown the row shows the link error and image 3, and the health column starts with
    // "нет связи: ".
    EXPECT_TRUE(waitUntil([&] { return row.text(2) == QStringLiteral("Ошибка связи"); }));
    EXPECT_TRUE(rowHasIcon(*w, row, 3));
    EXPECT_TRUE(row.text(TfrmMain::kHealthColumn).startsWith(QStringLiteral("нет связи: ")))
        << row.text(TfrmMain::kHealthColumn).toStdString();
    // In the operator's words, the system's kept as a detail, once the retries are refused.
    const QString refused =
        QStringLiteral("соединение отклонено (Connection refused), 127.0.0.1:%1").arg(kiosk.Port());
    // The exact text is awaited because the column only settles on the refused wording with one
    // loss once reconnect attempts are refused.
    EXPECT_TRUE(waitUntil([&] {
        return row.text(TfrmMain::kHealthColumn) ==
               QStringLiteral("нет связи: %1, потерь за сутки: 1").arg(refused);
    })) << row.text(TfrmMain::kHealthColumn).toStdString();
    EXPECT_TRUE(row.toolTip(0).contains(QStringLiteral("Последняя ошибка: ") + refused))
        << row.toolTip(0).toStdString();
    EXPECT_TRUE(row.toolTip(0).contains(QStringLiteral("Потерь связи за 24 часа: 1")))
        << row.toolTip(0).toStdString();

    // The operator can hide the column from the header's menu.
    QAction* showHealth = w->lvDevices->findChild<QAction*>(QStringLiteral("actShowHealthColumn"));
    ASSERT_NE(showHealth, nullptr);
    showHealth->trigger();
    EXPECT_TRUE(w->lvDevices->isColumnHidden(TfrmMain::kHealthColumn));
}

// A restart keeps the column "Связь": the losses of the last 24 hours and the last error
// come back from the journal of the data folder.
TEST(MainFormTest, HealthColumnKeepsTheLastDaysLossesFromTheJournalAfterARestart) {
    QTemporaryDir data;
    ASSERT_TRUE(data.isValid());
    // Restore saves DataFolder on entry and writes it back on scope exit, even when an ASSERT
    // leaves the test early.
    const struct Restore {
        QString folder = DataFolder;
        ~Restore() { DataFolder = folder; }
    } restore;
    // DataFolder is used with a trailing separator, so one is added to the temporary path.
    DataFolder = data.path() + QLatin1Char('/');
    const QDateTime now = QDateTime::currentDateTime();
    // ago(m) is m minutes before a single "now", so every event keeps its offset however long the
    // writing takes.
    const auto ago = [&](int minutes) { return now.addSecs(-60 * minutes); };
    const QString k1 = QStringLiteral("Киоск 1");
    const QString k2 = QStringLiteral("Киоск 2");
    {
        OrderJournal journal(data.path());
        for (const JournalEvent& e : {
                 JournalEvent{ago(26 * 60), k1, JournalEventKind::Lost, QStringLiteral("старая")},
                 JournalEvent{ago(120), k1, JournalEventKind::Lost, QStringLiteral("Timed out")},
                 JournalEvent{ago(119), k1, JournalEventKind::Connected, {}},
                 JournalEvent{ago(60), k1, JournalEventKind::Lost,
                              QStringLiteral("Connection reset by peer")},
                 JournalEvent{ago(50), k1, JournalEventKind::Connected, {}},
                 JournalEvent{ago(30), k2, JournalEventKind::Refused, QStringLiteral("13.9.0.0")},
                 JournalEvent{ago(10), QStringLiteral("Киоск удалённый"), JournalEventKind::Lost,
                              QStringLiteral("Timed out")},
             })
            journal.kioskEvent(e);
        // The flush must finish within 5000 ms and the journal must close before the window is
        // built, or the window could read a part-written journal.
        ASSERT_TRUE(journal.flush(5000));
    }
    TempIni ini;
    // Disabled: no attempt of this run writes over what the journal said.
    ini.WriteDevices({testutil::freePort(), testutil::freePort(), testutil::freePort()}, {0, 1, 2});
    auto w = makeMain();
    w->mnuRestoreClick();
    const struct {
        int device;
        QString column;
    } cases[] = {
        {0, QStringLiteral("нет связи: соединение сброшено (Connection reset by peer), потерь за "
                           "сутки: 2")},
        {1, QStringLiteral("нет связи: версия киоска не поддерживается: 13.9.0.0, потерь за "
                           "сутки: 0")},
        {2, QStringLiteral("потерь за сутки: 0")},
    };
    for (const auto& c : cases) {
        const ListRow row = rowOf(*w, c.device);
        ASSERT_TRUE(row) << c.device;
        EXPECT_EQ(row.text(TfrmMain::kHealthColumn), c.column) << c.device;
    }
    // The tool tip repeats the day's count, 2 for device 0.
    EXPECT_TRUE(rowOf(*w, 0).toolTip(0).contains(QStringLiteral("Потерь связи за 24 часа: 2")))
        << rowOf(*w, 0).toolTip(0).toStdString();
}

// The log page collects lines from every kiosk, cbxLogKiosk narrows it to one kiosk, and the
// stored log is capped at TKioskLog::kMaxLines.
TEST(MainFormTest, LogPageKeepsTheTraceOfEveryKioskWithAFilter) {
    FakeKiosk first, second;
    TempIni ini;
    ini.WriteDevices({first.Port(), second.Port()});
    auto w = makeMain();
    w->mnuRestoreClick();
    w->PageControl->setCurrentWidget(w->tshLog);
    // Lines are shown as the kiosk name, two spaces, then the text; both kiosks must log their
    // version check before the filter is tried.
    ASSERT_TRUE(waitUntil([&] {
        const QString text = w->memLog->toPlainText();
        return text.contains(QStringLiteral("Киоск 1  Version OK")) &&
               text.contains(QStringLiteral("Киоск 2  Version OK"));
    })) << w->memLog->toPlainText().toStdString();

    // The kiosk filter holds "all kiosks" plus one entry per configured kiosk, 1 + 2 = 3 here.
    ASSERT_EQ(w->cbxLogKiosk->count(), 3);
    EXPECT_EQ(w->cbxLogKiosk->itemText(0), QStringLiteral("Все киоски"));
    // Entry 2 is kiosk 2, so no line of kiosk 1 may stay in view.
    w->cbxLogKiosk->setCurrentIndex(2);
    EXPECT_FALSE(w->memLog->toPlainText().contains(QStringLiteral("Киоск 1")));
    EXPECT_TRUE(w->memLog->toPlainText().contains(QStringLiteral("Киоск 2  Version OK")));

    // Only the last lines are kept, however long the console runs.
    for (int i = 0; i < TKioskLog::kMaxLines + 50; ++i)
        w->Core()->AddLog(QStringLiteral("Киоск 2"), QStringLiteral("line %1").arg(i));
    EXPECT_EQ(w->Log()->Count(), TKioskLog::kMaxLines);
    // Rebuild redraws memLog from the stored lines under the current kiosk-2 filter, which lets
    // all added lines through, so the block count equals the cap.
    w->Log()->Rebuild();
    EXPECT_EQ(w->memLog->blockCount(), TKioskLog::kMaxLines);
    EXPECT_TRUE(w->memLog->toPlainText().endsWith(
        QStringLiteral("line %1").arg(TKioskLog::kMaxLines + 49)));
}

// Changing the port in the properties dialog must reconnect at once, because an open connection to
// the old place would otherwise stay as it is.
TEST(MainFormTest, ANewAddressInThePropertiesReconnectsAtOnce) {
    FakeKiosk oldPlace, newPlace;
    TempIni ini;
    ini.WriteDevices({oldPlace.Port()});
    auto w = makeMain();
    // The window is never shown here, yet the enabled kiosk is polled; up to 8000 ms are allowed
    // for the first request.
    ASSERT_TRUE(waitUntil([&] { return oldPlace.Count("GET_WORK_STATE") == 1; }, 8000));
    TfrmDeviceProps dialog(w.get());
    // GetProperties loads the record into the dialog and ApplyProperties writes the edited port
    // back, without running the dialog.
    dialog.GetProperties(*w->Devices()[0]);
    dialog.edtPort->setValue(newPlace.Port());
    dialog.ApplyProperties(*w->Devices()[0]);
    // The old connection stands for good otherwise: only a reconnect reaches the new one.
    EXPECT_TRUE(waitUntil([&] { return newPlace.Count("GET_WORK_STATE") == 1; }, 8000));
}

// The dialog warns when another record has the same address, No keeps the dialog open, and the
// record's own address is no conflict.
TEST(MainFormTest, PropertiesWarnOfASecondRecordForTheSameKiosk) {
    TempIni ini;
    ini.WriteDevices({5001, 5002});
    auto w = makeMain();
    TfrmDeviceProps dialog(w.get());
    // The dialog is given every record and told which one it edits, so it can leave that one out
    // of the comparison.
    dialog.SetOtherDevices(w->Devices(), w->Devices()[1].get());
    dialog.GetProperties(*w->Devices()[1]);
    // The same place as "Киоск 1": a warning, and No keeps the dialog open.
    dialog.edtPort->setValue(5001);
    QString text;
    // The answer is set before the check; the message text is captured so the test can see that it
    // names the other record.
    AnswerMessageBox(QMessageBox::No, &text);
    EXPECT_FALSE(dialog.FormCloseQuery());
    EXPECT_TRUE(text.contains(QStringLiteral("Киоск 1"))) << text.toStdString();
    AnswerMessageBox(QMessageBox::Yes);
    EXPECT_TRUE(dialog.FormCloseQuery()) << "the operator may insist";
    // Its own place is no conflict.
    dialog.edtPort->setValue(5002);
    text.clear();
    // The empty-text check shows no box appeared at all for the record's own port.
    AnswerMessageBox(QMessageBox::No, &text, nullptr, 300);
    EXPECT_TRUE(dialog.FormCloseQuery());
    EXPECT_TRUE(text.isEmpty());
}

// A payment window from the kiosk raises the alert count and the tray flag, and a lost link during
// payment tells the operator that the order was not confirmed.
TEST(MainFormTest, AnOrderWindowRaisesTheAlertsUntilItCloses) {
    FakeKiosk kiosk;
    TempIni ini;
    ini.WriteDevices({kiosk.Port()});
    auto w = makeMain();
    ASSERT_TRUE(waitUntil([&] { return kiosk.Count("GET_WORK_STATE") == 1; }, 8000));
    // ORDER_SUM gives the amount and PAY_BLOCK opens the window, which counts one waiting order;
    // PAY_END closes it.
    kiosk.Send("ORDER_SUM=250");
    kiosk.Send("PAY_BLOCK");
    ASSERT_TRUE(waitUntil([&] { return w->Alerts()->WaitingOrders() == 1; }));
    EXPECT_TRUE(w->Tray()->OrderWaiting());
    kiosk.Send("PAY_END");
    ASSERT_TRUE(waitUntil([&] { return w->Alerts()->WaitingOrders() == 0; }));
    EXPECT_FALSE(w->Tray()->OrderWaiting());

    // The kiosk goes away in the middle of the next payment: the operator is told why
    // the window vanished.
    QStringList told;
    // Summary and body of each notice are joined, so the check below finds the text in either
    // part.
    QObject::connect(w->Alerts(), &TOrderAlerts::notified,
                     [&](const QString& summary, const QString& body) { told << summary + body; });
    kiosk.Send("ORDER_SUM=250");
    kiosk.Send("PAY_BLOCK");
    ASSERT_TRUE(waitUntil([&] { return w->Alerts()->WaitingOrders() == 1; }));
    kiosk.Shutdown();
    EXPECT_TRUE(waitUntil([&] {
        // PaymentLostText with kiosk name and the sum of 250 is the text expected when the window
        // closes because the link dropped.
        return told.join(QLatin1Char('|'))
            .contains(TOrderAlerts::PaymentLostText(QStringLiteral("Киоск 1"), 250));
    })) << told.join(QLatin1Char('|')).toStdString();
    // The lost payment no longer counts as waiting.
    EXPECT_EQ(w->Alerts()->WaitingOrders(), 0);
}

// The tray image is 0 when no kiosk is connected, 1 when some enabled ones are, and 2 when every
// enabled one is; a connected kiosk counts even when disabled.
TEST(MainFormTest, TrayImageCountsConnectedAgainstEnabledKiosks) {
    FakeKiosk kiosk;
    TempIni ini;
    ini.WriteDevices({kiosk.Port(), testutil::freePort()});
    auto w = makeMain();
    auto trayIndex = [&] {
        // The timer handler is called directly so the image is current without waiting for the
        // one-second tick.
        w->timTrayTimer();
        return w->Tray()->IconIndex();
    };
    EXPECT_EQ(trayIndex(), 0) << "nothing connected";
    ASSERT_TRUE(waitUntil([&] { return w->Devices()[0]->ThreadState() == tsConnected; }));
    EXPECT_EQ(trayIndex(), 1) << "one of two enabled kiosks connected";

    // Stopping and disabling device 1 leaves device 0 as the only enabled kiosk, and it is
    // connected, so the image becomes 2.
    w->Devices()[1]->DestroyThread(false);
    w->Devices()[1]->SetEnabled(false);
    EXPECT_EQ(trayIndex(), 2) << "every enabled kiosk connected";

    // Disabled without stopping the thread: still connected, none enabled.
    w->Devices()[0]->SetEnabled(false);
    EXPECT_EQ(trayIndex(), 2);

    kiosk.Shutdown();
    // Once the fake kiosk is gone and the thread leaves tsConnected, nothing is connected and the
    // image falls back to 0.
    ASSERT_TRUE(waitUntil([&] { return w->Devices()[0]->ThreadState() != tsConnected; }));
    EXPECT_EQ(trayIndex(), 0);
}

// Deleting asks first with the kiosk's name; No changes nothing, while Yes removes the record, its
// row and its entry in the file.
TEST(MainFormTest, DeleteAsksAndRemovesOnlyOnYes) {
    TempIni ini;
    ini.WriteDevices({testutil::freePort(), testutil::freePort()});
    auto w = makeMain();
    w->mnuRestoreClick();
    selectDevice(*w, 0);

    QString text, title;
    AnswerMessageBox(QMessageBox::No, &text, &title);
    w->actDeviceDelete->trigger();
    EXPECT_EQ(title, QStringLiteral("Удаление"));
    EXPECT_EQ(text, QStringLiteral("Удалить терминал \"Киоск 1\"?"));
    EXPECT_EQ(w->Devices().Count(), 2);

    // A weak_ptr shows when the record is really destroyed, which only happens after its thread
    // has ended.
    const std::weak_ptr<TDeviceItem> gone = w->Devices()[0];
    AnswerMessageBox(QMessageBox::Yes);
    w->actDeviceDelete->trigger();
    ASSERT_EQ(w->Devices().Count(), 1);
    EXPECT_EQ(w->Devices()[0]->Name, QStringLiteral("Киоск 2"));
    EXPECT_EQ(ListRowCount(*w), 1);
    // The saved list shrinks to Count=1.
    EXPECT_TRUE(ini.Read().contains(QStringLiteral("Count=1")));
    // Its thread stops and the record goes once the thread has ended.
    EXPECT_TRUE(waitUntil([&] { return gone.expired(); }));
}

// With no kiosk configured, the delayed start asks once whether to add one: No leaves the console
// hidden, Yes shows the window and the add dialog, and a configured kiosk means no question.
TEST(MainFormTest, StartUpQuestionWhenNoKioskIsConfigured) {
    {
        TempIni ini;
        auto w = makeMain(true);
        QString text, title;
        AnswerMessageBox(QMessageBox::No, &text, &title);
        // The question comes from the timer, so the test waits up to 4000 ms for the captured
        // text.
        ASSERT_TRUE(waitUntil([&] { return !text.isEmpty(); }, 4000));
        EXPECT_EQ(title, QStringLiteral("Сообщение"));
        EXPECT_EQ(text,
                  QStringLiteral(
                      "Программа не настроена для связи ни с одним терминалом. Хотите добавить "
                      "терминал сейчас?"));
        EXPECT_FALSE(w->isVisible());
        // The timer does not fire again after the answer.
        EXPECT_FALSE(w->timDelayedStart->isActive());
    }
    {
        TempIni ini;
        auto w = makeMain(true);
        AnswerMessageBox(QMessageBox::Yes);
        bool dialogSeen = false;
        bool windowShownMeanwhile = false;
        // The add dialog runs its own modal loop, so this timer, owned by the window, polls every
        // 20 ms, finds it as the active modal widget, records its state and rejects it.
        auto* poll = new QTimer(w.get());
        QObject::connect(poll, &QTimer::timeout, [&] {
            if (auto* d = qobject_cast<TfrmDeviceProps*>(QApplication::activeModalWidget())) {
                dialogSeen = true;
                windowShownMeanwhile = w->isVisible();
                // A new kiosk starts with the dialog's initial port.
                EXPECT_EQ(d->edtPort->value(), TfrmDeviceProps::kPortInitial);
                d->reject();
            }
        });
        poll->start(20);
        ASSERT_TRUE(waitUntil([&] { return dialogSeen; }, 5000));
        // The window must already be visible while the dialog is up.
        EXPECT_TRUE(windowShownMeanwhile);
        EXPECT_EQ(w->Devices().Count(), 0) << "cancel adds nothing";
    }
    {
        TempIni ini;
        ini.WriteDevices({testutil::freePort()});
        auto w = makeMain(true);
        // One and a half seconds of events pass, and no modal widget may appear.
        testutil::pump(1500);
        EXPECT_EQ(QApplication::activeModalWidget(), nullptr)
            << "no question with a kiosk configured";
    }
}

// Closing the window only hides it; only the Exit item emits closedForGood, once, and leaves
// DoExit true.
TEST(MainFormTest, CloseOnlyHidesAndExitEndsTheProgram) {
    TempIni ini;
    auto w = makeMain();
    int ended = 0;
    QObject::connect(w.get(), &TfrmMain::closedForGood, [&] { ++ended; });
    w->mnuRestoreClick();
    ASSERT_TRUE(w->isVisible());
    w->close();
    EXPECT_FALSE(w->isVisible());
    EXPECT_EQ(ended, 0);
    w->mnuRestoreClick();
    EXPECT_TRUE(w->isVisible());
    w->mnuExit->trigger();
    EXPECT_EQ(ended, 1);
    EXPECT_TRUE(w->DoExit());
}

// A tray double click shows the window, and the About box names the title and GetAppVersionString.
TEST(MainFormTest, TrayDoubleClickRestoresAndAboutNamesTheVersion) {
    TempIni ini;
    auto w = makeMain();
    w->Tray()->DoubleClick();
    EXPECT_TRUE(w->isVisible());

    QString text, title;
    AnswerMessageBox(QMessageBox::Ok, &text, &title);
    w->mnuAbout->trigger();
    EXPECT_EQ(title, QStringLiteral("О программе"));
    EXPECT_EQ(text, QStringLiteral("\"Управление киосками и терминалами\" версия %1")
                        .arg(GetAppVersionString()));
}

// The About box stands in the middle of what the operator looks at: over the main
// window when it shows, over the screen while the console sits in the tray.
TEST(MainFormTest, AboutBoxIsCentredOverTheWindowOrTheScreen) {
    TempIni ini;
    auto w = makeMain();
    const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
    // trigger blocks in the box's modal loop, so a zero-delay single shot queued beforehand runs
    // inside that loop: it waits for the box, lets it settle, reads its frame centre and closes it
    // so trigger returns. With no box, centre stays (0, 0) and the checks fail.
    const auto aboutCentre = [&] {
        QPoint centre;
        QTimer::singleShot(0, [&] {
            waitUntil([] { return QApplication::activeModalWidget() != nullptr; });
            if (QWidget* box = QApplication::activeModalWidget()) {
                waitUntil([&] { return box->isVisible(); });
                testutil::pump(100); // the box takes its final size as it shows
                centre = box->frameGeometry().center();
                box->close();
            }
        });
        w->mnuAbout->trigger();
        return centre;
    };
    const struct {
        const char* where;
        bool shown;
    } cases[] = {{"in the tray", false}, {"shown off the centre", true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.where);
        if (c.shown) {
            w->mnuRestoreClick();
            // The window is moved to start at the area's horizontal middle, 40 px from its top, so
            // its centre differs from the screen's.
            w->move(area.topLeft() + QPoint(area.width() / 2, 40));
            ASSERT_TRUE(waitUntil([&] { return w->isVisible(); }));
        } else {
            w->hide();
        }
        const QPoint expected = c.shown ? w->frameGeometry().center() : area.center();
        const QPoint centre = aboutCentre();
        // Up to 16 px off in either axis is accepted for frame and window manager differences.
        EXPECT_LE(std::abs(centre.x() - expected.x()), 16) << centre.x() << " " << expected.x();
        EXPECT_LE(std::abs(centre.y() - expected.y()), 16) << centre.y() << " " << expected.y();
    }
}

// Runs only where no system tray exists, and expects the hidden window to come up by itself.
TEST(MainFormTest, WithoutANotificationAreaTheWindowComesUp) {
    if (QSystemTrayIcon::isSystemTrayAvailable())
        GTEST_SKIP() << "this desktop has a notification area";
    TempIni ini;
    auto w = makeMain();
    // The fallback delay is shortened to 300 ms, so the 3000 ms wait is enough.
    w->Tray()->SetFallbackDelay(300);
    EXPECT_FALSE(w->isVisible());
    EXPECT_TRUE(waitUntil([&] { return w->isVisible(); }, 3000));
}

TEST(MainFormTest, FailedSaveIsShownAndTheConsoleGoesOn) {
    TempIni ini;
    ini.WriteDevices({testutil::freePort()});
    auto w = makeMain();
    w->mnuRestoreClick();
    selectDevice(*w, 0);
    // The ini path now lies in a folder that does not exist, so the save after disabling fails.
    IniFileName = ini.Path() + QStringLiteral(".missing/Console.ini");
    QString text, title;
    AnswerMessageBox(QMessageBox::Ok, &text, &title);
    w->actDeviceDisable->trigger();
    // The failure is shown in a box titled "Ошибка" with a message, and the console carries on.
    EXPECT_EQ(title, QStringLiteral("Ошибка"));
    EXPECT_FALSE(text.isEmpty());
    EXPECT_FALSE(w->Devices()[0]->Enabled()) << "the change stands in memory";
}

// The console serves its kiosk list to browsers as section Web says, from its start: the
// key is made at the first enabling and kept in the file, and a request with it gets the
// list.
TEST(MainFormTest, ServesItsKioskListToBrowsersWithAKeyMadeAtTheFirstEnabling) {
    FakeKiosk kiosk;
    TempIni ini;
    ini.WriteDevices({kiosk.Port()});
    const int port = testutil::freePort();
    {
        // The Web section is written before the window is built, so the server starts while the
        // window is made; Listen keeps it on the loopback address.
        TIniFile file(IniFileName);
        file.WriteInteger(QStringLiteral("Web"), QStringLiteral("Enabled"), 1);
        file.WriteInteger(QStringLiteral("Web"), QStringLiteral("Port"), port);
        file.WriteString(QStringLiteral("Web"), QStringLiteral("Listen"),
                         QStringLiteral("127.0.0.1"));
        file.UpdateFile();
    }
    auto w = makeMain();
    // ErrorText is printed when the server failed to start.
    ASSERT_TRUE(w->Web()->Serving()) << w->Web()->ErrorText().toStdString();
    // The key is read back from the file, so it was saved there, and WebTokenAcceptable checks its
    // form; the server must use the same key.
    const QString token = LoadWebSettings(IniFileName).Token;
    EXPECT_TRUE(WebTokenAcceptable(token)) << token.toStdString();
    EXPECT_EQ(w->Web()->Settings().Token, token);

    // A request without the key gets 401, and with it 200 and a JSON object whose "kiosks" array
    // has one entry with the name and the record's Id.
    EXPECT_EQ(httpExchange(port, getRequest("/api/kiosks")).status, 401);
    const HttpReply reply = httpExchange(port, getRequest("/api/kiosks?token=" + token.toUtf8()));
    ASSERT_EQ(reply.status, 200);
    const QJsonArray kiosks = QJsonDocument::fromJson(QByteArray::fromStdString(reply.body))
                                  .object()[QStringLiteral("kiosks")]
                                  .toArray();
    ASSERT_EQ(kiosks.size(), 1);
    EXPECT_EQ(kiosks[0].toObject()[QStringLiteral("name")].toString(), QStringLiteral("Киоск 1"));
    EXPECT_EQ(kiosks[0].toObject()[QStringLiteral("id")].toString(), w->Devices()[0]->Id);
}
