/*
 * Runs the test's own PostgreSQL server with its clock set back kBehindS seconds through
 * libfaketime, keeps one database named by kDatabase, and reads the publisher's tables
 * chain_kiosks and chain_consoles. start preloads libfaketime for the server's start alone and
 * creates the database once per ChainServer. select answers nothing until both tables exist.
 * kioskRows, stateOnServer and consoleRow build on select, with the console's name written as an
 * SQL literal.
 */
#include "ChainSupport.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>

namespace chaintest {

namespace {

const QString kDatabase = QStringLiteral("chain");

// Text for a literal of SQL.
QString quoted(const QString& text) {
    QString q = text;
    // Each single quote is doubled inside the literal, so a'b becomes 'a''b' and the name can't
    // end the literal early.
    return QLatin1Char('\'') + q.replace(QLatin1Char('\''), QStringLiteral("''")) +
           QLatin1Char('\'');
}

// Debian's libfaketime, in the folder of the machine's architecture; empty: none.
QString fakeTimeLibrary() {
    const QDir lib(QStringLiteral("/usr/lib"));
    // The first architecture folder that holds the library wins.
    for (const QString& folder : lib.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        const QString file = lib.filePath(folder + QStringLiteral("/faketime/libfaketime.so.1"));
        if (QFile::exists(file))
            return file;
    }
    return {};
}

} // namespace

bool ChainServer::start() {
    const QString faketime = fakeTimeLibrary();
    if (faketime.isEmpty()) {
        m_error = QStringLiteral("libfaketime is missing (Debian's faketime package)");
        return false;
    }
    // Only the server's programs get the other clock; the console keeps this one.
    qputenv("LD_PRELOAD", QFile::encodeName(faketime));
    // kBehindS is 2 * 24 * 3600 = 172800, so FAKETIME is "-172800": the server's clock runs that
    // many seconds behind.
    qputenv("FAKETIME", QByteArray("-") + QByteArray::number(kBehindS));
    qputenv("FAKETIME_DONT_FAKE_MONOTONIC", "1");
    const bool started = m_server.start();
    // The variables are removed whether or not the start succeeded, so no later child process
    // inherits the fake clock.
    qunsetenv("LD_PRELOAD");
    qunsetenv("FAKETIME");
    qunsetenv("FAKETIME_DONT_FAKE_MONOTONIC");
    if (!started) {
        m_error = m_server.error();
        return false;
    }
    // m_created short-circuits the creation after a stop and a restart, where the database is
    // already there.
    if (!m_created && !(m_created = m_server.createDatabase(kDatabase))) {
        m_error = m_server.error();
        return false;
    }
    return true;
}

bool ChainServer::stop() {
    if (m_server.stop())
        return true;
    m_error = m_server.error();
    return false;
}

JournalSource ChainServer::source(const QString& console) const {
    return m_server.source(kDatabase, console);
}

QList<QVariantList> ChainServer::select(const QString& sql) const {
    const auto made = m_server.select(
        kDatabase, QStringLiteral("SELECT to_regclass('chain_kiosks') IS NOT NULL AND"
                                  " to_regclass('chain_consoles') IS NOT NULL"));
    // Empty when the check query itself fails; false while either table is still missing.
    if (made.isEmpty() || !made[0][0].toBool())
        return {};
    return m_server.select(kDatabase, sql);
}

std::vector<KioskRow> kioskRows(const ChainServer& server, const QString& console) {
    std::vector<KioskRow> rows;
    for (const QVariantList& r :
         server.select(QStringLiteral("SELECT kiosk_id, position, state,"
                                      " (extract(epoch FROM since) * 1000)::bigint, object::text"
                                      " FROM chain_kiosks WHERE console = %1 ORDER BY position")
                           .arg(quoted(console)))) {
        // sinceMs stays empty for a NULL since; object text that isn't JSON gives an empty object.
        KioskRow row{r[0].toString(), r[1].toInt(), r[2].toString(), std::nullopt,
                     QJsonDocument::fromJson(r[4].toString().toUtf8()).object()};
        if (!r[3].isNull())
            row.sinceMs = r[3].toLongLong();
        rows.push_back(row);
    }
    return rows;
}

QString stateOnServer(const ChainServer& server, const QString& console, const QString& id) {
    for (const KioskRow& row : kioskRows(server, console))
        if (row.id == id)
            return row.state;
    return {};
}

ConsoleRow consoleRow(const ChainServer& server, const QString& console) {
    const auto rows = server.select(
        QStringLiteral("SELECT online, (extract(epoch FROM last_seen) * 1000000)::bigint"
                       " FROM chain_consoles WHERE name = %1")
            .arg(quoted(console)));
    if (rows.isEmpty())
        return {};
    // No row gives found false, with online false and lastSeenUs 0.
    return {true, rows[0][0].toBool(), rows[0][1].toLongLong()};
}

} // namespace chaintest
