#pragma once

#include "web/WebRequest.h"

#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// The event stream /api/events as the console makes it: its events, each put on the wire
// once and shared by every client, and the recent ones kept so that a client that comes
// back (Last-Event-ID) gets what it missed. Plain C++: the main thread appends, the
// server's threads read.

// One event of the stream as it goes on the wire.
struct WebEvent {
    std::uint64_t seq = 0; // its number within the run; 0: an event without id (heartbeat)
    bool snapshot = false; // the whole kiosk list: a client may begin with it
    std::string wire;      // "id: …\nevent: …\ndata: …\n\n"
};

// The bytes of one event: "id: <id>\n" (left out when id is empty), "event: <name>\n",
// one "data: " line per line of data, and the blank line that ends it.
std::string EventWire(std::string_view id, std::string_view name, std::string_view data);

// Thread-safe.
class EventLog {
public:
    // What the log keeps at most, counted from the oldest event. Events newer than the
    // snapshot are kept whatever the limits say (a client that begins with the snapshot
    // needs them): SnapshotWanted says when a new snapshot would let them go.
    struct Limits {
        std::size_t events = 4096;
        std::size_t bytes = 8 * 1024 * 1024;
    };

    // run: the tag of this console run, the first half of every id.
    explicit EventLog(std::string run);
    EventLog(std::string run, Limits limits);

    const std::string& Run() const { return m_run; }

    // The next event, numbered and kept; the caller sends it to the clients.
    std::shared_ptr<const WebEvent> Append(std::string_view name, std::string_view data);
    // The next event, a "snapshot" of the whole list (data: the /api/kiosks document),
    // which clients begin with from now on.
    std::shared_ptr<const WebEvent> AppendSnapshot(std::string_view kiosksJson);
    // The whole list as it is after the last event, for the clients to come to begin
    // with; sent to nobody now. Before the first event it is the first event itself,
    // which the caller sends (else null).
    std::shared_ptr<const WebEvent> SetSnapshot(std::string_view kiosksJson);

    std::uint64_t LastSeq() const;
    // Whether the log is over its limits for want of a newer snapshot.
    bool SnapshotWanted() const;

    // What a client is sent first. One that comes back with the id of an event of this
    // run that the log still follows (or the latest) gets the events after it, none at
    // all when it missed nothing. Any other (new, another run, an id the log no longer
    // holds or never gave) gets the snapshot and the events after it. nullopt before the
    // first snapshot: there is nothing to begin with yet.
    std::optional<std::vector<std::shared_ptr<const WebEvent>>>
    Resume(const std::optional<EventId>& last) const;

private:
    std::shared_ptr<const WebEvent> appendLocked(std::string_view name, std::string_view data,
                                                 bool snapshot);
    void trimLocked();

    const std::string m_run;
    const Limits m_limits;
    mutable std::mutex m_mutex;
    std::uint64_t m_lastSeq = 0;
    // Consecutive numbers, oldest first.
    std::deque<std::shared_ptr<const WebEvent>> m_log;
    std::size_t m_bytes = 0;
    std::shared_ptr<const WebEvent> m_snapshot;
};
