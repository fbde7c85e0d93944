#include "web/WebRequest.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace {

TEST(WebRequest, PathQueryAndToken) {
    using namespace std::string_view_literals;
    struct Case {
        std::string_view target;
        const char* authorization;
        bool valid;
        const char* path;
        std::optional<std::string> token;
    };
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

TEST(WebRequest, LastEventId) {
    EXPECT_EQ(LastEventId("42"), 42u);
    EXPECT_EQ(LastEventId(" 18446744073709551615 "), 18446744073709551615u);
    for (const char* bad : {"", "-1", "4x", "18446744073709551616", "+3", "0x10"})
        EXPECT_EQ(LastEventId(bad), std::nullopt) << bad;
}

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
