/*
 * Runs WebService on loopback ports the system picks and talks to it through raw sockets and the
 * tests' httpExchange client. The tests check the order of its answers (the token is checked
 * before the path and the method), its limits on request size, connection count and idle time,
 * what Stop releases, the reasons Start gives the operator, and the kiosk document built from a
 * live ConsoleCore. Most tests publish before Start so that requests find a document. The last
 * test checks httpExchange itself against a server that closes without answering.
 */
#include "web/WebService.h"

#include "console/ConsoleCore.h"
#include "console/DeviceListModel.h"
#include "web/KiosksJson.h"

#include "HttpSupport.h"
#include "KioskSimSupport.h"
#include "PrintSettingsSupport.h"
#include "TestUtil.h"
#include "common/GlobConst.h"

#include <QHostAddress>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <thread>
#include <vector>

namespace {

using testutil::waitUntil;

// Being ASCII, the token's Latin-1 bytes go straight into queries and headers.
const QString kToken = QStringLiteral("q7Xz-2_mKp9LwR4tVb8NcY3hJd6FgS1e");
const QByteArray kTokenBytes = kToken.toLatin1();
// It is served byte for byte, so bodies are compared with it exactly; the Cyrillic text checks
// that UTF-8 passes through unchanged.
const QByteArray kDocument =
    R"({"console":"Касса","time":"2026-12-13T09:00:00+03:00","kiosks":[]})";

// A service serving kDocument on a port of loopback the system chose.
class Served : public ::testing::Test {
protected:
    // Publishing comes first because a service with nothing published answers 503. Port 0 lets the
    // system choose, and Port() reports the port actually bound, hence the check that it is
    // positive.
    void SetUp() override {
        service.Publish(kDocument);
        ASSERT_TRUE(service.Start(QStringLiteral("127.0.0.1"), 0, kToken))
            << service.ErrorText().toStdString();
        ASSERT_TRUE(service.Serving());
        port = service.Port();
        ASSERT_GT(port, 0);
    }

    WebService service;
    int port = 0;
};

// Connections that connect and send what they are given (nothing: idle), then wait.
std::vector<std::unique_ptr<QTcpSocket>> openClients(int port, int count,
                                                     const QByteArray& send = {}) {
    std::vector<std::unique_ptr<QTcpSocket>> clients;
    for (int i = 0; i < count; ++i) {
        clients.push_back(std::make_unique<QTcpSocket>());
        clients.back()->connectToHost(QHostAddress::LocalHost, quint16(port));
    }
    // Waits up to 20 s for every socket to connect; a timeout is reported, but the sockets are
    // still returned and the test goes on.
    EXPECT_TRUE(waitUntil(
        [&] {
            return std::all_of(clients.begin(), clients.end(), [](const auto& c) {
                return c->state() == QAbstractSocket::ConnectedState;
            });
        },
        20000));
    // The same bytes go to every client, so a partial request leaves each of them stalled at the
    // same place.
    if (!send.isEmpty())
        for (auto& c : clients)
            c->write(send);
    return clients;
}

bool allClosed(const std::vector<std::unique_ptr<QTcpSocket>>& clients) {
    return std::all_of(clients.begin(), clients.end(), [](const auto& c) {
        return c->state() == QAbstractSocket::UnconnectedState;
    });
}

// Rows without a valid token get 401 whatever their path or method, so a wrong path (404) or
// method (405) is told only to a client that holds the token.
TEST_F(Served, TokenFirstThenMethodAndPath) {
    const QByteArray token = "token=" + kTokenBytes;
    const QByteArray bearer = "Authorization: Bearer " + kTokenBytes + "\r\n";
    struct Case {
        QByteArray request;
        int status;
    };
    const Case table[] = {
        {getRequest("/api/kiosks?" + token), 200},
        {getRequest("/api/kiosks", bearer), 200},
        {getRequest("/api/kiosks", "authorization: bearer " + kTokenBytes + "\r\n"), 200},
        {getRequest("/api/kiosks?a=1&" + token + "&b"), 200},
        {getRequest("/api/kiosks?token=" + kTokenBytes.toPercentEncoding("", "-_")), 200},
        {"GET /api/kiosks?" + token + " HTTP/1.0\r\n\r\n", 200},
        // Without the right token nothing is told, whatever the path or method.
        {getRequest("/api/kiosks"), 401},
        {getRequest("/api/kiosks?token=wrong"), 401},
        {getRequest("/api/kiosks?token=" + kTokenBytes.left(kTokenBytes.size() - 1)), 401},
        {getRequest("/api/kiosks?token=" + kTokenBytes + "x"), 401},
        {getRequest("/api/kiosks", "Authorization: Bearer wrong\r\n"), 401},
        {getRequest("/api/kiosks", "Authorization: Basic " + kTokenBytes + "\r\n"), 401},
        {getRequest("/no/such/page"), 401},
        {"DELETE /api/kiosks HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n", 401},
        // With it: the path and the method.
        {getRequest("/no/such/page?" + token), 404},
        {getRequest("/api/kiosks/?" + token), 404},
        {getRequest("/api?" + token), 404},
        {"POST /api/kiosks?" + token + " HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: 0\r\n\r\n",
         405},
        {"DELETE /api/kiosks HTTP/1.1\r\nHost: 127.0.0.1\r\n" + bearer + "\r\n", 405},
        {"PUT /api/kiosks?" + token + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n", 405},
    };
    // ASSERT stops at the first wrong status, since the header checks below only make sense for
    // the expected one.
    for (const Case& c : table) {
        SCOPED_TRACE(c.request.toStdString());
        const HttpReply reply = httpExchange(port, c.request);
        ASSERT_EQ(reply.status, c.status);
        switch (c.status) {
        case 200:
            EXPECT_EQ(reply.header("content-type"), "application/json; charset=utf-8");
            EXPECT_EQ(reply.body, kDocument.toStdString());
            break;
        // A 401 carries a Bearer challenge and an empty body with an explicit zero length, so a
        // kept-alive client knows where the reply ends.
        case 401:
            EXPECT_EQ(reply.header("www-authenticate"), "Bearer");
            EXPECT_EQ(reply.body, "");
            EXPECT_EQ(reply.header("content-length"), "0");
            break;
        case 405:
            EXPECT_EQ(reply.header("allow"), "GET");
            break;
        }
    }
}

// The header and target rows pass 8 KiB in a single line; the many-headers row is 2000 lines of 8
// bytes each, 16000 bytes of short headers. All of these give 431. Any body gives 413, whether it
// is announced by Content-Length or sent chunked, even on GET.
TEST_F(Served, OversizedRequestsAreRefused) {
    const QByteArray bearer = "Authorization: Bearer " + kTokenBytes + "\r\n";
    struct Case {
        const char* what;
        QByteArray request;
        int status;
    };
    const Case table[] = {
        {"a header past 8 KiB",
         getRequest("/api/kiosks", bearer + "X-Filler: " + QByteArray(9000, 'a') + "\r\n"), 431},
        {"a target past 8 KiB", getRequest("/api/kiosks?x=" + QByteArray(9000, 'b'), bearer), 431},
        {"many headers",
         getRequest("/api/kiosks", bearer + QByteArray("X-A: b\r\n").repeated(2000)), 431},
        {"a body",
         "GET /api/kiosks HTTP/1.1\r\nHost: 127.0.0.1\r\n" + bearer +
             "Content-Length: 5\r\n\r\nhello",
         413},
        // More than the socket buffers hold: the client is still sending when it is
        // answered, and must get the answer all the same.
        {"a large body",
         "POST /api/kiosks HTTP/1.1\r\nHost: 127.0.0.1\r\n" + bearer +
             "Content-Length: 16777216\r\n\r\n" + QByteArray(16777216, 'c'),
         413},
        {"a chunked body",
         "GET /api/kiosks HTTP/1.1\r\nHost: 127.0.0.1\r\n" + bearer +
             "Transfer-Encoding: chunked\r\n\r\n5\r\nhello\r\n0\r\n\r\n",
         413},
    };
    // Only the status is checked for each row; the request after the loop shows that none of them
    // left the server unable to serve.
    for (const Case& c : table) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(httpExchange(port, c.request).status, c.status);
    }
    // The server serves on.
    EXPECT_EQ(httpExchange(port, getRequest("/api/kiosks", bearer)).status, 200);
}

// 200 idle and 20 half-sent connections are opened before the real request, which must still get
// its 200 and the document while none of them is closed to make room.
TEST_F(Served, AnswersBesideTwoHundredIdleConnections) {
    auto idle = openClients(port, 200);
    // Some began a request and stopped half way through its headers.
    auto stalled =
        openClients(port, 20, "GET /api/kiosks?token=" + kTokenBytes + " HTTP/1.1\r\nHost: ");
    const HttpReply reply = httpExchange(port, getRequest("/api/kiosks?token=" + kTokenBytes));
    EXPECT_EQ(reply.status, 200);
    EXPECT_EQ(reply.body, kDocument.toStdString());
    // They were not dropped to make room.
    testutil::pump(50);
    for (const auto& c : idle)
        EXPECT_EQ(c->state(), QAbstractSocket::ConnectedState);
    for (const auto& c : stalled)
        EXPECT_EQ(c->state(), QAbstractSocket::ConnectedState);
}

// Before any Publish the answer is 503 with Retry-After 1, not an empty list; the first Publish is
// then served without a restart.
TEST(WebService, NothingMadeUpBeforeTheFirstDocument) {
    WebService service;
    ASSERT_TRUE(service.Start(QStringLiteral("127.0.0.1"), 0, kToken));
    const QByteArray request = getRequest("/api/kiosks?token=" + kTokenBytes);
    const HttpReply before = httpExchange(service.Port(), request);
    EXPECT_EQ(before.status, 503);
    EXPECT_EQ(before.header("retry-after"), "1");
    service.Publish(kDocument);
    EXPECT_EQ(httpExchange(service.Port(), request).body, kDocument.toStdString());
}

// A path with nothing published is 404 yet still carries Referrer-Policy: no-referrer.
// PublishDocument adds a path with its own content type, which is sent as given together with
// nosniff.
TEST_F(Served, OtherDocumentsAreServedOnceGivenWithTheirOwnType) {
    const QByteArray request = getRequest("/metrics?token=" + kTokenBytes);
    const HttpReply missing = httpExchange(port, request);
    EXPECT_EQ(missing.status, 404);
    EXPECT_EQ(missing.header("referrer-policy"), "no-referrer");
    service.PublishDocument("/metrics", "text/plain; version=0.0.4", "orvanta_up 1\n");
    const HttpReply reply = httpExchange(port, request);
    EXPECT_EQ(reply.status, 200);
    // The key in a page's address goes to no other site, and the type is taken as given.
    EXPECT_EQ(reply.header("referrer-policy"), "no-referrer");
    EXPECT_EQ(reply.header("x-content-type-options"), "nosniff");
    EXPECT_EQ(reply.header("content-type"), "text/plain; version=0.0.4");
    EXPECT_EQ(reply.body, "orvanta_up 1\n");
    // Kept for the next start, as the kiosk list is.
    service.Stop();
    ASSERT_TRUE(service.Start(QStringLiteral("127.0.0.1"), 0, kToken));
    EXPECT_EQ(httpExchange(service.Port(), request).body, "orvanta_up 1\n");
}

// The limit is 5: four idle connections plus one kept alive after its answer fill it. The next
// three are closed without a byte of reply, while the kept connection is served again over the
// same socket. Clearing held frees room, and waitUntil retries until a new connection gets 200.
TEST(WebService, BeyondItsConnectionsOneMoreIsClosedAndTheRestServed) {
    WebService service;
    service.Publish(kDocument);
    service.SetMaxConnections(5);
    ASSERT_TRUE(service.Start(QStringLiteral("127.0.0.1"), 0, kToken));
    const QByteArray request = getRequest("/api/kiosks?token=" + kTokenBytes);
    auto held = openClients(service.Port(), 4);
    // One kept alive after its answer: the fifth connection.
    auto kept = openClients(service.Port(), 1, request);
    // Waiting for the answer makes sure the fifth connection was accepted and counted before the
    // extra ones arrive.
    ASSERT_TRUE(waitUntil([&] { return kept[0]->bytesAvailable() > 0; }));
    std::vector<std::unique_ptr<QTcpSocket>> more;
    for (int i = 0; i < 3; ++i) {
        more.push_back(std::make_unique<QTcpSocket>());
        more.back()->connectToHost(QHostAddress::LocalHost, quint16(service.Port()));
        more.back()->write(request);
    }
    EXPECT_TRUE(waitUntil([&] { return allClosed(more); })) << "beyond the limit: closed at once";
    for (const auto& c : more)
        EXPECT_TRUE(c->readAll().isEmpty());
    // Those it holds are still served.
    kept[0]->readAll();
    kept[0]->write(request);
    EXPECT_TRUE(waitUntil([&] { return kept[0]->bytesAvailable() > 0; }));
    EXPECT_TRUE(kept[0]->readAll().startsWith("HTTP/1.1 200"));
    // Room again once some go.
    held.clear();
    EXPECT_TRUE(waitUntil([&] { return httpExchange(service.Port(), request).status == 200; }));
}

// With a 300 ms idle timeout the server closes, by itself, connections that never sent anything,
// connections stalled mid-headers and a kept-alive connection that was already answered.
TEST(WebService, IdleConnectionsAreLetGoOnTheirOwn) {
    WebService service;
    service.Publish(kDocument);
    service.SetIdleTimeout(std::chrono::milliseconds(300));
    ASSERT_TRUE(service.Start(QStringLiteral("127.0.0.1"), 0, kToken));
    auto idle = openClients(service.Port(), 3);
    auto stalled = openClients(service.Port(), 3, "GET /api/kiosks HTTP/1.1\r\nHost: ");
    // One that was answered and keeps its connection for more.
    auto kept = openClients(service.Port(), 1, getRequest("/api/kiosks?token=" + kTokenBytes));
    EXPECT_TRUE(
        waitUntil([&] { return allClosed(idle) && allClosed(stalled) && allClosed(kept); }, 20000));
    // The 200 stays readable after the close, which shows the kept connection was answered before
    // it was let go.
    EXPECT_TRUE(kept[0]->readAll().startsWith("HTTP/1.1 200"));
}

TEST(WebService, StopLetsGoOfEveryClientAtOnce) {
    WebService service;
    // Far more than the socket buffers of loopback hold: a client that reads nothing
    // leaves the server in the middle of writing it.
    service.Publish(QByteArray(48 * 1024 * 1024, 'x'));
    ASSERT_TRUE(service.Start(QStringLiteral("127.0.0.1"), 0, kToken));
    const int port = service.Port();
    auto idle = openClients(port, 100);
    // A 1 KiB read buffer makes the client stop taking data, so the server is still writing the 48
    // MiB answer when Stop comes.
    QTcpSocket slow;
    slow.setReadBufferSize(1024);
    slow.connectToHost(QHostAddress::LocalHost, quint16(port));
    ASSERT_TRUE(waitUntil([&] { return slow.state() == QAbstractSocket::ConnectedState; }));
    slow.write(getRequest("/api/kiosks?token=" + kTokenBytes));
    ASSERT_TRUE(waitUntil([&] { return slow.bytesAvailable() > 0; }));

    // Stop must close the listener and reset Port() to 0 even while that write is pending.
    service.Stop();
    EXPECT_FALSE(service.Serving());
    EXPECT_EQ(service.Port(), 0);
    // Every connection is gone, the idle ones and the one that was being answered.
    EXPECT_TRUE(waitUntil([&] { return allClosed(idle); }, 20000));
    // A refused connect to the old port shows that the listener is closed, not merely ignoring new
    // clients.
    QTcpSocket late;
    late.connectToHost(QHostAddress::LocalHost, quint16(port));
    EXPECT_TRUE(waitUntil([&] { return late.state() == QAbstractSocket::UnconnectedState; }));
    EXPECT_EQ(late.error(), QAbstractSocket::ConnectionRefusedError);

    // The same port again at once, as after a changed setting.
    service.Publish(kDocument);
    ASSERT_TRUE(service.Start(QStringLiteral("127.0.0.1"), port, kToken))
        << service.ErrorText().toStdString();
    EXPECT_EQ(httpExchange(port, getRequest("/api/kiosks?token=" + kTokenBytes)).body,
              kDocument.toStdString());
}

// Each row starts a fresh service with one bad setting and expects Start to fail, Serving to stay
// false and ErrorText to be that exact text. The settings are: a port another listener holds (with
// an explicit or an empty address), an address that does not parse, an address the machine lacks,
// a port above 65535, and an empty token.
TEST(WebService, WhyItCannotServeInTheOperatorsWords) {
    QTcpServer other;
    ASSERT_TRUE(other.listen(QHostAddress::LocalHost, 0));
    const int taken = other.serverPort();
    struct Case {
        QString address;
        int port;
        QString token;
        QString error;
    };
    const Case table[] = {
        {QStringLiteral("127.0.0.1"), taken, kToken, QStringLiteral("порт %1 занят").arg(taken)},
        {QString(), taken, kToken, QStringLiteral("порт %1 занят").arg(taken)},
        {QStringLiteral("127.0.0.300"), 0, kToken, QStringLiteral("«127.0.0.300» — не IP-адрес")},
        {QStringLiteral("192.0.2.1"), 0, kToken,
         QStringLiteral("адрес 192.0.2.1 не принадлежит этому компьютеру")},
        {QStringLiteral("127.0.0.1"), 70000, kToken, QStringLiteral("неверный номер порта 70000")},
        {QStringLiteral("127.0.0.1"), 0, QString(), QStringLiteral("не задан ключ доступа")},
    };
    for (const Case& c : table) {
        WebService service;
        EXPECT_FALSE(service.Start(c.address, c.port, c.token)) << c.address.toStdString();
        EXPECT_FALSE(service.Serving());
        EXPECT_EQ(service.ErrorText(), c.error);
    }
}

// The console core over a kiosk on loopback, its document served: the kiosk's state and
// its waiting order, the sum only when asked, nothing of the order's contents.
TEST(WebService, ServesTheCoresKiosks) {
    // Points the data folder and ini file at a temporary directory so the core touches no real
    // settings; PutBack restores IniFileName when the test ends.
    testutil::SavedPrintSettings saved; // the data folder too
    QTemporaryDir dir;
    const QString savedIni = IniFileName;
    DataFolder = dir.path() + QLatin1Char('/');
    IniFileName = DataFolder + QStringLiteral("Console.ini");
    struct PutBack {
        QString ini;
        ~PutBack() { IniFileName = ini; }
    } putBack{savedIni};

    KioskSim sim;
    ASSERT_TRUE(sim.start(1));
    ConsoleCore core;
    QSignalSpy opened(&core, &ConsoleCore::orderOpened);
    auto device = TDeviceItem::Create(QStringLiteral("127.0.0.1"), sim.ports()[0]);
    device->Name = QStringLiteral("Киоск 1");
    core.AddKiosk(device);
    // Each step is awaited before the next command: the kiosk goes idle, "start" moves it into an
    // order, and "pay 730.00" makes the core open that order.
    ASSERT_TRUE(waitUntil([&] { return device->ThreadState() == tsWorkingIdle; }, 8000));
    sim.command(QStringLiteral("start"));
    ASSERT_TRUE(waitUntil([&] { return device->ThreadState() == tsWorkingOrder; }));
    sim.command(QStringLiteral("pay 730.00"));
    ASSERT_TRUE(waitUntil([&] { return opened.size() == 1; }));
    // A copy of the open order, whose name and invoice are used below as text the document must
    // not contain.
    const KioskOrder order = *core.Order(core.OrderOf(device.get()));

    WebService service;
    ASSERT_TRUE(service.Start(QStringLiteral("127.0.0.1"), 0, kToken));
    const QByteArray bearer = "Authorization: Bearer " + kTokenBytes + "\r\n";
    // The same core is published without and then with sums; only the waiting order's "sum" may
    // differ, and when present it is the 730 paid above.
    for (const bool showSums : {false, true}) {
        SCOPED_TRACE(showSums ? "with sums" : "without sums");
        service.Publish(KiosksJson(*core.Model(), QStringLiteral("Касса"),
                                   QDateTime::currentDateTime(), showSums, CoreOrders(core)));
        const HttpReply reply = httpExchange(service.Port(), getRequest("/api/kiosks", bearer));
        ASSERT_EQ(reply.status, 200);
        const QByteArray body = QByteArray::fromStdString(reply.body);
        const QJsonArray kiosks = QJsonDocument::fromJson(body)[QStringLiteral("kiosks")].toArray();
        ASSERT_EQ(kiosks.size(), 1);
        const QJsonObject kiosk = kiosks[0].toObject();
        EXPECT_EQ(kiosk[QStringLiteral("name")].toString(), QStringLiteral("Киоск 1"));
        EXPECT_EQ(kiosk[QStringLiteral("port")].toInt(), sim.ports()[0]);
        EXPECT_EQ(kiosk[QStringLiteral("state")].toString(), QStringLiteral("tsWorkingOrder"));
        EXPECT_EQ(kiosk[QStringLiteral("status")].toString(), device->GetStatusString());
        const QJsonObject waiting = kiosk[QStringLiteral("order")].toObject();
        EXPECT_GE(waiting[QStringLiteral("waiting_s")].toInteger(-1), 0);
        EXPECT_EQ(waiting.contains(QStringLiteral("sum")), showSums);
        if (showSums) {
            EXPECT_EQ(waiting[QStringLiteral("sum")].toDouble(), 730.0);
        }
        ASSERT_FALSE(order.name.isEmpty());
        EXPECT_FALSE(body.contains(order.name.toUtf8()));
        EXPECT_FALSE(body.contains("<order"));
        // The trimmed first invoice line stands for the order's contents; its absence from the
        // body shows that no contents are exported.
        const QString invoiceLine = order.invoice.section(QLatin1Char('\n'), 0, 0).trimmed();
        ASSERT_FALSE(invoiceLine.isEmpty());
        EXPECT_FALSE(body.contains(invoiceLine.toUtf8())) << invoiceLine.toStdString();
    }
    core.CloseAllOrders();
}

// The tests' own client: a server that closes without a word is no reply, not a crash.
// The server runs on a thread of its own, since the client waits without an event loop.
TEST(HttpSupport, AConnectionClosedUnansweredIsNoReply) {
    // Binds port 0 on loopback; the thread's accept blocks until the client connects and then
    // closes without writing, which httpExchange must report as status 0 with an empty body.
    boost::asio::io_context ioc;
    boost::asio::ip::tcp::acceptor acceptor(ioc, {boost::asio::ip::make_address("127.0.0.1"), 0});
    std::thread server([&acceptor] {
        boost::asio::ip::tcp::socket socket = acceptor.accept();
        socket.close();
    });
    const HttpReply reply =
        httpExchange(acceptor.local_endpoint().port(), getRequest("/api/kiosks"), 5000);
    // Joined only after the exchange, because accept does not return until the client has
    // connected.
    server.join();
    EXPECT_EQ(reply.status, 0);
    EXPECT_TRUE(reply.body.empty());
}

} // namespace
