#include "web/BoardPage.h"

#include "console/ConsoleCore.h"
#include "web/WebBoard.h"

#include "HttpSupport.h"
#include "PrintSettingsSupport.h"
#include "common/GlobConst.h"

#include <QCryptographicHash>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// The text between the first open and close tags of element in page.
QByteArray inlineText(const QByteArray& page, const QByteArray& element) {
    const QByteArray open = "<" + element + ">";
    const qsizetype start = page.indexOf(open);
    const qsizetype end = page.indexOf("</" + element + ">", start);
    if (start < 0 || end < 0)
        return {};
    return page.mid(start + open.size(), end - start - open.size());
}

QByteArray sha256Source(const QByteArray& text) {
    return "'sha256-" + QCryptographicHash::hash(text, QCryptographicHash::Sha256).toBase64() + "'";
}

// A venue's network may have no way out, and the page's key must not leave with a request
// for something elsewhere: the page is one document that loads nothing from anywhere, and
// its policy lets the browser run only the style and script it holds.
TEST(BoardPage, IsOneDocumentThatLoadsNothingElsewhere) {
    const QString page = QString::fromUtf8(BoardPage());
    ASSERT_FALSE(page.isEmpty());
    EXPECT_FALSE(page.contains("@CSP@"));
    EXPECT_FALSE(page.contains("/*@"));
    // No address of another place: no scheme, no protocol-relative "//host", no import.
    const QRegularExpression elsewhere(
        R"((\b(https?|wss?|ftp):|@import|url\(|(src|href|action)\s*=\s*(?!["']?data:)))");
    const auto found = elsewhere.match(page);
    EXPECT_FALSE(found.hasMatch()) << found.captured(0).toStdString();
    EXPECT_FALSE(page.contains(QRegularExpression(R"(["'(\s]//[^\s/])")));

    const QByteArray bytes = page.toUtf8();
    const QByteArray style = inlineText(bytes, "style");
    const QByteArray script = inlineText(bytes, "script");
    ASSERT_FALSE(style.isEmpty());
    ASSERT_FALSE(script.isEmpty());
    // Exactly one of each: a second would be refused by the policy.
    EXPECT_EQ(bytes.count("<script"), 1);
    EXPECT_EQ(bytes.count("<style"), 1);
    const auto policy =
        QRegularExpression(R"re(<meta http-equiv="Content-Security-Policy" content="([^"]*)")re")
            .match(page);
    ASSERT_TRUE(policy.hasMatch());
    const QString csp = policy.captured(1);
    EXPECT_TRUE(csp.contains("default-src 'none'")) << csp.toStdString();
    EXPECT_TRUE(csp.contains("script-src " + sha256Source(script))) << csp.toStdString();
    EXPECT_TRUE(csp.contains("style-src " + sha256Source(style))) << csp.toStdString();
    EXPECT_TRUE(csp.contains("connect-src 'self'")) << csp.toStdString();
    EXPECT_TRUE(page.contains(R"(<meta name="referrer" content="no-referrer">)"));
}

// The console serves the page at /board as HTML, to those with the key only.
TEST(BoardPage, ServedWithTheKeyOnly) {
    testutil::ConsoleFolder folder;
    ConsoleCore core;
    WebBoard board(&core);
    TWebSettings settings;
    settings.Enabled = true;
    settings.Listen = "127.0.0.1";
    settings.Port = 0;
    settings.Token = NewWebToken();
    ASSERT_TRUE(board.Apply(settings)) << board.ErrorText().toStdString();

    const HttpReply page =
        httpExchange(board.Port(), getRequest("/board?token=" + settings.Token.toUtf8()));
    EXPECT_EQ(page.status, 200);
    EXPECT_EQ(page.header("content-type"), "text/html; charset=utf-8");
    EXPECT_EQ(QByteArray::fromStdString(page.body), BoardPage());

    const HttpReply wrongKey =
        httpExchange(board.Port(), getRequest("/board?token=" + NewWebToken().toUtf8()));
    EXPECT_EQ(wrongKey.status, 401);
    EXPECT_EQ(wrongKey.body.find("<script"), std::string::npos);
}

} // namespace
