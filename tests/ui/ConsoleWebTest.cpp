// The console program with its web face under idle browsers: connections that send
// nothing, or half a request, hold up neither a customer's payment nor the answers to
// the screens that do ask.
#include "ConsoleProcessSupport.h"
#include "HttpSupport.h"
#include "KioskSimSupport.h"
#include "TestUtil.h"

#include "console/WebSettings.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QStandardPaths>

#include <gtest/gtest.h>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <arpa/inet.h>

#include <vector>

namespace {

// Client connections of the test's own, plain sockets that the test never reads: they
// cost the test's event loop nothing and stay exactly as idle as they were made.
class IdleConnections {
public:
    ~IdleConnections() {
        for (int fd : m_fds)
            ::close(fd);
    }
    // Connects to port on loopback and sends start (may be empty); false when the
    // connection could not be made.
    bool Open(int port, const QByteArray& start) {
        const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (fd < 0)
            return false;
        m_fds.push_back(fd);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(static_cast<uint16_t>(port));
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0)
            return false;
        return start.isEmpty() || ::send(fd, start.constData(), std::size_t(start.size()),
                                         MSG_NOSIGNAL) == start.size();
    }

private:
    std::vector<int> m_fds;
};

// The kiosk list as a screen with the key gets it; empty when no answer came.
QJsonArray kiosks(int port, const QString& token) {
    const HttpReply reply = httpExchange(
        port, getRequest("/api/kiosks", "Authorization: Bearer " + token.toUtf8() + "\r\n"));
    if (reply.status != 200)
        return {};
    return QJsonDocument::fromJson(QByteArray::fromStdString(reply.body))
        .object()[QStringLiteral("kiosks")]
        .toArray();
}

TEST(ConsoleWeb, TwoHundredIdleConnectionsWhileAPaymentStillOpensItsWindow) {
    KioskSim sim;
    ASSERT_TRUE(sim.start(1));
    const int port = testutil::freePort();
    const QString token = NewWebToken();
    ConsoleProcess console;
    console.SetExtraIni("[Web]\nEnabled=1\nPort=" + QByteArray::number(port) +
                        "\nListen=127.0.0.1\nToken=" + token.toUtf8() + "\n");
    ASSERT_TRUE(console.Start(sim.ports())) << console.Error().toStdString();
    ASSERT_TRUE(testutil::waitUntil([&] { return !kiosks(port, token).isEmpty(); }, 15000))
        << "the console does not serve its kiosk list";

    // Half of them say nothing at all, the other half stop in the middle of a request's
    // headers (its key included), as a browser on a dropped Wi-Fi link does.
    IdleConnections idle;
    const QByteArray half = "GET /api/kiosks?token=" + token.toUtf8() + " HTTP/1.1\r\nHost: x\r\n";
    for (int i = 0; i < 200; ++i)
        ASSERT_TRUE(idle.Open(port, i % 2 ? half : QByteArray())) << "connection " << i;
    // The server takes its connections in the order they came: a request on a later one
    // answered means all 200 are its own now.
    ASSERT_EQ(kiosks(port, token).size(), 1) << "a screen that asks is answered";

    ASSERT_TRUE(console.OpenOrderWindows(sim, {730})) << console.Error().toStdString();
    // And the screens see the order waiting.
    EXPECT_TRUE(testutil::waitUntil(
        [&] {
            const QJsonArray list = kiosks(port, token);
            return !list.isEmpty() && list[0].toObject()[QStringLiteral("order")].isObject();
        },
        10000));
    EXPECT_EQ(httpExchange(port, getRequest("/api/kiosks")).status, 401)
        << "still only with the key";
}

// A crowd of connections never takes the console's last descriptors: with few of them
// (a desktop's limit) the console lives on, its kiosks and its order windows with it,
// where it once died in its event loop for want of one.
TEST(ConsoleWeb, ACrowdOfConnectionsLeavesTheConsoleItsDescriptors) {
    if (QStandardPaths::findExecutable(QStringLiteral("prlimit")).isEmpty())
        GTEST_SKIP() << "prlimit (util-linux) is not installed";
    KioskSim sim;
    ASSERT_TRUE(sim.start(1));
    const int port = testutil::freePort();
    const QString token = NewWebToken();
    ConsoleProcess console;
    console.SetExtraIni("[Web]\nEnabled=1\nPort=" + QByteArray::number(port) +
                        "\nListen=127.0.0.1\nToken=" + token.toUtf8() + "\n");
    ASSERT_TRUE(console.Start(sim.ports())) << console.Error().toStdString();
    ASSERT_TRUE(testutil::waitUntil([&] { return !kiosks(port, token).isEmpty(); }, 15000));
    // After its start, which raises its own limit as far as it may.
    ASSERT_EQ(QProcess::execute(QStringLiteral("prlimit"),
                                {QStringLiteral("--nofile=120:120"), QStringLiteral("--pid"),
                                 QString::number(console.Process().processId())}),
              0);

    IdleConnections idle;
    for (int i = 0; i < 200; ++i)
        idle.Open(port, {}); // those beyond what it holds are closed, which is the point
    ASSERT_TRUE(console.OpenOrderWindows(sim, {730})) << console.Error().toStdString();
    EXPECT_EQ(console.Process().state(), QProcess::Running);
}

} // namespace
