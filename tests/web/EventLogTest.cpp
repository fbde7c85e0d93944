#include "web/EventLog.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace {

// The numbers of what a client is sent first; {-1} for nothing to begin with yet.
std::vector<long> numbers(const EventLog& log, const std::optional<EventId>& last) {
    const auto events = log.Resume(last);
    if (!events)
        return {-1};
    std::vector<long> seqs;
    for (const auto& event : *events)
        seqs.push_back(long(event->seq));
    return seqs;
}

std::string firstWire(const EventLog& log, const std::optional<EventId>& last) {
    const auto events = log.Resume(last);
    return events && !events->empty() ? events->front()->wire : std::string();
}

TEST(EventLog, WireOfAnEvent) {
    EXPECT_EQ(EventWire("r.1", "kiosk", R"({"id":"a"})"),
              "id: r.1\nevent: kiosk\ndata: {\"id\":\"a\"}\n\n");
    EXPECT_EQ(EventWire("", "heartbeat", "{}"), "event: heartbeat\ndata: {}\n\n");
    // A line break in the data would end the event's data for the browser.
    EXPECT_EQ(EventWire("r.2", "x", "a\nb\n"), "id: r.2\nevent: x\ndata: a\ndata: b\ndata: \n\n");
}

TEST(EventLog, ClientsResumeAfterTheirLastEventOrBeginWithTheSnapshot) {
    EventLog log("r");
    EXPECT_EQ(numbers(log, std::nullopt), std::vector<long>{-1});
    // The first document is the first event.
    const auto first = log.SetSnapshot(R"({"kiosks":[]})");
    ASSERT_TRUE(first);
    EXPECT_EQ(first->wire, "id: r.1\nevent: snapshot\ndata: {\"kiosks\":[]}\n\n");
    for (int i = 0; i < 3; ++i)
        log.Append("kiosk", "{}");
    EXPECT_EQ(log.LastSeq(), 4u);

    struct Case {
        const char* what;
        std::optional<EventId> last;
        std::vector<long> sent;
    };
    const Case table[] = {
        {"new", std::nullopt, {1, 2, 3, 4}},
        {"after the snapshot", EventId{"r", 1}, {2, 3, 4}},
        {"missed one", EventId{"r", 3}, {4}},
        {"missed none", EventId{"r", 4}, {}},
        {"from before the first", EventId{"r", 0}, {1, 2, 3, 4}},
        {"an id never given", EventId{"r", 9}, {1, 2, 3, 4}},
        {"another run", EventId{"q", 2}, {1, 2, 3, 4}},
    };
    for (const Case& c : table)
        EXPECT_EQ(numbers(log, c.last), c.sent) << c.what;

    // A newer document: new clients begin with it, under the last event's id.
    EXPECT_EQ(log.SetSnapshot(R"({"kiosks":[1]})"), nullptr);
    EXPECT_EQ(numbers(log, std::nullopt), std::vector<long>{4});
    EXPECT_EQ(firstWire(log, EventId{"q", 4}),
              "id: r.4\nevent: snapshot\ndata: {\"kiosks\":[1]}\n\n");
    EXPECT_EQ(numbers(log, EventId{"r", 2}), (std::vector<long>{3, 4}));
    log.Append("kiosk", "{}");
    EXPECT_EQ(numbers(log, std::nullopt), (std::vector<long>{4, 5}));
    EXPECT_EQ(numbers(log, EventId{"r", 5}), std::vector<long>{});
}

TEST(EventLog, KeepsWithinItsLimitsOnceASnapshotLetsItsEventsGo) {
    EventLog log("r", EventLog::Limits{3, 1 << 20});
    ASSERT_TRUE(log.AppendSnapshot("{}"));
    for (int i = 0; i < 9; ++i)
        log.Append("kiosk", "{}");
    // Every event after the snapshot is kept: a new client needs them.
    EXPECT_TRUE(log.SnapshotWanted());
    EXPECT_EQ(numbers(log, std::nullopt), (std::vector<long>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10}));
    EXPECT_EQ(numbers(log, EventId{"r", 1}).size(), 9u);

    log.SetSnapshot(R"({"kiosks":[]})");
    EXPECT_FALSE(log.SnapshotWanted());
    EXPECT_EQ(numbers(log, EventId{"r", 7}), (std::vector<long>{8, 9, 10}));
    EXPECT_EQ(numbers(log, EventId{"r", 8}), (std::vector<long>{9, 10}));
    // One that missed more than is kept begins anew.
    EXPECT_EQ(numbers(log, EventId{"r", 2}), std::vector<long>{10});
    EXPECT_EQ(numbers(log, EventId{"r", 6}), std::vector<long>{10});

    // By size as well as by number.
    EventLog small("r", EventLog::Limits{1000, 200});
    small.AppendSnapshot("{}");
    for (int i = 0; i < 10; ++i)
        small.Append("kiosk", std::string(50, 'x'));
    EXPECT_TRUE(small.SnapshotWanted());
    small.SetSnapshot("{}");
    EXPECT_FALSE(small.SnapshotWanted());
    EXPECT_EQ(numbers(small, EventId{"r", 10}), std::vector<long>{11});
    EXPECT_EQ(numbers(small, EventId{"r", 2}), std::vector<long>{11});
}

} // namespace
