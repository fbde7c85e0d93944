// What the console reads of an HTTP request once the server's library has parsed it:
// the target (path, query, token), the Authorization header and Last-Event-ID, as any
// client on the venue's network may send them.
//
// Input: up to three lines, the target, the Authorization header's value and
// Last-Event-ID's value (an event id "<run>.<seq>" of the stream /api/events).

#include "FuzzSupport.h"

#include "web/WebRequest.h"

#include <charconv>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace {

std::string percentEncodeAll(std::string_view text) {
    static const char hex[] = "0123456789ABCDEF";
    std::string out;
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        out += '%';
        out += hex[byte >> 4];
        out += hex[byte & 0xF];
    }
    return out;
}

QString shown(std::string_view text) {
    return QString::fromLatin1(text.data(), qsizetype(text.size()));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view rest(reinterpret_cast<const char*>(data), size);
    std::string_view parts[3];
    for (std::string_view& part : parts) {
        const auto newline = rest.find('\n');
        part = rest.substr(0, newline);
        rest = newline == std::string_view::npos ? std::string_view() : rest.substr(newline + 1);
    }
    const auto [target, authorization, lastEventId] = parts;

    const RequestAuth auth = ReadRequest(target, authorization, lastEventId);
    if (auth.target.valid) {
        const std::string& path = auth.target.path;
        FUZZ_CHECK(!path.empty() && path.front() == '/', shown(target));
        FUZZ_CHECK(path.find('\0') == std::string::npos, shown(target));
        FUZZ_CHECK(path.size() <= target.size(), shown(target));
        // Decoding is the inverse of encoding: the path sent fully escaped reads the same.
        const RequestTarget again = ParseRequestTarget("/" + percentEncodeAll(path.substr(1)));
        FUZZ_CHECK(again.valid && again.path == path, shown(path));
    } else {
        FUZZ_CHECK(auth.target.path.empty() && auth.target.query.empty(), shown(target));
    }

    if (auth.token) {
        const std::string& token = *auth.token;
        FUZZ_CHECK(SameToken(token, token) == !token.empty(), shown(token));
        FUZZ_CHECK(!SameToken(token + "x", token), shown(token));
        if (!token.empty())
            FUZZ_CHECK(!SameToken(token.substr(0, token.size() - 1), token), shown(token));
    }
    if (const auto bearer = BearerToken(authorization)) {
        FUZZ_CHECK(!bearer->empty() && bearer->front() != ' ' && bearer->back() != ' ',
                   shown(authorization));
    }

    if (auth.lastEventId) {
        // The id read is the one written, give or take spaces and the number's leading
        // zeros, and reads the same once written again.
        const EventId& id = *auth.lastEventId;
        FUZZ_CHECK(!id.run.empty() && id.run.size() <= 32, shown(lastEventId));
        const std::string again = id.run + "." + std::to_string(id.seq);
        FUZZ_CHECK(ParseEventId(again) == id, shown(lastEventId));
        const std::string_view trimmed = lastEventId.substr(lastEventId.find_first_not_of(" \t"));
        FUZZ_CHECK(trimmed.substr(0, id.run.size() + 1) == id.run + ".", shown(lastEventId));
        const std::string digits = std::to_string(id.seq);
        FUZZ_CHECK(lastEventId.find(digits) != std::string_view::npos, shown(lastEventId));
    }
    if (const auto number = LastEventId(lastEventId)) {
        // The number read is the one written, give or take spaces and leading zeros.
        char digits[24];
        const auto end = std::to_chars(digits, digits + sizeof digits, *number).ptr;
        FUZZ_CHECK(lastEventId.find(std::string_view(digits, std::size_t(end - digits))) !=
                       std::string_view::npos,
                   shown(lastEventId));
    }
    return 0;
}
