// Which host the board's address names for each address the console listens on, and the
// address itself.
#include "TestUtil.h"

#include "ui/WebBoardAddress.h"

#include <gtest/gtest.h>

namespace {

TEST(WebBoardAddress, HostFollowsTheAddressListenedOn) {
    const QStringList two{"192.168.0.5", "10.0.0.7"};
    const struct {
        const char* listen;
        QStringList network;
        QStringList hosts;
        bool localOnly;
        bool choice;
    } cases[] = {
        // Every address: the first network address, the others to choose from.
        {"", two, two, false, true},
        {"0.0.0.0", two, two, false, true},
        {"::", two, two, false, true},
        {" ", {"192.168.0.5"}, {"192.168.0.5"}, false, false},
        // ...and a machine with no network: only it can open the board.
        {"", {}, {"127.0.0.1"}, true, false},
        // This machine only.
        {"127.0.0.1", two, {"127.0.0.1"}, true, false},
        {"::1", two, {"::1"}, true, false},
        // One address: that one, whatever else the machine has.
        {"10.0.0.7", two, {"10.0.0.7"}, false, false},
        {" 10.0.0.9 ", two, {"10.0.0.9"}, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string("listen \"") + c.listen + "\"");
        const WebBoardHosts hosts = WebBoardHostsFor(QString::fromLatin1(c.listen), c.network);
        EXPECT_EQ(hosts.hosts, c.hosts);
        EXPECT_EQ(hosts.localOnly, c.localOnly);
        EXPECT_EQ(hosts.choice, c.choice);
    }
}

TEST(WebBoardAddress, UrlCarriesHostPortAndKey) {
    const struct {
        const char* host;
        int port;
        const char* token;
        const char* url;
    } cases[] = {
        {"192.168.0.5", 8787, "Xy7_-k2bT9qLm0ZpR4sVw8nJcH3dF6gA1eU5oI-Kt_Q",
         "http://192.168.0.5:8787/board?token=Xy7_-k2bT9qLm0ZpR4sVw8nJcH3dF6gA1eU5oI-Kt_Q"},
        // Port 80 is named too: the address is the one the settings say, as they say it.
        {"127.0.0.1", 80, "abc", "http://127.0.0.1:80/board?token=abc"},
        {"fd00::1", 8787, "abc", "http://[fd00::1]:8787/board?token=abc"},
        // A key edited by hand into the file keeps the address whole.
        {"10.0.0.7", 8787, "a&b c+d#", "http://10.0.0.7:8787/board?token=a%26b%20c%2Bd%23"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(WebBoardUrl(QString::fromLatin1(c.host), c.port, QString::fromLatin1(c.token)),
                  QString::fromLatin1(c.url));
}

} // namespace
