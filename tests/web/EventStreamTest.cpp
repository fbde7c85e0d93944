#include "web/WebBoard.h"
#include "web/WebService.h"

#include "console/ConsoleCore.h"
#include "console/DeviceListModel.h"

#include "EventStreamSupport.h"
#include "HttpSupport.h"
#include "KioskSimSupport.h"
#include "PrintSettingsSupport.h"
#include "TestUtil.h"
#include "common/GlobConst.h"

#include <QHostAddress>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QTcpSocket>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

namespace {

using testutil::waitUntil;

QJsonObject json(const std::string& text) {
    return QJsonDocument::fromJson(QByteArray::fromStdString(text)).object();
}

QJsonArray kiosksOf(const std::string& document) {
    return json(document)[QStringLiteral("kiosks")].toArray();
}

// "<run>.<seq>" split; seq 0 when the id is not of that shape.
std::pair<std::string, unsigned long> splitId(const std::optional<std::string>& id) {
    if (!id)
        return {{}, 0};
    const auto dot = id->rfind('.');
    if (dot == std::string::npos)
        return {{}, 0};
    return {id->substr(0, dot), std::stoul(id->substr(dot + 1))};
}

// The data of the last event named name; empty when none came.
std::string lastData(const std::vector<StreamEvent>& events, const std::string& name) {
    const auto it = std::find_if(events.rbegin(), events.rend(),
                                 [&](const StreamEvent& event) { return event.name == name; });
    return it == events.rend() ? std::string() : it->data;
}

// The document's own fields but its time, which each making of it sets anew.
QJsonObject withoutTime(const std::string& document) {
    QJsonObject object = json(document);
    EXPECT_TRUE(object.contains(QStringLiteral("time"))) << document;
    object.remove(QStringLiteral("time"));
    return object;
}

// The events that carry an id, in order (heartbeats carry none).
std::vector<StreamEvent> withIds(const std::vector<StreamEvent>& events) {
    std::vector<StreamEvent> found;
    std::copy_if(events.begin(), events.end(), std::back_inserter(found),
                 [](const StreamEvent& event) { return event.id.has_value(); });
    return found;
}

// A console core with a kiosk of the simulator, idle, its list on the web.
class Streamed : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(sim.start(1));
        kiosk = addKiosk(QStringLiteral("Киоск 1"), sim.ports()[0], true);
        settings.Enabled = true;
        settings.Listen = QStringLiteral("127.0.0.1");
        settings.Port = 0;
        settings.Token = NewWebToken();
        ASSERT_TRUE(board.Apply(settings)) << board.ErrorText().toStdString();
        port = board.Port();
        ASSERT_TRUE(waitUntil(
            [&] {
                const QJsonArray kiosks = kiosksOf(document());
                return !kiosks.isEmpty() && kiosks[0].toObject()[QStringLiteral("state")] ==
                                                QStringLiteral("tsWorkingIdle");
            },
            8000));
    }

    std::shared_ptr<TDeviceItem> addKiosk(const QString& name, int kioskPort, bool enabled) {
        auto device = TDeviceItem::Create(QStringLiteral("127.0.0.1"), kioskPort);
        device->Name = name;
        device->SetEnabled(enabled);
        core.AddKiosk(device);
        return device;
    }

    QByteArray auth() const { return "Authorization: Bearer " + settings.Token.toUtf8() + "\r\n"; }

    // /api/kiosks as served now.
    std::string document() const {
        return httpExchange(port, getRequest("/api/kiosks", auth())).body;
    }

    std::unique_ptr<EventStreamClient> stream(const QByteArray& lastEventId = {}) const {
        return std::make_unique<EventStreamClient>(
            port, "/api/events",
            auth() +
                (lastEventId.isNull() ? QByteArray() : "Last-Event-ID: " + lastEventId + "\r\n"));
    }

    testutil::ConsoleFolder folder;
    KioskSim sim;
    ConsoleCore core;
    WebBoard board{&core};
    TWebSettings settings;
    std::shared_ptr<TDeviceItem> kiosk;
    int port = 0;
};

// The answer's header, retry, and the list as /api/kiosks serves it, under an id of the
// run's shape.
TEST_F(Streamed, BeginsWithTheListAsServed) {
    const auto client = stream();
    ASSERT_TRUE(client->waitForCount("snapshot", 1));
    EXPECT_EQ(client->status(), 200);
    EXPECT_EQ(client->header("content-type"), "text/event-stream");
    EXPECT_EQ(client->header("cache-control"), "no-store");
    EXPECT_EQ(client->header("content-length"), "");
    EXPECT_EQ(client->retry(), 1000);
    const StreamEvent& first = client->events().front();
    EXPECT_EQ(first.name, "snapshot");
    ASSERT_TRUE(first.id);
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^[0-9a-z]{8}\\.[1-9][0-9]*$"))
                    .match(QString::fromStdString(*first.id))
                    .hasMatch())
        << *first.id;
    // The document as it was when the stream began; no kiosk changed since.
    EXPECT_EQ(withoutTime(first.data), withoutTime(document()));
    EXPECT_EQ(first.data.find('\n'), std::string::npos);
    EXPECT_TRUE(client->connected());
}

// A state change of a kiosk is one event with the kiosk's object, the same the document
// then holds, numbered on from the snapshot.
TEST_F(Streamed, AKioskThatChangesIsAKioskEvent) {
    const auto client = stream();
    ASSERT_TRUE(client->waitForCount("snapshot", 1));
    sim.command(QStringLiteral("start"));
    const auto stateSent = [&](const char* state) {
        return client->waitFor([&](const std::vector<StreamEvent>& events) {
            return json(lastData(events, "kiosk"))[QStringLiteral("state")] == QLatin1String(state);
        });
    };
    ASSERT_TRUE(stateSent("tsWorkingOrder"));
    const QJsonObject sent = json(lastData(client->events(), "kiosk"));
    EXPECT_EQ(sent[QStringLiteral("id")].toString(), kiosk->Id);
    EXPECT_EQ(sent[QStringLiteral("name")].toString(), QStringLiteral("Киоск 1"));
    // Field for field what /api/kiosks says of the kiosk once it caught up.
    EXPECT_TRUE(waitUntil([&] {
        const QJsonArray kiosks = kiosksOf(document());
        return !kiosks.isEmpty() && kiosks[0].toObject() == sent;
    })) << lastData(client->events(), "kiosk")
        << "\n"
        << document();

    sim.command(QStringLiteral("finish"));
    ASSERT_TRUE(stateSent("tsOrderingFinished"));
    // One run, numbers one after the other.
    const auto numbered = withIds(client->events());
    ASSERT_GE(numbered.size(), 3u);
    for (std::size_t i = 1; i < numbered.size(); ++i) {
        EXPECT_EQ(splitId(numbered[i].id).first, splitId(numbered[0].id).first);
        EXPECT_EQ(splitId(numbered[i].id).second, splitId(numbered[i - 1].id).second + 1);
    }
}

// Sums shown or hidden change what is sent, not who is served: the screens keep their
// streams and get the list anew. A new key is another matter: every screen is let go of.
TEST_F(Streamed, ShowingSumsKeepsTheScreensANewKeyLetsThemGo) {
    const auto client = stream();
    ASSERT_TRUE(client->waitForCount("snapshot", 1));
    settings.ShowSums = true;
    ASSERT_TRUE(board.Apply(settings));
    EXPECT_TRUE(client->waitForCount("snapshot", 2));
    EXPECT_TRUE(client->connected());
    EXPECT_EQ(board.Port(), port);

    settings.Token = NewWebToken();
    ASSERT_TRUE(board.Apply(settings));
    EXPECT_TRUE(client->waitForEnd());
}

// A kiosk that joins or leaves the list changes its rows: the whole list again.
TEST_F(Streamed, AKioskComingOrGoingIsASnapshot) {
    const auto client = stream();
    ASSERT_TRUE(client->waitForCount("snapshot", 1));
    const auto other = addKiosk(QStringLiteral("Киоск 2"), testutil::freePort(), false);
    ASSERT_TRUE(client->waitForCount("snapshot", 2));
    const QJsonArray two = kiosksOf(client->named("snapshot")[1].data);
    ASSERT_EQ(two.size(), 2);
    EXPECT_EQ(two[1].toObject()[QStringLiteral("id")].toString(), other->Id);
    EXPECT_EQ(two[1].toObject()[QStringLiteral("enabled")], false);

    core.RemoveKiosk(kiosk);
    ASSERT_TRUE(client->waitForCount("snapshot", 3));
    const QJsonArray one = kiosksOf(client->named("snapshot")[2].data);
    ASSERT_EQ(one.size(), 1);
    EXPECT_EQ(one[0].toObject()[QStringLiteral("id")].toString(), other->Id);
}

// However often kiosks change within one turn of the event loop, each is one event.
TEST_F(Streamed, AStormOfChangesIsOneEventPerKiosk) {
    const auto client = stream();
    ASSERT_TRUE(client->waitForCount("snapshot", 1));
    // Kiosks without a connection: nothing but the storm changes them.
    const auto second = addKiosk(QStringLiteral("Киоск 2"), testutil::freePort(), false);
    const auto third = addKiosk(QStringLiteral("Киоск 3"), testutil::freePort(), false);
    ASSERT_TRUE(client->waitFor(
        [&](const auto& events) { return kiosksOf(lastData(events, "snapshot")).size() == 3; }));
    const std::size_t before = client->events().size();
    for (int i = 0; i < 200; ++i) {
        core.Model()->KioskChanged(second.get());
        core.Model()->KioskChanged(third.get());
        core.Model()->KioskChanged(nullptr); // every row
    }
    const auto eventsOf = [&](const std::shared_ptr<TDeviceItem>& device) {
        return std::count_if(client->events().begin() + std::ptrdiff_t(before),
                             client->events().end(), [&](const StreamEvent& event) {
                                 return event.name == "kiosk" &&
                                        json(event.data)[QStringLiteral("id")] == device->Id;
                             });
    };
    ASSERT_TRUE(client->waitFor([&](const auto&) { return eventsOf(second) && eventsOf(third); }));
    // A later change marks where the storm's events end.
    core.RemoveKiosk(third);
    ASSERT_TRUE(client->waitFor(
        [&](const auto& events) { return kiosksOf(lastData(events, "snapshot")).size() == 2; }));
    EXPECT_EQ(eventsOf(second), 1);
    EXPECT_EQ(eventsOf(third), 1);
}

// A client that comes back with the last id it had gets exactly what it missed, as a
// client that stayed got it.
TEST_F(Streamed, ComingBackResumesAfterTheLastEvent) {
    const auto stayed = stream();
    std::string lastId;
    {
        const auto left = stream();
        ASSERT_TRUE(left->waitForCount("snapshot", 1));
        lastId = left->lastEventId();
        ASSERT_FALSE(lastId.empty());
    }
    ASSERT_TRUE(stayed->waitForCount("snapshot", 1));
    // Three changes, each seen before the next (one turn would make them one event).
    const std::pair<const char*, const char*> steps[] = {
        {"start", "tsWorkingOrder"}, {"finish", "tsOrderingFinished"}, {"stop", "tsWorkingIdle"}};
    for (const auto& [command, state] : steps) {
        sim.command(QString::fromLatin1(command));
        ASSERT_TRUE(stayed->waitFor([&](const std::vector<StreamEvent>& events) {
            return json(lastData(events, "kiosk"))[QStringLiteral("state")] == QLatin1String(state);
        })) << command;
    }
    const auto back = stream(QByteArray::fromStdString(lastId));
    ASSERT_TRUE(back->waitFor([&](const auto&) {
        return back->lastEventId() == stayed->lastEventId();
    })) << back->lastEventId()
        << " " << stayed->lastEventId();

    std::vector<StreamEvent> missed = withIds(stayed->events());
    missed.erase(missed.begin(), std::find_if(missed.begin(), missed.end(), [&](const auto& e) {
                     return splitId(e.id).second > splitId(lastId).second;
                 }));
    ASSERT_GE(missed.size(), 3u);
    const std::vector<StreamEvent> resumed = withIds(back->events());
    ASSERT_EQ(resumed.size(), missed.size());
    for (std::size_t i = 0; i < missed.size(); ++i) {
        EXPECT_EQ(resumed[i].id, missed[i].id);
        EXPECT_EQ(resumed[i].name, missed[i].name);
        EXPECT_EQ(resumed[i].data, missed[i].data);
    }
    EXPECT_EQ(back->retry(), 1000);
}

// An id the stream cannot resume from begins anew, with the list as it is.
TEST_F(Streamed, AnIdItCannotResumeFromBeginsWithTheList) {
    const auto first = stream();
    ASSERT_TRUE(first->waitForCount("snapshot", 1));
    const std::string run = splitId(first->events().front().id).first;
    const QByteArray runBytes = QByteArray::fromStdString(run);
    const QByteArray table[] = {
        "",                     // none at all
        "garbage",              // never one of ours
        "42",                   // a bare number
        runBytes,               // the run alone
        "zzzzzzzzz.1",          // another run's (a run tag is eight characters)
        runBytes + ".99999999", // one the run never gave
        runBytes + ".1.2",
    };
    for (const QByteArray& id : table) {
        SCOPED_TRACE(id.toStdString());
        const auto client = stream(id);
        ASSERT_TRUE(client->waitFor([](const auto& events) { return !events.empty(); }));
        EXPECT_EQ(client->events().front().name, "snapshot");
        EXPECT_EQ(withoutTime(client->events().front().data), withoutTime(document()));
        EXPECT_EQ(splitId(client->events().front().id).first, run);
    }
}

// Turned off, every stream ends at once; on again with a new key, the old key is refused.
TEST_F(Streamed, StopEndsEveryStream) {
    std::vector<std::unique_ptr<EventStreamClient>> clients;
    for (int i = 0; i < 20; ++i)
        clients.push_back(stream());
    for (const auto& client : clients)
        ASSERT_TRUE(client->waitForCount("snapshot", 1));
    const QByteArray oldAuth = auth();

    settings.Enabled = false;
    ASSERT_TRUE(board.Apply(settings));
    for (const auto& client : clients)
        EXPECT_TRUE(client->waitForEnd());

    settings.Enabled = true;
    settings.Port = port;
    settings.Token = NewWebToken();
    ASSERT_TRUE(board.Apply(settings)) << board.ErrorText().toStdString();
    EXPECT_EQ(httpExchange(port, getRequest("/api/events", oldAuth)).status, 401);
    const auto again = stream();
    EXPECT_TRUE(again->waitForCount("snapshot", 1));
}

const QString kToken = QStringLiteral("q7Xz-2_mKp9LwR4tVb8NcY3hJd6FgS1e");
const QByteArray kEventsTarget = "/api/events?token=" + kToken.toLatin1();
const QByteArray kDocument =
    R"({"console":"Касса","time":"2026-12-13T09:00:00+03:00","kiosks":[]})";

TEST(EventStream, EveryServiceRunTagsItsIdsAnew) {
    WebService one;
    WebService two;
    EXPECT_NE(one.EventRun(), two.EventRun());
    EXPECT_EQ(one.EventRun().size(), 8u);
}

// A stream outlives the idle time of connections: the heartbeats keep it written to.
// They carry the time and no id, so that a client comes back after the last real event.
TEST(EventStream, HeartbeatsKeepAStreamBeyondTheIdleTime) {
    WebService service;
    service.Publish(kDocument);
    service.SetIdleTimeout(std::chrono::milliseconds(300));
    ASSERT_TRUE(service.Start(QStringLiteral("127.0.0.1"), 0, kToken));
    EventStreamClient client(service.Port(), kEventsTarget);
    // An ordinary connection beside it goes as it always did.
    QTcpSocket plain;
    plain.connectToHost(QHostAddress::LocalHost, quint16(service.Port()));
    ASSERT_TRUE(client.waitForCount("heartbeat", 2, 15000));
    EXPECT_TRUE(client.connected());
    EXPECT_TRUE(waitUntil([&] { return plain.state() == QAbstractSocket::UnconnectedState; }));
    for (const StreamEvent& beat : client.named("heartbeat")) {
        EXPECT_FALSE(beat.id);
        const QString time = json(beat.data)[QStringLiteral("time")].toString();
        EXPECT_TRUE(
            QRegularExpression(QStringLiteral(R"(^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d[+-]\d\d:\d\d$)"))
                .match(time)
                .hasMatch())
            << beat.data;
    }
    EXPECT_EQ(client.lastEventId(), client.events().front().id.value_or("none"));
}

// A stream asked for before the console handed over its list waits for it.
TEST(EventStream, AStreamBeforeTheFirstDocumentBeginsWithIt) {
    WebService service;
    ASSERT_TRUE(service.Start(QStringLiteral("127.0.0.1"), 0, kToken));
    EventStreamClient client(service.Port(), kEventsTarget);
    ASSERT_TRUE(waitUntil([&] { return client.retry().has_value(); }));
    EXPECT_EQ(client.status(), 200);
    EXPECT_TRUE(client.events().empty());
    service.Publish(kDocument);
    ASSERT_TRUE(client.waitForCount("snapshot", 1));
    EXPECT_EQ(client.events().front().data, kDocument.toStdString());
    EXPECT_EQ(splitId(client.events().front().id), std::make_pair(service.EventRun(), 1ul));
}

// Clients that take nothing are let go of once they fall too far behind; the one that
// reads gets every event, in order, meanwhile.
TEST(EventStream, AClientThatTakesNothingIsLetGoOf) {
    WebService service;
    service.Publish(kDocument);
    ASSERT_TRUE(service.Start(QStringLiteral("127.0.0.1"), 0, kToken));
    EventStreamClient reader(service.Port(), kEventsTarget);
    ASSERT_TRUE(reader.waitForCount("snapshot", 1));
    std::vector<std::unique_ptr<SilentClient>> silent;
    for (int i = 0; i < 3; ++i) {
        silent.push_back(std::make_unique<SilentClient>(service.Port(), getRequest(kEventsTarget)));
        ASSERT_TRUE(silent.back()->connected());
    }
    ASSERT_TRUE(waitUntil([&] { return service.StreamCount() == 4; }));

    // Far more than the socket buffers and a stream's queue hold together, in batches the
    // reader takes one after the other.
    const int batches = 40;
    const int perBatch = 10;
    const QByteArray big = R"({"id":"k","pad":")" + QByteArray(64 * 1024, 'x') + R"("})";
    for (int b = 1; b <= batches; ++b) {
        service.PublishKioskEvents(std::vector<QByteArray>(perBatch, big));
        ASSERT_TRUE(reader.waitForCount("kiosk", std::size_t(b * perBatch), 20000))
            << reader.named("kiosk").size();
    }
    const auto kiosks = reader.named("kiosk");
    for (std::size_t i = 1; i < kiosks.size(); ++i)
        EXPECT_EQ(splitId(kiosks[i].id).second, splitId(kiosks[i - 1].id).second + 1);
    EXPECT_TRUE(reader.connected());
    EXPECT_TRUE(waitUntil([&] { return service.StreamCount() == 1; }, 15000))
        << service.StreamCount();
    for (const auto& client : silent) {
        EXPECT_TRUE(client->readToEnd(10000));
        EXPECT_LT(client->received().size(), std::size_t(batches * perBatch * big.size()));
    }
}

} // namespace
