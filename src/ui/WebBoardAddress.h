#pragma once

#include <QString>
#include <QStringList>

// Where the screens of the venue open the console's board: the host of its address for
// the address the console listens on, and the address itself. No widgets, so that the
// choice is tested on its own; the dialog "Табло в браузере" only shows it.

// This machine's IPv4 addresses that another machine can reach: those of the interfaces
// that are up, loopback left out, in the system's order (link-local ones last).
QStringList NetworkAddresses();

// The hosts the board's address can name for a Listen setting.
struct WebBoardHosts {
    // To choose from; the first is the one to show unless the operator picks another.
    QStringList hosts;
    // Only this machine can open the board: it listens on loopback, or listens
    // everywhere but has no network address.
    bool localOnly = false;
    // The operator may choose among the hosts (listening on every address).
    bool choice = false;
};

// listen: the setting (empty, "0.0.0.0" or "::" for every address, a loopback address,
// or one address of this machine); networkAddresses: NetworkAddresses().
WebBoardHosts WebBoardHostsFor(const QString& listen, const QStringList& networkAddresses);

// Whether listen means every address of this machine.
bool ListensEverywhere(const QString& listen);

// http://<host>:<port>/board?token=<token>, an IPv6 host in brackets.
QString WebBoardUrl(const QString& host, int port, const QString& token);
