/*
 * Finds this machine's IPv4 addresses and, for a Listen setting, decides which hosts the board's
 * address may name, then builds that address. NetworkAddresses feeds WebBoardHostsFor, and a host
 * it returns goes into WebBoardUrl.
 */
#include "ui/WebBoardAddress.h"

#include <QHostAddress>
#include <QNetworkInterface>
#include <QUrl>

namespace {

const QString kLoopback = QStringLiteral("127.0.0.1");

} // namespace

QStringList NetworkAddresses() {
    QStringList routable;
    QStringList linkLocal;
    const auto interfaces = QNetworkInterface::allInterfaces();
    for (const QNetworkInterface& nic : interfaces) {
        const auto flags = nic.flags();
        if (!flags.testFlag(QNetworkInterface::IsUp) ||
            !flags.testFlag(QNetworkInterface::IsRunning) ||
            flags.testFlag(QNetworkInterface::IsLoopBack))
            continue;
        const auto entries = nic.addressEntries();
        for (const QNetworkAddressEntry& entry : entries) {
            const QHostAddress ip = entry.ip();
            if (ip.protocol() != QAbstractSocket::IPv4Protocol || ip.isLoopback())
                continue;
            // 169.254.x.x: no DHCP server answered; a tablet on the venue's network would
            // not reach it, so it comes after the others.
            QStringList& list = ip.isLinkLocal() ? linkLocal : routable;
            // An address met on two interfaces, or twice on one, is kept once, where it was first
            // met.
            if (!list.contains(ip.toString()))
                list.append(ip.toString());
        }
    }
    // Link-local addresses come last, whatever interface they were found on.
    return routable + linkLocal;
}

bool ListensEverywhere(const QString& listen) {
    const QString l = listen.trimmed();
    // Blank or whitespace-only counts as empty, so it also means every address.
    return l.isEmpty() || l == QLatin1String("0.0.0.0") || l == QLatin1String("::");
}

WebBoardHosts WebBoardHostsFor(const QString& listen, const QStringList& networkAddresses) {
    WebBoardHosts result;
    const QString l = listen.trimmed();
    if (ListensEverywhere(l)) {
        // Listening everywhere with no network address leaves loopback as the only host that can
        // reach the board.
        if (networkAddresses.isEmpty()) {
            result.hosts = {kLoopback};
            result.localOnly = true;
        } else {
            result.hosts = networkAddresses;
            // A choice is offered only with two or more addresses; a single one is just shown.
            result.choice = networkAddresses.size() > 1;
        }
        return result;
    }
    result.hosts = {l};
    result.localOnly = QHostAddress(l).isLoopback();
    return result;
}

QString WebBoardUrl(const QString& host, int port, const QString& token) {
    QUrl url;
    url.setScheme(QStringLiteral("http"));
    url.setHost(host);
    url.setPort(port);
    url.setPath(QStringLiteral("/board"));
    // The token is URL-safe as it is made; one edited by hand is percent-encoded rather
    // than left to break the address.
    url.setQuery(QStringLiteral("token=") + QString::fromLatin1(QUrl::toPercentEncoding(token)));
    return url.toString(QUrl::FullyEncoded);
}
