// The order windows and the operator's keyboard on a real desktop: the console in a
// process of its own on an X server with a window manager, its kiosks simulated on
// loopback, and the operator's keys and clicks typed through the X server.
#include "ConsoleProcessSupport.h"
#include "KioskSimSupport.h"
#include "TestUtil.h"
#include "X11SessionSupport.h"

#include <QDir>
#include <QRegularExpression>

#include <gtest/gtest.h>

using testutil::waitUntil;

namespace {

const QString kMainTitle = QStringLiteral("^Управление киосками и терминалами$");
// "Инфоэкран", the tool bar's last button, at the desktop's font.
constexpr int kBoardButtonX = 458;

QString orderTitle(int kiosk) {
    return QStringLiteral("^Киоск %1 - подтверждение заказа$").arg(kiosk);
}

int received(KioskSim& sim, int kiosk, const char* word) {
    return static_cast<int>(sim.output().count(QRegularExpression(
        QStringLiteral("\\[%1\\] recv %2\\b").arg(kiosk).arg(QLatin1String(word)))));
}

// A kiosk's open order window keeps its line alive once a second: two more keep-alives
// mean the console has run on for a second at least, with the window still open.
bool twoMoreKeepAlives(KioskSim& sim, int kiosk) {
    const int seen = received(sim, kiosk, "KEEP_ALIVE");
    return waitUntil([&] { return received(sim, kiosk, "KEEP_ALIVE") >= seen + 2; }, 10000);
}

class OrderWindowFocus : public ::testing::Test {
protected:
    void SetUp() override {
        QString why;
        if (!X11Session::Available(&why))
            GTEST_SKIP() << "no desktop for real keys here: " << why.toStdString();
        ASSERT_TRUE(x.Start(&why)) << why.toStdString();
    }

    // Kiosks connected and the console's main window up (there is no tray to hide in).
    void start(int kiosks) {
        ASSERT_TRUE(sim.start(kiosks));
        console.SetDisplay(x.Display());
        ASSERT_TRUE(console.Start(sim.ports())) << console.Error().toStdString();
        mainWindow = x.WaitWindow(kMainTitle);
        ASSERT_NE(mainWindow, 0u) << "the main window did not show";
        ASSERT_TRUE(waitUntil(
            [&] { return sim.output().count(QStringLiteral("recv GET_WORK_STATE")) >= kiosks; },
            10000))
            << sim.output().toStdString();
    }

    // Opens "Добавить терминал..." with a click on the tool bar's first button; the
    // dialog's window once it has the keyboard, else 0.
    quint32 openAddDialog() {
        if (!x.Activate(mainWindow))
            return 0;
        x.Click(mainWindow, 30, 30);
        const quint32 dialog = x.WaitWindow(QStringLiteral("^Настройка терминала$"));
        if (dialog == 0 || !testutil::waitUntil([&] { return x.ActiveWindow() == dialog; }))
            return 0;
        return dialog;
    }

    quint32 pay(int kiosk, const QString& sum) {
        sim.command(QStringLiteral("%1 start").arg(kiosk));
        sim.command(QStringLiteral("%1 pay %2").arg(kiosk).arg(sum));
        return x.WaitWindow(orderTitle(kiosk));
    }

    void shot(const char* name) {
        // Left in the build folder for a look at the stacking the test saw.
        x.Screenshot(
            testutil::binaryPath(QStringLiteral("tests/ui/%1.png")).arg(QLatin1String(name)));
    }

    X11Session x;
    KioskSim sim;
    ConsoleProcess console;
    quint32 mainWindow = 0;
};

} // namespace

// The operator types a kiosk's name into "Добавить терминал..." while a customer pays:
// the order window shows behind the dialog, and every key of the name, and the Enter
// that ends it, stay in the dialog.
TEST_F(OrderWindowFocus, KeysTypedIntoADialogStayThereWhenAnOrderArrives) {
    start(1);
    const quint32 dialog = openAddDialog();
    ASSERT_NE(dialog, 0u) << "the dialog did not open with the keyboard";
    x.Type(QStringLiteral("Kassa"));

    const quint32 order = pay(1, QStringLiteral("250"));
    ASSERT_NE(order, 0u) << sim.output().toStdString();
    // Wait until the window manager has placed the new window: the dialog in front of
    // it, with the keyboard.
    const bool dialogInFront = waitUntil(
        [&] {
            return x.Topmost({dialog, order}) == dialog && x.ActiveWindow() == dialog;
        },
        5000);
    shot("order-behind-dialog");
    EXPECT_TRUE(dialogInFront) << "active " << x.Title(x.ActiveWindow()).toStdString()
                               << ", in front "
                               << x.Title(x.Topmost({dialog, order})).toStdString();

    x.Type(QStringLiteral(" Sever"));
    x.Key({QStringLiteral("Tab")});
    x.Type(QStringLiteral("127.0.0.2"));
    x.Key({QStringLiteral("Return")});

    // The dialog took the whole name and the Enter: the new kiosk is saved as typed.
    const QString ini = console.DataFolder() + QStringLiteral("/orvanta-console.ini");
    EXPECT_TRUE(waitUntil(
        [&] {
            return QString::fromUtf8(testutil::readFile(ini))
                .contains(QStringLiteral("Name=Kassa Sever"));
        },
        5000))
        << testutil::readFile(ini).toStdString();
    // The order waits on, undecided.
    EXPECT_TRUE(twoMoreKeepAlives(sim, 1)) << "the order window went away";
    EXPECT_EQ(received(sim, 1, "ORDER_CONFIRM"), 0) << sim.output().toStdString();
    EXPECT_EQ(received(sim, 1, "ORDER_CANCEL"), 0);
    EXPECT_EQ(x.Windows(orderTitle(1)).size(), 1);
}

// Kiosk 1's window has the keyboard when three more customers pay: their windows
// cascade behind it, so the Enter that decides is the one for the order in front. The
// keyboard then goes to the order that has waited longest, and a second Enter pressed
// right after the first decides nothing; nor does a click that brings a window forward.
TEST_F(OrderWindowFocus, TheOrderInFrontHasTheKeyboardAndAnEnterDecidesOnlyIt) {
    start(4);
    const quint32 first = pay(1, QStringLiteral("250"));
    ASSERT_NE(first, 0u) << sim.output().toStdString();
    // The operator, who was in the main window when it came, sees it and turns to it.
    ASSERT_TRUE(twoMoreKeepAlives(sim, 1));
    ASSERT_TRUE(x.Activate(first));
    const QStringList sums = {QStringLiteral("100"), QStringLiteral("200.50"),
                              QStringLiteral("300")};
    QList<quint32> orders = {first};
    for (int kiosk = 2; kiosk <= 4; ++kiosk) {
        orders << pay(kiosk, sums[kiosk - 2]);
        ASSERT_NE(orders.last(), 0u) << sim.output().toStdString();
    }
    const bool firstInFront = waitUntil(
        [&] {
            return x.Windows(QStringLiteral("подтверждение заказа")).size() == 4 &&
                   x.Topmost(orders) == first && x.ActiveWindow() == first;
        },
        5000);
    shot("order-windows-cascaded");
    ASSERT_TRUE(firstInFront) << "active " << x.Title(x.ActiveWindow()).toStdString()
                              << ", in front " << x.Title(x.Topmost(orders)).toStdString();

    // Well after the window got the keyboard, Enter twice in a row, as a hurried
    // operator does.
    ASSERT_TRUE(twoMoreKeepAlives(sim, 1));
    x.Key({QStringLiteral("Return"), QStringLiteral("Return")}, 40);
    ASSERT_TRUE(waitUntil([&] { return received(sim, 1, "ORDER_CONFIRM") == 1; }, 5000))
        << sim.output().toStdString();

    // The keyboard, and the front, go to kiosk 2's order, the oldest that waits.
    const QList<quint32> waiting = orders.mid(1);
    const bool secondInFront = waitUntil(
        [&] { return x.ActiveWindow() == orders[1] && x.Topmost(waiting) == orders[1]; }, 5000);
    shot("order-windows-after-decision");
    EXPECT_TRUE(secondInFront) << "active " << x.Title(x.ActiveWindow()).toStdString()
                               << ", in front " << x.Title(x.Topmost(waiting)).toStdString();
    EXPECT_TRUE(twoMoreKeepAlives(sim, 2));
    for (int kiosk = 2; kiosk <= 4; ++kiosk)
        EXPECT_EQ(received(sim, kiosk, "ORDER_CONFIRM"), 0)
            << "the second Enter decided kiosk " << kiosk;
    EXPECT_EQ(received(sim, 1, "ORDER_CONFIRM"), 1) << "kiosk 1 was confirmed twice";

    // A click on kiosk 4's "Исполнить заказ" where it shows below kiosk 2's window: the
    // click brings the window forward and gives it the keyboard, and decides nothing.
    x.Click(orders[3], 88, 392);
    EXPECT_TRUE(waitUntil([&] { return x.ActiveWindow() == orders[3]; }, 5000))
        << "the click did not reach kiosk 4's window";
    EXPECT_TRUE(twoMoreKeepAlives(sim, 4)) << "the click closed kiosk 4's window";
    EXPECT_EQ(received(sim, 4, "ORDER_CONFIRM"), 0) << "the first click decided";

    // Once the window has been in front a moment, Enter decides it.
    x.Key({QStringLiteral("Return")});
    EXPECT_TRUE(waitUntil([&] { return received(sim, 4, "ORDER_CONFIRM") == 1; }, 5000));
    for (int kiosk = 2; kiosk <= 3; ++kiosk)
        EXPECT_EQ(received(sim, kiosk, "ORDER_CONFIRM"), 0) << kiosk;
}

// The full-screen board is for looking at: an order that arrives while the operator has
// it in front comes over it with the keyboard.
TEST_F(OrderWindowFocus, AnOrderComesOverTheFullScreenBoardWithTheKeyboard) {
    console.SetExtraIni("[DashBoard]\nShowOnStartup=1\nFullscreen=1\nMonitor=0\n");
    start(1);
    const quint32 board = x.WaitWindow(QStringLiteral("^Информационное табло$"));
    ASSERT_NE(board, 0u) << "the board did not show";
    ASSERT_TRUE(x.Activate(board));
    const quint32 order = pay(1, QStringLiteral("250"));
    ASSERT_NE(order, 0u) << sim.output().toStdString();
    const bool orderInFront = waitUntil(
        [&] {
            return x.ActiveWindow() == order && x.Topmost({board, mainWindow, order}) == order;
        },
        5000);
    shot("order-over-board");
    EXPECT_TRUE(orderInFront) << "active " << x.Title(x.ActiveWindow()).toStdString()
                              << ", in front "
                              << x.Title(x.Topmost({board, mainWindow, order})).toStdString();
    ASSERT_TRUE(twoMoreKeepAlives(sim, 1));
    x.Key({QStringLiteral("Return")});
    EXPECT_TRUE(waitUntil([&] { return received(sim, 1, "ORDER_CONFIRM") == 1; }, 5000))
        << sim.output().toStdString();
}

// A customer pays while the operator types in "Добавить терминал...": the order opens
// behind. When the operator leaves the dialog with Esc, the keyboard falls to the order
// window, which must then come in front of the main window: an Enter typed blind, right
// after the Esc, decides nothing, and once the window is in front, Enter decides it.
TEST_F(OrderWindowFocus, AnOrderWindowThatGetsTheKeyboardComesInFront) {
    start(1);
    const quint32 dialog = openAddDialog();
    ASSERT_NE(dialog, 0u) << "the dialog did not open with the keyboard";

    const quint32 order = pay(1, QStringLiteral("250"));
    ASSERT_NE(order, 0u) << sim.output().toStdString();
    ASSERT_TRUE(waitUntil(
        [&] {
            return x.Topmost({dialog, order}) == dialog && x.ActiveWindow() == dialog;
        },
        5000));

    x.Key({QStringLiteral("Escape"), QStringLiteral("Return")});
    const bool orderInFront = waitUntil(
        [&] {
            return x.ActiveWindow() == order && x.Topmost({mainWindow, order}) == order;
        },
        5000);
    shot("order-in-front-after-dialog");
    EXPECT_TRUE(orderInFront) << "active " << x.Title(x.ActiveWindow()).toStdString()
                              << ", in front "
                              << x.Title(x.Topmost({mainWindow, order})).toStdString();
    ASSERT_TRUE(twoMoreKeepAlives(sim, 1)) << "the blind Enter closed the order window";
    EXPECT_EQ(received(sim, 1, "ORDER_CONFIRM"), 0) << "the blind Enter decided the order";

    // Seen by now: the operator's Enter confirms it.
    x.Key({QStringLiteral("Return")});
    EXPECT_TRUE(waitUntil([&] { return received(sim, 1, "ORDER_CONFIRM") == 1; }, 5000))
        << sim.output().toStdString();
}

// Two orders wait behind the main window when the operator opens the full-screen board
// from the tool bar: the board must not hide them. They go over it, the oldest in front
// with the keyboard, and stay there.
TEST_F(OrderWindowFocus, OpeningTheBoardLeavesTheWaitingOrdersOverIt) {
    console.SetExtraIni("[DashBoard]\nShowOnStartup=0\nFullscreen=1\nMonitor=0\n");
    start(2);
    ASSERT_TRUE(x.Activate(mainWindow));
    const quint32 first = pay(1, QStringLiteral("250"));
    const quint32 second = pay(2, QStringLiteral("100"));
    ASSERT_NE(first, 0u) << sim.output().toStdString();
    ASSERT_NE(second, 0u) << sim.output().toStdString();
    ASSERT_TRUE(waitUntil([&] { return x.ActiveWindow() == mainWindow; }, 5000));

    x.Click(mainWindow, kBoardButtonX, 30);
    const quint32 board = x.WaitWindow(QStringLiteral("^Информационное табло$"));
    ASSERT_NE(board, 0u) << "the board did not show";
    const auto ordersOverBoard = [&] {
        return x.Topmost({board, first}) == first && x.Topmost({board, second}) == second &&
               x.Topmost({first, second}) == first && x.ActiveWindow() == first;
    };
    const auto stacking = [&] {
        QStringList titles;
        for (const quint32 window : x.Stacking())
            titles << x.Title(window);
        return titles.join(QStringLiteral(" < ")).toStdString();
    };
    const bool inFront = waitUntil(ordersOverBoard, 5000);
    shot("orders-over-opened-board");
    EXPECT_TRUE(inFront) << "active " << x.Title(x.ActiveWindow()).toStdString()
                         << ", bottom to top: " << stacking();
    // A second later still.
    ASSERT_TRUE(twoMoreKeepAlives(sim, 1));
    EXPECT_TRUE(ordersOverBoard()) << "active " << x.Title(x.ActiveWindow()).toStdString()
                                   << ", bottom to top: " << stacking();
}
