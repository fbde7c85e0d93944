// The web service's settings: section "Web" of the configuration file, and its tokens.
#include "console/WebSettings.h"

#include "TestUtil.h"
#include "platform/Error.h"

#include <QRegularExpression>
#include <QSet>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// Each test gets its own temporary folder, with console.ini inside it as the settings file.
class WebSettings : public ::testing::Test {
protected:
    QString path() const { return dir.filePath(QStringLiteral("console.ini")); }
    QTemporaryDir dir;
};

TEST_F(WebSettings, DefaultsAndRoundTrip) {
    const TWebSettings defaults;
    EXPECT_FALSE(defaults.Enabled);
    EXPECT_EQ(defaults.Port, 8787);
    EXPECT_TRUE(defaults.Listen.isEmpty());
    EXPECT_TRUE(defaults.Token.isEmpty());
    EXPECT_FALSE(defaults.ShowSums);
    // Both a missing file and an empty Web section load as the defaults checked above.
    EXPECT_EQ(LoadWebSettings(path()), defaults) << "no file";
    // The Alerts section written first shows that saving keeps other sections in place.
    testutil::writeFile(path(), "[Alerts]\nSound=0\n[Web]\n");
    EXPECT_EQ(LoadWebSettings(path()), defaults) << "an empty section";

    TWebSettings s;
    s.Enabled = true;
    s.Port = 9100;
    s.Listen = QStringLiteral("127.0.0.1");
    s.Token = NewWebToken();
    s.ShowSums = true;
    SaveWebSettings(s, path());
    EXPECT_EQ(LoadWebSettings(path()), s);
    const QString text = QString::fromUtf8(testutil::readFile(path()));
    // The saved text must hold these pieces in this order. The untouched Alerts section comes
    // first, then the Web keys in field order, with booleans written as 1.
    EXPECT_TRUE(
        testutil::inOrder(text, {QStringLiteral("[Alerts]"), QStringLiteral("Sound=0"),
                                 QStringLiteral("[Web]"), QStringLiteral("Enabled=1"),
                                 QStringLiteral("Port=9100"), QStringLiteral("Listen=127.0.0.1"),
                                 QStringLiteral("Token=") + s.Token, QStringLiteral("ShowSums=1")}))
        << text.toStdString();

    // Switched off again, the token stays for the next enabling.
    s.Enabled = false;
    // A disabled service with an empty address and a kept token must also load back equal.
    s.Listen.clear();
    SaveWebSettings(s, path());
    EXPECT_EQ(LoadWebSettings(path()), s);
}

TEST_F(WebSettings, PortOutOfRangeOrNoNumberKeepsTheDefault) {
    const struct {
        const char* text;
        int port;
    } cases[] = {
        {"1", 1},        {"65535", 65535},      {"8080", 8080},  {"0", 8787},
        {"65536", 8787}, {"-80", 8787},         {"abc", 8787},   {"80 80", 8787},
        {"", 8787},      {"99999999999", 8787}, {"$1F90", 8080}, // the file's own hexadecimal, as
                                                                 // every number of it is read
    };
    // Only a whole number from 1 to 65535 replaces the default 8787, and $1F90 reads as
    // hexadecimal 8080. Enabled is still read in every case, so a bad port does not spoil the rest
    // of the section.
    for (const auto& c : cases) {
        testutil::writeFile(path(), QByteArray("[Web]\nEnabled=1\nPort=") + c.text + "\n");
        const TWebSettings s = LoadWebSettings(path());
        EXPECT_EQ(s.Port, c.port) << c.text;
        EXPECT_TRUE(s.Enabled) << c.text;
    }
}

// Spaces and tabs around the address and the token are dropped when they are read.
TEST_F(WebSettings, AddressAndTokenAreReadWithoutSurroundingSpaces) {
    testutil::writeFile(path(), "[Web]\nListen=  192.168.0.10  \nToken=\t"
                                "abcdefghijklmnopqrstuvwxyz_-0123456789ABCDE \n");
    const TWebSettings s = LoadWebSettings(path());
    EXPECT_EQ(s.Listen, QStringLiteral("192.168.0.10"));
    EXPECT_EQ(s.Token, QStringLiteral("abcdefghijklmnopqrstuvwxyz_-0123456789ABCDE"));
}

// Saving into a folder that does not exist must throw the platform exception.
TEST_F(WebSettings, SavingWhereNoFileCanBeWrittenThrows) {
    const QString gone = dir.filePath(QStringLiteral("gone/console.ini"));
    EXPECT_THROW(SaveWebSettings(TWebSettings{}, gone), orvanta::Exception);
}

// 32 bytes of the system's random source in base64url without padding: 43 characters that
// stand in a URL as they are, each draw its own, and over many draws every character of
// the alphabet turns up (no hex, no standard base64, no fixed part).
TEST_F(WebSettings, NewTokensAreLongUrlSafeAndUnique) {
    // 43 base64url characters carry 258 bits, enough for 32 bytes with no padding.
    const QRegularExpression urlSafe(QStringLiteral("^[A-Za-z0-9_-]{43}$"));
    QSet<QString> seen;
    QSet<QChar> characters;
    constexpr int kDraws = 500;
    for (int i = 0; i < kDraws; ++i) {
        const QString token = NewWebToken();
        ASSERT_TRUE(urlSafe.match(token).hasMatch()) << token.toStdString();
        const QByteArray bytes =
            QByteArray::fromBase64(token.toLatin1(), QByteArray::Base64UrlEncoding |
                                                         QByteArray::AbortOnBase64DecodingErrors);
        EXPECT_EQ(bytes.size(), 32) << token.toStdString();
        EXPECT_TRUE(WebTokenAcceptable(token)) << token.toStdString();
        seen.insert(token);
        for (const QChar c : token)
            characters.insert(c);
    }
    // All 500 draws must differ, and together they must use all 64 characters of the alphabet.
    EXPECT_EQ(seen.size(), kDraws);
    EXPECT_EQ(characters.size(), 64);
}

// WebTokenAcceptable accepts only URL-safe tokens of at least 22 characters. MakeWebTokenIfNeeded
// makes a token only when the service is enabled and the current token is not acceptable, and
// reports whether it did. It leaves the port and the enabled flag untouched.
TEST_F(WebSettings, TokenIsMadeAtTheFirstEnablingOnly) {
    // A URL-safe token whose first 22 characters are the shortest prefix still accepted, and whose
    // first 21 are refused.
    const QString good = QStringLiteral("Zm9vYmFyYmF6cXV4cXV1eHh5enp5MTIzNDU2Nzg5MA");
    const struct {
        bool enabled;
        QString token;
        bool acceptable;
        bool made;
    } cases[] = {
        {false, {}, false, false}, // switched off: nothing is made yet
        {true, {}, false, true},   // the first enabling
        {true, good, true, false}, // a token already made is kept
        {true, good.left(22), true, false},
        {true, good.left(21), false, true},                           // too short to guard
        {true, QStringLiteral("1234"), false, true},                  // a hand-edited toy key
        {true, good.left(30) + QStringLiteral(" &x=1"), false, true}, // breaks the URL
        {true, good.left(30) + QStringLiteral("+/="), false, true},   // standard base64
        {false, QStringLiteral("1234"), false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.token.toStdString());
        EXPECT_EQ(WebTokenAcceptable(c.token), c.acceptable);
        TWebSettings s;
        s.Enabled = c.enabled;
        s.Token = c.token;
        s.Port = 9000;
        EXPECT_EQ(MakeWebTokenIfNeeded(s), c.made);
        EXPECT_EQ(s.Port, 9000);
        EXPECT_EQ(s.Enabled, c.enabled);
        // A newly made token has the full token length, passes the check, and differs from the
        // token it replaced.
        if (c.made) {
            EXPECT_EQ(s.Token.size(), TWebSettings::kTokenLength);
            EXPECT_TRUE(WebTokenAcceptable(s.Token));
            EXPECT_NE(s.Token, c.token);
        } else {
            EXPECT_EQ(s.Token, c.token);
        }
    }
}

} // namespace
