#pragma once

#include "PostgresSupport.h"

#include "journal/JournalSource.h"

#include <QJsonObject>
#include <QList>
#include <QString>
#include <QVariantList>

#include <optional>
#include <vector>

namespace chaintest {

// The shared database on a PostgreSQL server of the test's own whose clock is two days
// behind this machine's (libfaketime), as a chain's server may be.
class ChainServer {
public:
    static constexpr qint64 kBehindS = 2 * 24 * 3600;

    // Starts the server (again after stop) with the database "chain"; false with the
    // reason in error().
    bool start();
    bool stop();
    bool available() const { return m_server.available(); }
    QString error() const { return m_error; }
    // The [Journal] settings of console.
    JournalSource source(const QString& console) const;
    // Rows of sql; none while the publisher has not made its tables yet.
    QList<QVariantList> select(const QString& sql) const;

private:
    journaltest::PostgresServer m_server;
    bool m_created = false;
    QString m_error;
};

// A row of chain_kiosks.
struct KioskRow {
    QString id;
    int position = 0;
    QString state;
    std::optional<qint64> sinceMs;
    QJsonObject object;
};

// The kiosks of console on the server, in its list's order.
std::vector<KioskRow> kioskRows(const ChainServer& server, const QString& console);
// The state of console's kiosk id on the server; empty while it has no row.
QString stateOnServer(const ChainServer& server, const QString& console, const QString& id);

// The row of console in chain_consoles; last_seen in microseconds of the server's clock.
struct ConsoleRow {
    bool found = false;
    bool online = false;
    qint64 lastSeenUs = 0;
};
ConsoleRow consoleRow(const ChainServer& server, const QString& console);

} // namespace chaintest
