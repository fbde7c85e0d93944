/*
 * Checks the request parsing behind the web service. ReadRequest splits a target into a decoded
 * path and finds the token in the query or an Authorization header, LastEventId and ParseEventId
 * read resume headers, and SameToken compares a presented token with the set one. Each test is a
 * table, so a new edge case is one more row.
 */
#include "web/WebRequest.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace {

// In each row, nullopt means no token was found, while an empty string means an empty token was
// given, as in "?token=".
TEST(WebRequest, PathQueryAndToken) {
    using namespace std::string_view_literals;
    struct Case {
        std::string_view target;
        const char* authorization;
        bool valid;
        const char* path;
        std::optional<std::string> token;
    };
    // The rows show the rules. Bearer matches in any letter case with the spaces around it
    // trimmed, and another scheme or a missing space gives no token. Escapes are decoded in both
    // the path and the token. A query token with a broken escape yields to the header, and a
    // fragment is cut off. Only targets starting with '/' that hold no raw control character or
    // space are valid; an escaped space or DEL is accepted. An invalid target still has its header
    // token read, but not its query token.
    const Case table[] = {
        {"/api/kiosks?token=abc", "", true, "/api/kiosks", "abc"},
        {"/api/kiosks", "Bearer abc", true, "/api/kiosks", "abc"},
        {"/api/kiosks", "bearer   abc  ", true, "/api/kiosks", "abc"},
        {"/api/kiosks", "Basic YWJjOmRlZg==", true, "/api/kiosks", std::nullopt},
        {"/api/kiosks", "Bearer", true, "/api/kiosks", std::nullopt},
        {"/api/kiosks", "Bearerabc", true, "/api/kiosks", std::nullopt},
        // The query's token is the one the request meant, even beside a header.
        {"/api/kiosks?token=q", "Bearer h", true, "/api/kiosks", "q"},
        {"/api/kiosks?x=1&token=a%2Db&y", "", true, "/api/kiosks", "a-b"},
        {"/api/kiosks?tokens=abc", "", true, "/api/kiosks", std::nullopt},
        {"/api/kiosks?token=", "", true, "/api/kiosks", ""},
        {"/api/kiosks?token=a%2", "Bearer h", true, "/api/kiosks", "h"}, // broken escape
        {"/api/%6Biosks#top", "", true, "/api/kiosks", std::nullopt},
        {"/a%00b", "Bearer h", false, "", "h"}, // an escaped NUL names nothing
        {"/a%zz", "", false, "", std::nullopt},
        // Control characters and spaces are no part of a target, sent raw or not.
        {"/api\0kiosks?token=abc"sv, "Bearer h", false, "", "h"},
        {"/api/kiosks\x01?token=abc", "", false, "", std::nullopt},
        {"/api kiosks", "", false, "", std::nullopt},
        {"/api/kiosks?token=a\x7f", "", false, "", std::nullopt},
        {"/api%20kiosks%7F", "", true, "/api kiosks\x7f", std::nullopt},
        {"*", "", false, "", std::nullopt},
        {"http://host/api/kiosks?token=abc", "", false, "", std::nullopt},
        {"", "", false, "", std::nullopt},
    };
    for (const Case& c : table) {
        const RequestAuth auth = ReadRequest(c.target, c.authorization, "");
        EXPECT_EQ(auth.target.valid, c.valid) << c.target;
        EXPECT_EQ(auth.target.path, c.path) << c.target;
        EXPECT_EQ(auth.token, c.token) << c.target << " | " << c.authorization;
    }
}

// Only plain decimal digits with spaces around them are accepted, up to the 64-bit maximum; one
// more overflows and, like a sign, a suffix or hex, gives nullopt.
TEST(WebRequest, LastEventId) {
    EXPECT_EQ(LastEventId("42"), 42u);
    EXPECT_EQ(LastEventId(" 18446744073709551615 "), 18446744073709551615u);
    for (const char* bad : {"", "-1", "4x", "18446744073709551616", "+3", "0x10"})
        EXPECT_EQ(LastEventId(bad), std::nullopt) << bad;
}

// A resume ID is a run name, a dot and a decimal number. The run is made of letters, digits, '-'
// and '_', and the number may have leading zeros, so "0042" reads as 42. Whitespace around the ID,
// tab included, is trimmed.
TEST(WebRequest, EventIdIsRunDotNumber) {
    struct Case {
        const char* header;
        std::optional<EventId> id;
    };
    // The two alphabet rows bound the run: 26 letters plus "012345" make 32 characters and are
    // accepted, while one more digit makes 33 and is refused.
    const Case table[] = {
        {"k3f9x2ab.17", EventId{"k3f9x2ab", 17}},
        {" a-b_C.0042\t", EventId{"a-b_C", 42}},
        {"r.0", EventId{"r", 0}},
        {"r.18446744073709551615", EventId{"r", 18446744073709551615u}},
        {"abcdefghijklmnopqrstuvwxyz012345.1", EventId{"abcdefghijklmnopqrstuvwxyz012345", 1}},
        // What we never write: no run, no number, a number of another shape, a run of
        // other characters or too long, the old bare number.
        {"", std::nullopt},
        {"42", std::nullopt},
        {".5", std::nullopt},
        {"run.", std::nullopt},
        {"run. 5", std::nullopt},
        {"run.+5", std::nullopt},
        {"run.-5", std::nullopt},
        {"run.5x", std::nullopt},
        {"run.18446744073709551616", std::nullopt},
        {"a.b.7", std::nullopt},
        {"r\xc3\xa9n.7", std::nullopt},
        {"ru n.7", std::nullopt},
        {"abcdefghijklmnopqrstuvwxyz0123456.1", std::nullopt},
    };
    for (const Case& c : table)
        EXPECT_EQ(ParseEventId(c.header), c.id) << c.header;
    // ReadRequest passes its third argument through the same parsing into lastEventId.
    EXPECT_EQ(ReadRequest("/api/events", "", "k3f9x2ab.17").lastEventId, (EventId{"k3f9x2ab", 17}));
}

// Only the whole token, byte for byte, matches: a prefix, one extra character, a change of case or
// a NUL in place of one character all fail.
TEST(WebRequest, SameTokenOnlyForTheWholeToken) {
    const std::string token = "Zx8-q_7LmN0pQr2StUv4Wx";
    EXPECT_TRUE(SameToken(token, token));
    for (const std::string& other : {std::string(), token.substr(0, token.size() - 1), token + "A",
                                     std::string("zx8-q_7LmN0pQr2StUv4Wx"),
                                     token.substr(0, 5) + std::string(1, '\0') + token.substr(6)})
        EXPECT_FALSE(SameToken(other, token)) << other;
    // No token set lets nobody in.
    EXPECT_FALSE(SameToken("", ""));
}

} // namespace
