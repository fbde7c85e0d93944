/*
 * Reads the parts of an HTTP request that the console checks itself: the target split into a
 * decoded path and a raw query, a token from the query or the Authorization header, and the
 * stream's Last-Event-ID. ReadRequest ties them together: the query's token comes first, the
 * bearer token is the fallback, and the event id is read on its own. SameToken then compares
 * whatever token was found with the expected one. Every function works only on the string views it
 * is given and keeps no state.
 */
#include "web/WebRequest.h"

#include <charconv>

namespace {

// Digits of either case count; -1 marks any other character, so percentDecode refuses the escape.
int hexValue(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// %XX escapes decoded (plus, in a query, '+' as a space); nullopt for a broken escape or
// an escaped NUL, which no name of ours holds and which C strings downstream would cut.
std::optional<std::string> percentDecode(std::string_view text, bool plusIsSpace) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '%') {
            // Two characters must follow the '%': in "ab%4" (size 4, i = 2), i + 2 = 4 is not
            // below 4, so the text is refused.
            if (i + 2 >= text.size())
                return std::nullopt;
            const int high = hexValue(text[i + 1]);
            const int low = hexValue(text[i + 2]);
            if (high < 0 || low < 0 || (high == 0 && low == 0))
                return std::nullopt;
            // For example, "%41" is 4 * 16 + 1 = 65, the byte 'A'.
            out.push_back(char(high * 16 + low));
            // Skips both hex digits; the loop's ++i then moves past the second.
            i += 2;
        } else if (c == '+' && plusIsSpace) {
            out.push_back(' ');
        } else {
            out.push_back(c);
        }
    }
    return out;
}

// Only ASCII letters are folded, which is enough for a scheme name such as "bearer".
bool equalsNoCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        char x = a[i], y = b[i];
        if (x >= 'A' && x <= 'Z')
            x = char(x - 'A' + 'a');
        if (y >= 'A' && y <= 'Z')
            y = char(y - 'A' + 'a');
        if (x != y)
            return false;
    }
    return true;
}

// Only spaces and tabs are trimmed.
std::string_view trimmed(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t'))
        text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t'))
        text.remove_suffix(1);
    return text;
}

} // namespace

RequestTarget ParseRequestTarget(std::string_view target) {
    RequestTarget result;
    // The result stays invalid, with an empty path and an empty query.
    if (target.empty() || target.front() != '/')
        return result;
    // A space or a control character, a NUL above all, is no part of a target: it ends
    // it for one reader and not for the next.
    for (const char c : target)
        if (static_cast<unsigned char>(c) <= 0x20 || c == 0x7F)
            return result;
    // The fragment is cut first, so a '?' inside it never starts a query.
    if (const auto hash = target.find('#'); hash != std::string_view::npos)
        target = target.substr(0, hash);
    std::string_view path = target;
    if (const auto question = target.find('?'); question != std::string_view::npos) {
        path = target.substr(0, question);
        result.query = std::string(target.substr(question + 1));
    }
    // Only the path is decoded here, and '+' stays literal; the query is kept raw for QueryValue
    // to decode one pair at a time.
    auto decoded = percentDecode(path, false);
    if (!decoded || decoded->empty() || decoded->front() != '/') {
        // An invalid target carries no query, so ReadRequest finds no token in it.
        result.query.clear();
        return result;
    }
    result.path = std::move(*decoded);
    result.valid = true;
    return result;
}

// Keys are compared byte for byte without decoding. The first matching key decides: "token" with
// no '=' gives an empty string, and a bad escape in that pair gives nullopt even if a later pair
// would decode. For example, "a=1&token=x%20y" gives "x y".
std::optional<std::string> QueryValue(std::string_view query, std::string_view name) {
    while (!query.empty()) {
        const auto amp = query.find('&');
        const std::string_view pair = query.substr(0, amp);
        query = amp == std::string_view::npos ? std::string_view() : query.substr(amp + 1);
        const auto eq = pair.find('=');
        const std::string_view key = pair.substr(0, eq);
        if (key != name)
            continue;
        return percentDecode(
            eq == std::string_view::npos ? std::string_view() : pair.substr(eq + 1), true);
    }
    return std::nullopt;
}

std::optional<std::string> BearerToken(std::string_view authorization) {
    authorization = trimmed(authorization);
    // The scheme ends at the first space or tab, so "Bearer" alone, without a token, is refused.
    const auto space = authorization.find_first_of(" \t");
    if (space == std::string_view::npos || !equalsNoCase(authorization.substr(0, space), "bearer"))
        return std::nullopt;
    const std::string_view token = trimmed(authorization.substr(space + 1));
    if (token.empty())
        return std::nullopt;
    return std::string(token);
}

std::optional<std::uint64_t> LastEventId(std::string_view header) {
    header = trimmed(header);
    std::uint64_t value = 0;
    // from_chars accepts no sign and fails on overflow, and the whole trimmed text must be used: "
    // 42 " gives 42, while "42x" gives nullopt.
    const auto [end, error] = std::from_chars(header.data(), header.data() + header.size(), value);
    if (header.empty() || error != std::errc() || end != header.data() + header.size())
        return std::nullopt;
    return value;
}

std::optional<EventId> ParseEventId(std::string_view header) {
    constexpr std::size_t kMaxRun = 32;
    header = trimmed(header);
    const auto dot = header.rfind('.');
    // The last dot splits the text, so the run may hold no dot. For example, "abc.12" gives run
    // "abc" and seq 12; a dot at 0 means an empty run, and a dot past 32 means a run that is too
    // long.
    if (dot == std::string_view::npos || dot == 0 || dot > kMaxRun)
        return std::nullopt;
    const std::string_view run = header.substr(0, dot);
    for (const char c : run) {
        const bool allowed = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') ||
                             (c >= 'A' && c <= 'Z') || c == '-' || c == '_';
        if (!allowed)
            return std::nullopt;
    }
    const std::string_view number = header.substr(dot + 1);
    // Only the digits themselves: "run. 5" is no id we wrote.
    if (number.empty() || number.front() < '0' || number.front() > '9')
        return std::nullopt;
    const auto seq = LastEventId(number);
    if (!seq)
        return std::nullopt;
    return EventId{std::string(run), *seq};
}

RequestAuth ReadRequest(std::string_view target, std::string_view authorization,
                        std::string_view lastEventId) {
    RequestAuth auth;
    auth.target = ParseRequestTarget(target);
    if (auth.target.valid)
        auth.token = QueryValue(auth.target.query, "token");
    if (!auth.token)
        auth.token = BearerToken(authorization);
    // The event id is read whether or not a token was found.
    auth.lastEventId = ParseEventId(lastEventId);
    return auth;
}

bool SameToken(std::string_view given, std::string_view expected) {
    // Every byte of expected is looked at whatever given holds; a given of another length
    // differs already, and is compared against zeros past its end.
    unsigned char differ = given.size() == expected.size() ? 0 : 1;
    for (std::size_t i = 0; i < expected.size(); ++i) {
        const unsigned char g = i < given.size() ? static_cast<unsigned char>(given[i]) : 0;
        differ |= static_cast<unsigned char>(g ^ static_cast<unsigned char>(expected[i]));
    }
    // An empty expected token never matches, even when given is empty too.
    return differ == 0 && !expected.empty();
}
