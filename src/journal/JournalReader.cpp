/*
 * Reads orders, prints and connection events from either this console's SQLite file or the shared
 * PostgreSQL journal, through one named connection per reader that open() makes on first use and
 * reuses afterwards. Each public read calls open(), clears the last error, builds its filter with
 * whereOf, runs it through run and turns rows into records with recordOf. totals() adds up orders
 * per (console, kiosk) and then replays each console's connection events through walkAvailability
 * to get every kiosk's connected share of the period. Any failed step leaves its reason in
 * m_lastError and returns what was gathered so far, or nothing.
 */
#include "journal/JournalReader.h"

#include "journal/OrderJournal.h"

#include <QFileInfo>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>

#include <algorithm>
#include <map>
#include <utility>
#include <vector>

namespace {

// The list's and the export's columns: the same, without the invoice and the document,
// which are most of a row's bytes and which neither shows (the CSV of a year of orders
// read them all for nothing).
const QString kListColumns =
    QStringLiteral("o.id, o.console, o.kiosk, o.address, o.opened, o.sum, o.order_name, '',"
                   " '', o.decision, o.decided, o.wait_s,"
                   " (SELECT COUNT(*) FROM prints p WHERE p.order_id = o.id AND p.printed = 1)");

// The column order is the one recordOf reads by index; kListColumns puts '' at positions 7 and 8
// so that the same recordOf serves both lists.
const QString kColumns =
    QStringLiteral("o.id, o.console, o.kiosk, o.address, o.opened, o.sum, o.order_name, o.invoice,"
                   " o.document, o.decision, o.decided, o.wait_s,"
                   " (SELECT COUNT(*) FROM prints p WHERE p.order_id = o.id AND p.printed = 1)");

// In UTC: a local time would ask the zone for every row read, and whoever shows a time
// turns it to local time anyway.
QDateTime timeOf(const QVariant& value) {
    // A null time, such as the decided time of an order still open, becomes an invalid QDateTime.
    return value.isNull() ? QDateTime()
                          : QDateTime::fromMSecsSinceEpoch(value.toLongLong(), Qt::UTC);
}

JournalRecord recordOf(const QSqlQuery& q) {
    JournalRecord r;
    r.id = q.value(0).toLongLong();
    r.console = q.value(1).toString();
    r.kiosk = q.value(2).toString();
    r.address = q.value(3).toString();
    r.opened = timeOf(q.value(4));
    r.sum = q.value(5).toDouble();
    r.orderName = q.value(6).toString();
    r.invoice = q.value(7).toString();
    r.document = q.value(8).toString();
    // An unknown decision word reads as Open instead of failing the whole read.
    r.decision = journalDecisionFromWord(q.value(9).toString()).value_or(JournalDecision::Open);
    r.decided = timeOf(q.value(10));
    // -1 marks an order with no wait yet; callers test for it instead of a null.
    r.waitSeconds = q.value(11).isNull() ? -1 : q.value(11).toDouble();
    r.printedCount = q.value(12).toInt();
    return r;
}

// The WHERE of a query, its values bound in the same order.
QString whereOf(const JournalQuery& query, QVariantList& values) {
    // Conditions are joined with AND, and each one pushes its values in the order of its
    // placeholders, so values must be bound exactly as returned.
    QStringList parts;
    if (query.from.isValid()) {
        parts << QStringLiteral("o.opened >= ?");
        values << query.from.toMSecsSinceEpoch();
    }
    if (query.to.isValid()) {
        parts << QStringLiteral("o.opened < ?");
        values << query.to.toMSecsSinceEpoch();
    }
    if (!query.kiosk.isEmpty()) {
        parts << QStringLiteral("o.kiosk = ?");
        values << query.kiosk;
    }
    if (query.decision) {
        parts << QStringLiteral("o.decision = ?");
        values << journalDecisionWord(*query.decision);
    }
    if (query.after) {
        // Keyset paging that matches ORDER BY opened DESC, id DESC: if the last row shown was
        // opened at 1000 with id 7, the next page is rows opened before 1000, or at 1000 with an
        // id below 7, so rows sharing a time are neither skipped nor repeated.
        parts << QStringLiteral("(o.opened < ? OR (o.opened = ? AND o.id < ?))");
        values << query.after->openedMs << query.after->openedMs << query.after->id;
    }
    return parts.isEmpty() ? QString()
                           : QStringLiteral(" WHERE ") + parts.join(QStringLiteral(" AND "));
}

// Prepares, binds and runs sql, with the reason of whichever step failed in error. A
// statement the server gives up on (its time out) fails already at the preparing; run
// unchecked, the driver would then execute a statement that is not there and report a
// syntax error instead of the reason.
bool run(QSqlQuery& q, const QString& sql, const QVariantList& values, QString& error) {
    if (!q.prepare(sql)) {
        error = q.lastError().text();
        return false;
    }
    // Bound positionally, in the order whereOf and the callers appended them.
    for (const QVariant& value : values)
        q.addBindValue(value);
    if (!q.exec()) {
        error = q.lastError().text();
        return false;
    }
    return true;
}

// Sorts the caller's vector in place. Example: {3, 1, 2, 10} sorts to 1, 2, 3, 10 and, being even,
// gives (2 + 3) / 2 = 2.5; an empty vector gives 0.
double median(std::vector<double>& values) {
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    const std::size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

// The share connected of each kiosk of one console over [start, end), from its events in
// time order (times clamped to the period). The console watches from its start to its
// stop, or to its next start when it ended without saying so; a kiosk is up from a
// connection to the next loss, refusal or end of the watch. A console of before these
// events (kiosk events and no start before them) is taken to have watched throughout.
template <typename Events, typename Share>
void walkAvailability(const Events& events, qint64 start, qint64 end, Share&& share) {
    using K = JournalEventKind;
    // Decides the state before the first event: a Started seen first means the console was not
    // watching until then; a Stopped or any kiosk event seen first means it was already watching.
    // Events with no kiosk other than Started and Stopped are passed over.
    bool watching = true;
    for (const auto& ev : events) {
        if (ev.kind == K::Started) {
            watching = false;
            break;
        }
        if (ev.kind == K::Stopped || !ev.kiosk.isEmpty())
            break;
    }
    struct Kiosk {
        bool connected = false;
        qint64 since = 0;
        qint64 up = 0;
    };
    std::map<QString, Kiosk> kiosks;
    qint64 watchedSince = start;
    qint64 watched = 0;
    // Closes the watch at at: adds the watched span, ends every connected kiosk's uptime there and
    // marks them all disconnected, so a kiosk counts as up again only after a new Connected.
    const auto endWatch = [&](qint64 at) {
        if (watching)
            watched += at - watchedSince;
        for (auto& [name, k] : kiosks) {
            if (k.connected)
                k.up += at - k.since;
            k.connected = false;
        }
        watching = false;
    };
    for (const auto& ev : events) {
        switch (ev.kind) {
        case K::Started:
            // A Started also closes a watch still open, which is how a console that ended without
            // Stopped has its watch end at its next start.
            endWatch(ev.at);
            watching = true;
            watchedSince = ev.at;
            break;
        case K::Stopped:
            endWatch(ev.at);
            break;
        case K::Connected:
        case K::Lost:
        case K::Refused: {
            if (ev.kiosk.isEmpty())
                break;
            // A kiosk appears on its first event; its uptime grows only across spans that began
            // with a Connected.
            Kiosk& k = kiosks[ev.kiosk];
            if (k.connected)
                k.up += ev.at - k.since;
            k.since = ev.at;
            k.connected = ev.kind == K::Connected;
            break;
        }
        }
    }
    // Closes whatever is still open at the end of the period.
    endWatch(end);
    // The share is uptime over watched time, capped at 1 because connections logged while the
    // console was not watching still add uptime. Example: 45 minutes up in 60 watched gives 0.75;
    // -1 means the console never watched in the period.
    for (const auto& [name, k] : kiosks)
        share(name, watched > 0 ? static_cast<double>(std::min(k.up, watched)) /
                                      static_cast<double>(watched)
                                : -1.0);
}

} // namespace

// The connection is named after this reader's address in hex, so two living readers never share a
// connection.
JournalReader::JournalReader(const QString& folder)
    : m_fileName(OrderJournal::fileName(folder))
    , m_connection(QStringLiteral("orvanta-journal-reader-%1")
                       .arg(reinterpret_cast<quintptr>(this), 0, 16)) {}

JournalReader::JournalReader(const JournalSource& source)
    : m_source(source)
    , m_connection(QStringLiteral("orvanta-journal-reader-%1")
                       .arg(reinterpret_cast<quintptr>(this), 0, 16)) {}

// Fetches the connection without opening it only to close it, then removes the name so that a
// later reader at the same address starts afresh.
JournalReader::~JournalReader() {
    if (QSqlDatabase::contains(m_connection)) {
        QSqlDatabase::database(m_connection, false).close();
        QSqlDatabase::removeDatabase(m_connection);
    }
}

QString JournalReader::lastError() const {
    // Only the server's messages are translated for the operator; the file's driver texts are
    // given as they are.
    return m_source.shared() ? JournalSource::describeError(m_lastError) : m_lastError;
}

bool JournalReader::open() {
    const bool shared = m_source.shared();
    // Reuses this reader's connection if it exists, without opening it; otherwise registers one
    // with the shared source's driver or SQLite.
    QSqlDatabase db = QSqlDatabase::contains(m_connection)
                          ? QSqlDatabase::database(m_connection, false)
                          : QSqlDatabase::addDatabase(
                                shared ? m_source.driver : QStringLiteral("QSQLITE"), m_connection);
    if (db.isOpen())
        return true;
    if (shared) {
        // A password file mended since the last try is taken now.
        m_source.readPassword();
        if (!m_source.error.isEmpty()) {
            m_lastError = m_source.error;
            return false;
        }
        // An invalid connection here means the named driver could not be loaded.
        if (!db.isValid()) {
            m_lastError = JournalSource::missingDriverText();
            return false;
        }
        m_source.configure(db);
        if (!db.open()) {
            m_lastError = db.lastError().text();
            return false;
        }
        return true;
    }
    // Checked first so that a missing file gets its own message instead of the driver's open
    // error.
    if (!QFileInfo::exists(m_fileName)) {
        m_lastError = QStringLiteral("журнала заказов ещё нет");
        return false;
    }
    db.setDatabaseName(m_fileName);
    // Read-only, and waits up to 5 seconds for a lock held by the writer instead of failing at
    // once.
    db.setConnectOptions(QStringLiteral("QSQLITE_OPEN_READONLY;QSQLITE_BUSY_TIMEOUT=5000"));
    if (!db.open()) {
        m_lastError = db.lastError().text();
        return false;
    }
    return true;
}

// The earlier of the first order and the first event; a table with no rows gives a null MIN and is
// passed over.
QDateTime JournalReader::firstTime() {
    if (!open())
        return {};
    m_lastError.clear();
    QDateTime first;
    for (const QString& sql : {QStringLiteral("SELECT MIN(opened) FROM orders"),
                               QStringLiteral("SELECT MIN(at) FROM events")}) {
        QSqlQuery q(QSqlDatabase::database(m_connection, false));
        if (!q.exec(sql) || !q.next()) {
            m_lastError = q.lastError().text();
            return {};
        }
        if (q.value(0).isNull())
            continue;
        const QDateTime at = QDateTime::fromMSecsSinceEpoch(q.value(0).toLongLong());
        if (!first.isValid() || at < first)
            first = at;
    }
    return first;
}

// The pair whereOf compares against in after, taken from the last row of a page.
JournalCursor JournalReader::cursorOf(const JournalRecord& record) {
    return {record.opened.toMSecsSinceEpoch(), record.id};
}

bool JournalReader::forEach(const JournalQuery& query,
                            const std::function<void(const JournalRecord&)>& row,
                            const std::function<bool(qint64 rowsSoFar)>& goOn) {
    if (!open())
        return false;
    m_lastError.clear();
    QSqlQuery q(QSqlDatabase::database(m_connection, false));
    // Forward-only, so the driver need not keep the rows already handed on.
    q.setForwardOnly(true);
    QVariantList values;
    const QString where = whereOf(query, values);
    if (!run(q,
             QStringLiteral("SELECT ") + kListColumns + QStringLiteral(" FROM orders o") + where +
                 QStringLiteral(" ORDER BY o.opened DESC, o.id DESC"),
             values, m_lastError))
        return false;
    qint64 rows = 0;
    while (q.next()) {
        row(recordOf(q));
        // goOn is asked only when given, after rows 500, 1000 and so on; stopping there still
        // returns true.
        if (++rows % kEachStep == 0 && goOn && !goOn(rows))
            break;
    }
    return true;
}

QList<JournalRecord> JournalReader::orders(const JournalQuery& query, int limit) {
    QList<JournalRecord> result;
    if (!open() || limit <= 0)
        return result;
    // The error of a read before is no error of this one.
    m_lastError.clear(); // the error of a read before is no error of this one
    QSqlDatabase db = QSqlDatabase::database(m_connection, false);
    {
        QSqlQuery q(db);
        q.setForwardOnly(true);
        QVariantList values;
        const QString where = whereOf(query, values);
        // The limit goes last because LIMIT ? follows every placeholder of the WHERE.
        values << limit;
        if (!run(q,
                 QStringLiteral("SELECT ") + kColumns + QStringLiteral(" FROM orders o") + where +
                     QStringLiteral(" ORDER BY o.opened DESC, o.id DESC LIMIT ?"),
                 values, m_lastError))
            return result;
        while (q.next())
            result << recordOf(q);
    }
    QSqlQuery p(db);
    p.setForwardOnly(true);
    // One prepared statement is run again for each order; any failure discards every order read so
    // far and returns an empty list with the reason.
    if (!p.prepare(QStringLiteral("SELECT at, printer_type, connection, printed, outcome"
                                  " FROM prints WHERE order_id = ? ORDER BY at, id"))) {
        m_lastError = p.lastError().text();
        return {};
    }
    for (JournalRecord& r : result) {
        p.addBindValue(r.id);
        if (!p.exec()) {
            m_lastError = p.lastError().text();
            return {};
        }
        while (p.next())
            r.prints << JournalPrint{QDateTime::fromMSecsSinceEpoch(p.value(0).toLongLong()),
                                     p.value(1).toInt(), p.value(2).toString(),
                                     p.value(3).toInt() != 0, p.value(4).toString()};
        // Releases this order's result before the next order's id is bound and run.
        p.finish();
    }
    return result;
}

JournalSummary JournalReader::totals(const QDateTime& from, const QDateTime& to) {
    JournalSummary summary;
    if (!open())
        return summary;
    m_lastError.clear();
    QSqlQuery q(QSqlDatabase::database(m_connection, false));
    q.setForwardOnly(true);
    if (!run(q,
             QStringLiteral("SELECT console, kiosk, decision, sum, wait_s, opened FROM orders"
                            " WHERE opened >= ? AND opened < ?"),
             {from.toMSecsSinceEpoch(), to.toMSecsSinceEpoch()}, m_lastError))
        return summary;
    // A kiosk is its console and its name: "Киоск 2" of two consoles is two kiosks.
    using Kiosk = std::pair<QString, QString>;
    // Keyed by (console, name) so that kiosks of the same name at different consoles stay apart;
    // the waits are kept apart from the totals for the medians at the end.
    std::map<Kiosk, JournalTotals> kiosks;
    std::map<Kiosk, std::vector<double>> waits;
    std::vector<double> allWaits;
    JournalChartBuilder chart(from, to);
    // Every row counts under its decision and overall; only rows with a wait count as decided and
    // can set the longest wait.
    const auto add = [](JournalTotals& t, JournalDecision decision, double sum,
                        const QVariant& wait) {
        JournalDecisionTotal& d = t.byDecision[decision];
        ++d.count;
        d.sum += sum;
        ++t.count;
        t.sum += sum;
        if (!wait.isNull()) {
            ++t.decided;
            t.longestWait = std::max(t.longestWait, wait.toDouble());
        }
    };
    // Sets the names on every access, so entries first made by the availability pass carry them
    // too.
    const auto totalsOf = [&](const Kiosk& kiosk) -> JournalTotals& {
        JournalTotals& t = kiosks[kiosk];
        t.console = kiosk.first;
        t.kiosk = kiosk.second;
        return t;
    };
    while (q.next()) {
        const Kiosk kiosk{q.value(0).toString(), q.value(1).toString()};
        const JournalDecision decision =
            journalDecisionFromWord(q.value(2).toString()).value_or(JournalDecision::Open);
        const double sum = q.value(3).toDouble();
        const QVariant wait = q.value(4);
        JournalTotals& t = totalsOf(kiosk);
        add(t, decision, sum, wait);
        add(summary.all, decision, sum, wait);
        chart.add(kiosk.first, kiosk.second, q.value(5).toLongLong(),
                  wait.isNull() ? -1.0 : wait.toDouble());
        if (!wait.isNull()) {
            waits[kiosk].push_back(wait.toDouble());
            allWaits.push_back(wait.toDouble());
        }
    }
    summary.all.medianWait = median(allWaits);
    summary.chart = chart.chart();

    // Availability from the connection events: the state at the start is the last event
    // before it; the part of the period still to come is no part of it, and neither is
    // the time its console was not running to watch the kiosk.
    const qint64 start = from.toMSecsSinceEpoch();
    // The end is capped at now, so the part of the period still to come does not count as time
    // down. Example: today asked at noon covers midnight to noon only.
    const qint64 end = std::min(to.toMSecsSinceEpoch(), QDateTime::currentMSecsSinceEpoch());
    if (end > start) {
        QSqlQuery e(QSqlDatabase::database(m_connection, false));
        e.setForwardOnly(true);
        // Every event before the end, including those before the start, so that each kiosk's state
        // at the start comes from its last earlier event.
        if (!run(e,
                 QStringLiteral("SELECT console, kiosk, kind, at FROM events WHERE at < ?"
                                " ORDER BY console, at, id"),
                 {end}, m_lastError))
            return summary;
        struct Event {
            QString kiosk;
            JournalEventKind kind;
            qint64 at;
        };
        std::map<QString, std::vector<Event>> consoles;
        while (e.next())
            consoles[e.value(0).toString()].push_back(
                {e.value(1).toString(),
                 journalEventFromWord(e.value(2).toString()).value_or(JournalEventKind::Lost),
                 std::clamp(e.value(3).toLongLong(), start, end)});
        double shares = 0;
        int known = 0;
        for (const auto& [console, events] : consoles) {
            walkAvailability(events, start, end, [&](const QString& kiosk, double share) {
                JournalTotals& t = totalsOf({console, kiosk});
                t.availability = share;
                if (share >= 0) {
                    shares += share;
                    ++known;
                }
            });
        }
        // The overall figure is the plain mean of the kiosks' known shares, not weighted by
        // watched time.
        if (known > 0)
            summary.all.availability = shares / known;
    }
    for (auto& [kiosk, t] : kiosks) {
        // A kiosk with no waits gets an empty vector here and so a median of 0.
        t.medianWait = median(waits[kiosk]);
        summary.kiosks << t;
    }
    return summary;
}

// Unlike totals, an unknown event kind reads as Connected here.
QList<JournalEvent> JournalReader::events(const QDateTime& from, const QDateTime& to) {
    QList<JournalEvent> result;
    if (!open())
        return result;
    m_lastError.clear();
    QSqlQuery q(QSqlDatabase::database(m_connection, false));
    q.setForwardOnly(true);
    if (!run(q,
             QStringLiteral("SELECT at, kiosk, kind, text, console FROM events"
                            " WHERE at >= ? AND at < ? ORDER BY at, id"),
             {from.toMSecsSinceEpoch(), to.toMSecsSinceEpoch()}, m_lastError))
        return result;
    while (q.next())
        result << JournalEvent{
            QDateTime::fromMSecsSinceEpoch(q.value(0).toLongLong()), q.value(1).toString(),
            journalEventFromWord(q.value(2).toString()).value_or(JournalEventKind::Connected),
            q.value(3).toString(), q.value(4).toString()};
    return result;
}
