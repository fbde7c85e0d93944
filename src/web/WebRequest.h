#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// What the console itself reads of an HTTP request, once the server's library has parsed
// it: the path, the query's token, the Authorization header's bearer token and
// Last-Event-ID. Pure functions of the request's texts, so that they can be fuzzed.

struct RequestTarget {
    bool valid = false; // an origin-form target ("/path?query") whose escapes decode
    std::string path;   // percent-decoded; "/" at least
    std::string query;  // as sent, without the '?'
};

// Splits "/path?query#fragment" and decodes the path's %XX escapes. A target that is
// not origin-form ("*", "http://host/", no leading '/'), holds a space or a control
// character, a bad escape or an escaped NUL is invalid: such a request names no
// resource of ours.
RequestTarget ParseRequestTarget(std::string_view target);

// The decoded value of the first name=value pair of query called name; nullopt when the
// query has none or its value's escapes do not decode. '+' stands for a space, as HTML
// forms send it.
std::optional<std::string> QueryValue(std::string_view query, std::string_view name);

// The token of "Authorization: Bearer <token>" (the scheme in any case); nullopt for
// another scheme or none.
std::optional<std::string> BearerToken(std::string_view authorization);

// A decimal event number, give or take spaces around it; nullopt when absent or no such
// number.
std::optional<std::uint64_t> LastEventId(std::string_view header);

// An event id of the stream /api/events: "<run>.<seq>", the tag of the console's run and
// the event's number within that run.
struct EventId {
    std::string run;
    std::uint64_t seq = 0;
    bool operator==(const EventId&) const = default;
};

// Last-Event-ID as an id of ours: a run tag of 1 to 32 letters, digits, '-' or '_', a
// dot, and the number (LastEventId); nullopt for anything else.
std::optional<EventId> ParseEventId(std::string_view header);

struct RequestAuth {
    RequestTarget target;
    std::optional<std::string> token; // ?token= when given, else the bearer token
    std::optional<EventId> lastEventId;
};

RequestAuth ReadRequest(std::string_view target, std::string_view authorization,
                        std::string_view lastEventId);

// Whether given equals expected, in a time that depends on expected's length only, so
// that the answer's timing tells nothing of how much of a guess was right.
bool SameToken(std::string_view given, std::string_view expected);
