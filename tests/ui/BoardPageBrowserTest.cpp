// The board page in a real browser (headless Chromium) against the console program: it
// follows the kiosks by itself, says when the console is gone, finds it again without a
// reload, and says when its key is no longer accepted.
#include "ConsoleProcessSupport.h"
#include "HttpSupport.h"
#include "KioskSimSupport.h"
#include "TestUtil.h"
#include "WebDriverSupport.h"
#include "console/WebSettings.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>

#include <gtest/gtest.h>

#include <csignal>
#include <functional>

namespace {

using testutil::waitUntil;

// What the page shows, read in the browser: the message over the grid, whether the grid
// is greyed, and each cell's lines and computed colours (as #rrggbb).
struct PageView {
    QString message;
    bool greyed = false;
    QJsonArray cells;
};

const char* const kReadPage = R"js(
    const hex = rgb => '#' + rgb.match(/\d+/g).slice(0, 3)
        .map(n => Number(n).toString(16).padStart(2, '0')).join('');
    const message = document.getElementById('message');
    const grid = document.getElementById('grid');
    return {
      message: message.hidden ? '' : message.textContent,
      greyed: getComputedStyle(grid).filter.includes('grayscale'),
      cells: Array.from(grid.querySelectorAll('.cell')).map(cell => ({
        name: cell.querySelector('.name').textContent,
        status: cell.querySelector('.status').textContent,
        note: cell.querySelector('.note').textContent,
        color: hex(getComputedStyle(cell).backgroundColor),
        text_color: hex(getComputedStyle(cell).color),
      })),
    };
)js";

PageView readPage(HeadlessBrowser& browser) {
    const QJsonObject page = browser.Run(kReadPage).toObject();
    return {page["message"].toString(), page["greyed"].toBool(), page["cells"].toArray()};
}

// The console's own kiosk list; empty when it does not answer.
QJsonArray consoleKiosks(int port, const QString& token) {
    const HttpReply reply = httpExchange(
        port, getRequest("/api/kiosks", "Authorization: Bearer " + token.toUtf8() + "\r\n"), 3000);
    if (reply.status != 200)
        return {};
    return QJsonDocument::fromJson(QByteArray::fromStdString(reply.body))
        .object()["kiosks"]
        .toArray();
}

// Every cell shows its kiosk as the console has it now: name, status text, colours.
bool pageShowsConsole(const PageView& page, const QJsonArray& kiosks) {
    if (kiosks.isEmpty() || page.cells.size() != kiosks.size() || !page.message.isEmpty() ||
        page.greyed)
        return false;
    for (qsizetype i = 0; i < kiosks.size(); ++i) {
        const QJsonObject cell = page.cells.at(i).toObject();
        const QJsonObject kiosk = kiosks.at(i).toObject();
        for (const char* field : {"name", "status", "color", "text_color"})
            if (cell[field].toString() != kiosk[field].toString())
                return false;
    }
    return true;
}

// How the cells lie in the page: whether they fill the grid below the bar to the window's
// edges with nothing to scroll, and whether the first two sit side by side or one above
// the other.
const char* const kReadLayout = R"js(
    const grid = document.getElementById('grid').getBoundingClientRect();
    const cells = Array.from(document.querySelectorAll('#grid .cell'))
        .map(cell => cell.getBoundingClientRect());
    const area = cells.reduce((sum, r) => sum + r.width * r.height, 0);
    const page = document.documentElement;
    return {
      fills: Math.abs(area - grid.width * grid.height) < 2 * (grid.width + grid.height) &&
             Math.round(grid.bottom) === innerHeight && Math.round(grid.right) === innerWidth &&
             page.scrollHeight <= innerHeight && page.scrollWidth <= innerWidth,
      sideBySide: cells.length === 2 && Math.round(cells[0].top) === Math.round(cells[1].top),
      stacked: cells.length === 2 && Math.round(cells[0].left) === Math.round(cells[1].left),
    };
)js";

QByteArray webIni(int port, const QString& token) {
    return "[Web]\nEnabled=1\nListen=127.0.0.1\nPort=" + QByteArray::number(port) +
           "\nToken=" + token.toUtf8() + "\n";
}

TEST(BoardPageBrowser, FollowsTheConsoleLosesItAndFindsItAgain) {
    if (const QString missing = HeadlessBrowser::Missing(); !missing.isEmpty())
        GTEST_SKIP() << missing.toStdString();
    KioskSim sim;
    ASSERT_TRUE(sim.start(2));
    const int port = testutil::freePort();
    const QString token = NewWebToken();
    ConsoleProcess console;
    console.SetExtraIni(webIni(port, token));
    ASSERT_TRUE(console.Start(sim.ports())) << console.Error().toStdString();

    const auto kioskState = [&](int i) {
        return consoleKiosks(port, token).at(i).toObject()["state"].toString();
    };
    ASSERT_TRUE(waitUntil([&] { return kioskState(0) == "tsWorkingIdle"; }, 20000))
        << "the console does not serve its connected kiosks";

    HeadlessBrowser browser;
    ASSERT_TRUE(browser.Start()) << browser.Error().toStdString();
    const QString address =
        QStringLiteral("http://127.0.0.1:%1/board?token=%2").arg(port).arg(token);
    ASSERT_TRUE(browser.Open(address)) << browser.Error().toStdString();

    PageView page;
    QJsonArray kiosks;
    const auto follows = [&](const std::function<bool()>& also = [] { return true; }) {
        return waitUntil(
            [&] {
                kiosks = consoleKiosks(port, token);
                page = readPage(browser);
                return pageShowsConsole(page, kiosks) && also();
            },
            15000);
    };
    const auto shown = [&] {
        return QJsonDocument(page.cells).toJson().toStdString() +
               "message: " + page.message.toStdString() +
               "\nconsole: " + QJsonDocument(kiosks).toJson().toStdString() +
               browser.Error().toStdString();
    };

    ASSERT_TRUE(follows([&] {
        return kiosks.at(0).toObject()["state"].toString() == "tsWorkingIdle";
    })) << shown();
    EXPECT_EQ(page.cells.at(0).toObject()["name"].toString(), "Киоск 1");
    EXPECT_EQ(page.cells.at(0).toObject()["status"].toString(), "Ожидание заказа");
    const QString idleColor = page.cells.at(0).toObject()["color"].toString();

    // The grid fills the screen it is on: two kiosks side by side on a TV, one above the
    // other on a tablet held upright.
    const auto layout = [&](const char* key) {
        return waitUntil([&] { return browser.Run(kReadLayout).toObject()[key].toBool(); }, 5000);
    };
    EXPECT_TRUE(layout("fills"));
    EXPECT_TRUE(layout("sideBySide"));
    ASSERT_TRUE(browser.SetWindowSize(QSize(600, 900))) << browser.Error().toStdString();
    EXPECT_TRUE(layout("stacked"));
    EXPECT_TRUE(layout("fills"));
    ASSERT_TRUE(browser.SetWindowSize(QSize(1280, 720))) << browser.Error().toStdString();

    // A customer begins an order: the cell's words and colour follow by themselves.
    sim.command("1 start");
    ASSERT_TRUE(follows([&] {
        return kiosks.at(0).toObject()["state"].toString() == "tsWorkingOrder";
    })) << shown();
    EXPECT_EQ(page.cells.at(0).toObject()["status"].toString(), "Оформление заказа");
    EXPECT_NE(page.cells.at(0).toObject()["color"].toString(), idleColor);

    // A customer pays at kiosk 2: the cell says that the order waits, and how long.
    sim.command("2 start");
    sim.command("2 pay 250");
    const QRegularExpression waits("^ждёт( подтверждения)? \\d\\d:\\d\\d$");
    ASSERT_TRUE(follows([&] {
        return waits.match(page.cells.at(1).toObject()["note"].toString()).hasMatch();
    })) << shown();

    // The console goes: the page keeps its last picture, greyed, and says so.
    ASSERT_TRUE(console.SignalAndWait(SIGTERM, 10000));
    ASSERT_TRUE(waitUntil(
        [&] {
            page = readPage(browser);
            return page.message == "Нет связи с пультом";
        },
        20000))
        << shown();
    EXPECT_TRUE(page.greyed);
    EXPECT_EQ(page.cells.size(), 2);

    // Back on the same port with the same key: the page finds it by itself.
    ASSERT_TRUE(console.Start(sim.ports())) << console.Error().toStdString();
    ASSERT_TRUE(follows()) << shown();

    // Back with a new key (the operator made one): the page says the old one is refused.
    ASSERT_TRUE(console.SignalAndWait(SIGTERM, 10000));
    const QString newToken = NewWebToken();
    console.SetExtraIni(webIni(port, newToken));
    ASSERT_TRUE(console.Start(sim.ports())) << console.Error().toStdString();
    ASSERT_TRUE(waitUntil(
        [&] {
            page = readPage(browser);
            return page.message == "Ключ доступа изменён: откройте новый адрес табло";
        },
        30000))
        << shown();
    EXPECT_TRUE(page.greyed);
    EXPECT_FALSE(consoleKiosks(port, newToken).isEmpty()) << "the console serves the new key";
}

} // namespace
