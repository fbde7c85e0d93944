#include "web/EventLog.h"

#include <utility>

std::string EventWire(std::string_view id, std::string_view name, std::string_view data) {
    std::string wire;
    wire.reserve(id.size() + name.size() + data.size() + 24);
    if (!id.empty()) {
        wire += "id: ";
        wire += id;
        wire += '\n';
    }
    wire += "event: ";
    wire += name;
    wire += '\n';
    // A line break would end the data line; the client joins data lines with one again.
    for (;;) {
        const auto newline = data.find('\n');
        wire += "data: ";
        wire += data.substr(0, newline);
        wire += '\n';
        if (newline == std::string_view::npos)
            break;
        data.remove_prefix(newline + 1);
    }
    wire += '\n';
    return wire;
}

EventLog::EventLog(std::string run)
    : EventLog(std::move(run), Limits{}) {}

EventLog::EventLog(std::string run, Limits limits)
    : m_run(std::move(run))
    , m_limits(limits) {}

std::shared_ptr<const WebEvent> EventLog::Append(std::string_view name, std::string_view data) {
    std::lock_guard lock(m_mutex);
    return appendLocked(name, data, false);
}

std::shared_ptr<const WebEvent> EventLog::AppendSnapshot(std::string_view kiosksJson) {
    std::lock_guard lock(m_mutex);
    return appendLocked("snapshot", kiosksJson, true);
}

std::shared_ptr<const WebEvent> EventLog::SetSnapshot(std::string_view kiosksJson) {
    std::lock_guard lock(m_mutex);
    if (m_lastSeq == 0)
        return appendLocked("snapshot", kiosksJson, true);
    // Its id is that of the last event: the list as it stands includes every change sent
    // so far (and perhaps some still to come, which a client then gets twice, harmlessly:
    // each event carries a kiosk's whole object).
    m_snapshot = std::make_shared<const WebEvent>(
        WebEvent{m_lastSeq, true,
                 EventWire(m_run + '.' + std::to_string(m_lastSeq), "snapshot", kiosksJson)});
    trimLocked();
    return nullptr;
}

std::uint64_t EventLog::LastSeq() const {
    std::lock_guard lock(m_mutex);
    return m_lastSeq;
}

bool EventLog::SnapshotWanted() const {
    std::lock_guard lock(m_mutex);
    return m_log.size() > m_limits.events || m_bytes > m_limits.bytes;
}

std::optional<std::vector<std::shared_ptr<const WebEvent>>>
EventLog::Resume(const std::optional<EventId>& last) const {
    std::lock_guard lock(m_mutex);
    // The events of the log after seq; the log holds every one of them (consecutive
    // numbers, and nothing newer than the snapshot ever leaves it).
    const auto after = [this](std::uint64_t seq) {
        std::vector<std::shared_ptr<const WebEvent>> events;
        if (m_log.empty() || seq >= m_lastSeq)
            return events;
        const std::uint64_t first = m_log.front()->seq;
        const auto begin = m_log.begin() + std::ptrdiff_t(seq + 1 > first ? seq + 1 - first : 0);
        events.assign(begin, m_log.end());
        return events;
    };
    if (last && last->run == m_run && last->seq <= m_lastSeq) {
        if (last->seq == m_lastSeq)
            return std::vector<std::shared_ptr<const WebEvent>>{};
        if (!m_log.empty() && m_log.front()->seq <= last->seq + 1)
            return after(last->seq);
    }
    if (!m_snapshot)
        return std::nullopt;
    std::vector<std::shared_ptr<const WebEvent>> events{m_snapshot};
    const auto rest = after(m_snapshot->seq);
    events.insert(events.end(), rest.begin(), rest.end());
    return events;
}

std::shared_ptr<const WebEvent> EventLog::appendLocked(std::string_view name, std::string_view data,
                                                       bool snapshot) {
    const std::uint64_t seq = ++m_lastSeq;
    auto event = std::make_shared<const WebEvent>(
        WebEvent{seq, snapshot, EventWire(m_run + '.' + std::to_string(seq), name, data)});
    m_log.push_back(event);
    m_bytes += event->wire.size();
    if (snapshot)
        m_snapshot = event;
    trimLocked();
    return event;
}

void EventLog::trimLocked() {
    const std::uint64_t keepFrom = m_snapshot ? m_snapshot->seq + 1 : 1;
    while (!m_log.empty() && m_log.front()->seq < keepFrom &&
           (m_log.size() > m_limits.events || m_bytes > m_limits.bytes)) {
        m_bytes -= m_log.front()->wire.size();
        m_log.pop_front();
    }
}
