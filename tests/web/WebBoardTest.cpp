#include "web/WebBoard.h"

#include "console/ConsoleCore.h"

#include "HttpSupport.h"
#include "KioskSimSupport.h"
#include "PrintSettingsSupport.h"
#include "TestUtil.h"
#include "common/GlobConst.h"

#include <QHostAddress>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTcpServer>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

using testutil::waitUntil;

// The first kiosk of /api/kiosks as the browser gets it; empty when no answer came.
QJsonObject firstKiosk(int port, const QString& token) {
    const HttpReply reply = httpExchange(
        port, getRequest("/api/kiosks", "Authorization: Bearer " + token.toUtf8() + "\r\n"));
    if (reply.status != 200)
        return {};
    const QJsonArray kiosks = QJsonDocument::fromJson(QByteArray::fromStdString(reply.body))
                                  .object()[QStringLiteral("kiosks")]
                                  .toArray();
    return kiosks.isEmpty() ? QJsonObject() : kiosks[0].toObject();
}

// The core's list on the web follows the kiosks by itself, with the settings applied at
// once: enabled it serves, disabled it lets go of the port, a taken port is said.
TEST(WebBoard, ServesTheCoresListAsItChanges) {
    testutil::ConsoleFolder folder;
    KioskSim sim;
    ASSERT_TRUE(sim.start(1));
    ConsoleCore core;
    auto device = TDeviceItem::Create(QStringLiteral("127.0.0.1"), sim.ports()[0]);
    device->Name = QStringLiteral("Киоск 1");
    device->SetEnabled(true);
    core.AddKiosk(device);

    WebBoard board(&core);
    TWebSettings settings;
    settings.Enabled = true;
    settings.Listen = QStringLiteral("127.0.0.1");
    settings.Port = 0; // a port the system picks
    settings.Token = NewWebToken();
    ASSERT_TRUE(board.Apply(settings)) << board.ErrorText().toStdString();
    ASSERT_TRUE(board.Serving());
    const int port = board.Port();

    const auto stateServed = [&](const char* state) {
        return waitUntil(
            [&] {
                return firstKiosk(port, settings.Token)[QStringLiteral("state")].toString() ==
                       QLatin1String(state);
            },
            8000);
    };
    ASSERT_TRUE(stateServed("tsWorkingIdle"));
    const QJsonObject kiosk = firstKiosk(port, settings.Token);
    EXPECT_EQ(kiosk[QStringLiteral("id")].toString(), device->Id);
    EXPECT_FALSE(kiosk[QStringLiteral("since")].isNull());
    sim.command(QStringLiteral("start"));
    EXPECT_TRUE(stateServed("tsWorkingOrder"));

    // Off: the port is let go at once.
    settings.Enabled = false;
    EXPECT_TRUE(board.Apply(settings));
    EXPECT_FALSE(board.Serving());
    EXPECT_EQ(httpExchange(port, getRequest("/api/kiosks"), 2000).status, 0);

    // A port another program holds: not served, and the operator is told why.
    QTcpServer other;
    ASSERT_TRUE(other.listen(QHostAddress::LocalHost));
    settings.Enabled = true;
    settings.Port = other.serverPort();
    EXPECT_FALSE(board.Apply(settings));
    EXPECT_FALSE(board.Serving());
    EXPECT_TRUE(board.ErrorText().contains(QString::number(other.serverPort())))
        << board.ErrorText().toStdString();
}

} // namespace
