#include "journal/JournalForwarder.h"

#include "journal/OrderJournal.h"

#include <QFile>
#include <QFileInfo>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTimer>
#include <QVariant>

#include <algorithm>
#include <chrono>
#include <utility>
#include <vector>

#include <sys/stat.h>

namespace {

constexpr int kSharedVersion = 1;
// Two consoles starting together must not both create the tables: the second waits on
// this lock of the server, then finds them made.
constexpr qint64 kSchemaLock = 0x6f7276616e7461; // "orvanta"

// The shared tables: the local tables' columns under the same names, so that the
// reader's queries run on both, and the console and its local row id as the key.
const QStringList kSharedSchema{
    QStringLiteral("CREATE TABLE IF NOT EXISTS journal_schema (version INTEGER NOT NULL)"),
    QStringLiteral("CREATE TABLE IF NOT EXISTS orders ("
                   " id BIGSERIAL PRIMARY KEY,"
                   " console TEXT NOT NULL,"
                   " local_id BIGINT NOT NULL,"
                   " kiosk TEXT NOT NULL,"
                   " address TEXT NOT NULL,"
                   " opened BIGINT NOT NULL,"
                   " sum DOUBLE PRECISION NOT NULL,"
                   " order_name TEXT NOT NULL,"
                   " invoice TEXT NOT NULL,"
                   " document TEXT NOT NULL,"
                   " decision TEXT NOT NULL,"
                   " decided BIGINT,"
                   " wait_s DOUBLE PRECISION,"
                   " UNIQUE (console, local_id))"),
    QStringLiteral("CREATE INDEX IF NOT EXISTS orders_opened ON orders(opened, id)"),
    QStringLiteral("CREATE TABLE IF NOT EXISTS prints ("
                   " id BIGSERIAL PRIMARY KEY,"
                   " order_id BIGINT NOT NULL REFERENCES orders(id) ON DELETE CASCADE,"
                   " console TEXT NOT NULL,"
                   " local_id BIGINT NOT NULL,"
                   " at BIGINT NOT NULL,"
                   " printer_type INTEGER NOT NULL,"
                   " connection TEXT NOT NULL,"
                   " printed INTEGER NOT NULL,"
                   " outcome TEXT NOT NULL,"
                   " UNIQUE (console, local_id))"),
    QStringLiteral("CREATE INDEX IF NOT EXISTS prints_order ON prints(order_id)"),
    QStringLiteral("CREATE TABLE IF NOT EXISTS events ("
                   " id BIGSERIAL PRIMARY KEY,"
                   " console TEXT NOT NULL,"
                   " local_id BIGINT NOT NULL,"
                   " at BIGINT NOT NULL,"
                   " kiosk TEXT NOT NULL,"
                   " kind TEXT NOT NULL,"
                   " text TEXT NOT NULL,"
                   " UNIQUE (console, local_id))"),
    QStringLiteral("CREATE INDEX IF NOT EXISTS events_at ON events(at)"),
    QStringLiteral("CREATE TABLE IF NOT EXISTS journal_consoles ("
                   " console TEXT PRIMARY KEY,"
                   " delivered_seq BIGINT NOT NULL)"),
};

// The columns of each local table handed on, in the order of the upserts' values.
const QString kOrderColumns = QStringLiteral(
    "kiosk, address, opened, sum, order_name, invoice, document, decision, decided, wait_s");
const QString kPrintColumns =
    QStringLiteral("order_id, at, printer_type, connection, printed, outcome");
const QString kEventColumns = QStringLiteral("at, kiosk, kind, text");

// Parameters in a SELECT list have no column to take a type from; the casts give them one.
const QString kUpsertOrder = QStringLiteral(
    "INSERT INTO orders (console, local_id, kiosk, address, opened, sum, order_name, invoice,"
    " document, decision, decided, wait_s) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)"
    " ON CONFLICT (console, local_id) DO UPDATE SET kiosk = EXCLUDED.kiosk,"
    " address = EXCLUDED.address, opened = EXCLUDED.opened, sum = EXCLUDED.sum,"
    " order_name = EXCLUDED.order_name, invoice = EXCLUDED.invoice,"
    " document = EXCLUDED.document, decision = EXCLUDED.decision,"
    " decided = EXCLUDED.decided, wait_s = EXCLUDED.wait_s");
const QString kUpsertPrint = QStringLiteral(
    "INSERT INTO prints (order_id, console, local_id, at, printer_type, connection, printed,"
    " outcome) SELECT o.id, ?::text, ?::bigint, ?::bigint, ?::integer, ?::text, ?::integer,"
    " ?::text FROM orders o WHERE o.console = ?::text AND o.local_id = ?::bigint"
    " ON CONFLICT (console, local_id) DO UPDATE SET order_id = EXCLUDED.order_id,"
    " at = EXCLUDED.at, printer_type = EXCLUDED.printer_type,"
    " connection = EXCLUDED.connection, printed = EXCLUDED.printed,"
    " outcome = EXCLUDED.outcome");
const QString kUpsertEvent = QStringLiteral(
    "INSERT INTO events (console, local_id, at, kiosk, kind, text) VALUES (?, ?, ?, ?, ?, ?)"
    " ON CONFLICT (console, local_id) DO UPDATE SET at = EXCLUDED.at,"
    " kiosk = EXCLUDED.kiosk, kind = EXCLUDED.kind, text = EXCLUDED.text");

// One change with the current state of its row.
struct Change {
    qint64 seq = 0;
    QString table;
    qint64 rowId = 0;
    QVariantList values; // empty: the row is gone (pruned) and there is nothing to hand on
};

QString reasonOf(const QSqlError& error) {
    const QString text = error.databaseText().isEmpty() ? error.text() : error.databaseText();
    return text.simplified();
}

bool openLocal(const QString& connection, const QString& fileName, QString& error) {
    QSqlDatabase db = QSqlDatabase::contains(connection)
                          ? QSqlDatabase::database(connection, false)
                          : QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), connection);
    if (db.isOpen())
        return true;
    // The console's journal makes the file; the forwarder only reads it and, once rows
    // are delivered, forgets their changes.
    if (!QFileInfo::exists(fileName)) {
        error = QStringLiteral("журнала заказов ещё нет");
        return false;
    }
    db.setDatabaseName(fileName);
    db.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=5000"));
    if (!db.open()) {
        error = reasonOf(db.lastError());
        return false;
    }
    return true;
}

// The changes after seq with their rows' state now, read in one snapshot of the file.
bool readChanges(const QString& connection, qint64 after, int limit, std::vector<Change>& out,
                 QString& error) {
    QSqlDatabase db = QSqlDatabase::database(connection, false);
    if (!db.transaction()) {
        error = reasonOf(db.lastError());
        return false;
    }
    bool ok = true;
    {
        QSqlQuery q(db);
        q.setForwardOnly(true);
        q.prepare(QStringLiteral(
            "SELECT seq, tbl, row_id FROM changes WHERE seq > ? ORDER BY seq LIMIT ?"));
        q.addBindValue(after);
        q.addBindValue(limit);
        if (!q.exec()) {
            error = reasonOf(q.lastError());
            ok = false;
        }
        while (ok && q.next())
            out.push_back(
                {q.value(0).toLongLong(), q.value(1).toString(), q.value(2).toLongLong(), {}});
    }
    QSqlQuery row(db);
    row.setForwardOnly(true);
    for (Change& change : out) {
        if (!ok)
            break;
        const QString& columns = change.table == QStringLiteral("orders")   ? kOrderColumns
                                 : change.table == QStringLiteral("prints") ? kPrintColumns
                                 : change.table == QStringLiteral("events") ? kEventColumns
                                                                            : QString();
        if (columns.isEmpty())
            continue;
        row.prepare(QStringLiteral("SELECT %1 FROM %2 WHERE id = ?").arg(columns, change.table));
        row.addBindValue(change.rowId);
        if (!row.exec()) {
            error = reasonOf(row.lastError());
            ok = false;
            break;
        }
        if (row.next())
            for (int i = 0; i < columns.count(QLatin1Char(',')) + 1; ++i)
                change.values << row.value(i);
        row.finish();
    }
    db.commit();
    return ok;
}

// The rows whose changes after seq wait in the file; -1 when the file cannot say.
qint64 countPending(const QString& connection, qint64 after) {
    QSqlQuery q(QSqlDatabase::database(connection, false));
    q.setForwardOnly(true);
    q.prepare(QStringLiteral(
        "SELECT COUNT(*) FROM (SELECT DISTINCT tbl, row_id FROM changes WHERE seq > ?)"));
    q.addBindValue(after);
    if (!q.exec() || !q.next())
        return -1;
    return q.value(0).toLongLong();
}

// Connects, makes the shared tables when missing and reads how far this console got.
bool connectServer(const QString& connection, const JournalSource& source, qint64& delivered,
                   QString& error) {
    if (!source.error.isEmpty()) {
        error = source.error;
        return false;
    }
    QSqlDatabase db = QSqlDatabase::contains(connection)
                          ? QSqlDatabase::database(connection, false)
                          : QSqlDatabase::addDatabase(source.driver, connection);
    if (!db.isValid()) {
        error = JournalSource::missingDriverText();
        return false;
    }
    db.close();
    source.configure(db);
    if (!db.open()) {
        error = reasonOf(db.lastError());
        return false;
    }
    const auto failed = [&](const QSqlError& e) {
        error = reasonOf(e);
        db.rollback();
        db.close();
        return false;
    };
    if (!db.transaction())
        return failed(db.lastError());
    QSqlQuery q(db);
    // "already exists, skipping" at every connect says nothing to anyone.
    if (!q.exec(QStringLiteral("SET LOCAL client_min_messages TO warning")) ||
        !q.exec(QStringLiteral("SELECT pg_advisory_xact_lock(%1)").arg(kSchemaLock)))
        return failed(q.lastError());
    for (const QString& step : kSharedSchema)
        if (!q.exec(step))
            return failed(q.lastError());
    if (!q.exec(QStringLiteral("INSERT INTO journal_schema (version) SELECT %1"
                               " WHERE NOT EXISTS (SELECT 1 FROM journal_schema)")
                    .arg(kSharedVersion)) ||
        !q.exec(QStringLiteral("SELECT MAX(version) FROM journal_schema")))
        return failed(q.lastError());
    if (q.next() && q.value(0).toInt() > kSharedVersion) {
        error = QStringLiteral("общий журнал сделан более новой версией программы (%1)")
                    .arg(q.value(0).toInt());
        q.finish();
        db.rollback();
        db.close();
        return false;
    }
    q.finish();
    q.prepare(QStringLiteral("SELECT delivered_seq FROM journal_consoles WHERE console = ?"));
    q.addBindValue(source.console);
    if (!q.exec())
        return failed(q.lastError());
    delivered = q.next() ? q.value(0).toLongLong() : 0;
    q.finish();
    if (!db.commit())
        return failed(db.lastError());
    return true;
}

// The rows of changes and how far this console got, in one transaction of the server.
bool deliver(const QString& connection, const QString& console, const std::vector<Change>& changes,
             QString& error) {
    QSqlDatabase db = QSqlDatabase::database(connection, false);
    const auto failed = [&](const QSqlError& e) {
        error = reasonOf(e);
        // A server gone away has closed the connection, and with it the transaction.
        if (db.isOpen())
            db.rollback();
        return false;
    };
    if (!db.transaction())
        return failed(db.lastError());
    QSqlQuery order(db);
    QSqlQuery print(db);
    QSqlQuery event(db);
    if (!order.prepare(kUpsertOrder) || !print.prepare(kUpsertPrint) ||
        !event.prepare(kUpsertEvent))
        return failed(order.lastError().isValid()   ? order.lastError()
                      : print.lastError().isValid() ? print.lastError()
                                                    : event.lastError());
    for (const Change& change : changes) {
        if (change.values.isEmpty())
            continue;
        QSqlQuery* q = nullptr;
        if (change.table == QStringLiteral("orders")) {
            q = &order;
            q->addBindValue(console);
            q->addBindValue(change.rowId);
            for (const QVariant& value : change.values)
                q->addBindValue(value);
        } else if (change.table == QStringLiteral("prints")) {
            // The print points at the shared row of its order: the order's change came
            // before it, so that row is there (an order pruned meanwhile takes nothing).
            q = &print;
            q->addBindValue(console);
            q->addBindValue(change.rowId);
            for (int i = 1; i < change.values.size(); ++i)
                q->addBindValue(change.values[i]);
            q->addBindValue(console);
            q->addBindValue(change.values[0]);
        } else {
            q = &event;
            q->addBindValue(console);
            q->addBindValue(change.rowId);
            for (const QVariant& value : change.values)
                q->addBindValue(value);
        }
        if (!q->exec())
            return failed(q->lastError());
    }
    QSqlQuery seq(db);
    seq.prepare(QStringLiteral(
        "INSERT INTO journal_consoles (console, delivered_seq) VALUES (?, ?)"
        " ON CONFLICT (console) DO UPDATE SET delivered_seq = EXCLUDED.delivered_seq"));
    seq.addBindValue(console);
    seq.addBindValue(changes.back().seq);
    if (!seq.exec())
        return failed(seq.lastError());
    if (!db.commit())
        return failed(db.lastError());
    return true;
}

// The connection still reaches the server: a server stopped or restarted meanwhile has
// closed it, which the driver learns only by using it.
bool stillThere(const QString& connection, QString& error) {
    QSqlQuery q(QSqlDatabase::database(connection, false));
    if (q.exec(QStringLiteral("SELECT 1")))
        return true;
    error = reasonOf(q.lastError());
    return false;
}

// The delivered changes are on the server for good; the file need not name them again.
void forget(const QString& connection, qint64 delivered) {
    QSqlQuery q(QSqlDatabase::database(connection, false));
    q.prepare(QStringLiteral("DELETE FROM changes WHERE seq <= ?"));
    q.addBindValue(delivered);
    [[maybe_unused]] const bool pruned = q.exec(); // a busy file is pruned next round
}

// Which file the name stands for now: a bad file is put aside (renamed) and a new one
// begun under the same name, and a connection still open reads the old one. 0: none.
std::pair<dev_t, ino_t> identityOf(const QString& fileName) {
    struct stat st {};
    if (::stat(QFile::encodeName(fileName).constData(), &st) != 0)
        return {0, 0};
    return {st.st_dev, st.st_ino};
}

void closeConnection(const QString& connection) {
    if (QSqlDatabase::contains(connection)) {
        QSqlDatabase::database(connection, false).close();
        QSqlDatabase::removeDatabase(connection);
    }
}

} // namespace

// The forwarder's side on its own thread: a round when woken (something was written, a
// flush is asked) or every intervalMs, with its own connections to the file and the server.
class JournalForwarderWorker : public QObject {
    Q_OBJECT
public:
    explicit JournalForwarderWorker(JournalForwarder& forwarder)
        : m_forwarder(forwarder)
        , m_source(forwarder.m_source)
        , m_local(forwarder.m_connection + QStringLiteral("-local"))
        , m_server(forwarder.m_connection + QStringLiteral("-server")) {
        m_next.setSingleShot(true);
        m_next.setInterval(forwarder.m_options.intervalMs);
        connect(&m_next, &QTimer::timeout, this, &JournalForwarderWorker::round);
    }
    // On the thread, as it ends: the connections belong to it.
    ~JournalForwarderWorker() override {
        closeConnection(m_local);
        closeConnection(m_server);
    }

    // Hands on what the file has, until it has nothing more or something fails; the next
    // round is at the interval, or sooner when woken.
    void round() {
        JournalForwarder& f = m_forwarder;
        m_next.stop();
        if (f.m_stop)
            return;
        std::uint64_t asked = 0;
        {
            std::lock_guard lock(f.m_mutex);
            f.m_woken = false;
            asked = f.m_asked;
        }
        deliverAll(asked);
        countAll();
        if (!f.m_stop)
            m_next.start();
    }

signals:
    // A loss of the server or its return, in the words of the status bar; the forwarder
    // hands it to its failure handler on the thread that made it.
    void reported(const QString& text);

private:
    // Unhealthy before the report goes: whoever reads the report sees it so.
    void lost(const QString& error) {
        {
            std::lock_guard lock(m_forwarder.m_mutex);
            m_forwarder.m_healthy = false;
        }
        if (!m_down)
            emit reported(QStringLiteral("журнал на сервере недоступен: %1")
                              .arg(JournalSource::describeError(error)));
        m_down = true;
    }

    // What still waits for the server, counted in the file: while the server is away the
    // rows gather there, and whoever watches the console wants to see them gather.
    void countAll() {
        JournalForwarder& f = m_forwarder;
        if (f.m_stop)
            return;
        qint64 pending = 0;
        if (QFileInfo::exists(f.m_fileName)) {
            const auto identity = identityOf(f.m_fileName);
            if (identity != m_opened) {
                closeConnection(m_local);
                m_opened = identity;
            }
            QString error;
            if (!openLocal(m_local, f.m_fileName, error))
                return;
            pending = countPending(m_local, m_delivered);
            if (pending < 0)
                return; // a busy file is counted next round
        }
        std::lock_guard lock(f.m_mutex);
        f.m_pending = pending;
    }

    void deliverAll(std::uint64_t asked) {
        JournalForwarder& f = m_forwarder;
        const QString& fileName = f.m_fileName;
        for (;;) {
            QString error;
            if (!m_connected) {
                // A password file mended since the last try is taken now.
                m_source.readPassword();
                m_connected = connectServer(m_server, m_source, m_delivered, error);
                if (!m_connected) {
                    lost(error);
                    return;
                }
            }
            std::vector<Change> changes;
            QString localError;
            const bool haveFile = QFileInfo::exists(fileName);
            // The changes of a file begun anew are read from it, not from the old one
            // a connection opened before still holds.
            const auto identity = identityOf(fileName);
            if (identity != m_opened) {
                closeConnection(m_local);
                m_opened = identity;
            }
            if (haveFile &&
                (!openLocal(m_local, fileName, localError) ||
                 !readChanges(m_local, m_delivered, f.m_options.batch, changes, localError)))
                return; // the console's journal reports its own file; try next round
            if (!changes.empty() && !deliver(m_server, m_source.console, changes, error)) {
                QSqlDatabase::database(m_server, false).close();
                m_connected = false;
                lost(error);
                return;
            }
            // With nothing to hand on the server is still asked whether it is there: a
            // server gone since must not be taken for one that is there, nor its return
            // be told while it is away.
            if (changes.empty() && !stillThere(m_server, error)) {
                QSqlDatabase::database(m_server, false).close();
                m_connected = false;
                lost(error);
                return;
            }
            if (!changes.empty())
                m_delivered = changes.back().seq;
            if (haveFile)
                forget(m_local, m_delivered);
            {
                std::lock_guard lock(f.m_mutex);
                f.m_healthy = true;
                f.m_deliveredSeq = m_delivered;
                if (changes.empty())
                    f.m_answered = std::max(f.m_answered, asked);
            }
            f.m_delivered.notify_all();
            if (m_down)
                emit reported(QStringLiteral("журнал на сервере снова доступен"));
            m_down = false;
            if (changes.empty() || f.m_stop)
                return;
        }
    }

    JournalForwarder& m_forwarder;
    JournalSource m_source; // its password is read again at every connect
    const QString m_local;
    const QString m_server;
    QTimer m_next{this}; // a child, so it moves to the thread with the worker
    bool m_connected = false;
    bool m_down = false; // the loss was told, the return not yet
    qint64 m_delivered = 0;
    std::pair<dev_t, ino_t> m_opened{0, 0}; // the file the local connection has open
};

JournalForwarder::JournalForwarder(const QString& folder, JournalSource source,
                                   JournalForwarderOptions options, FailureHandler onFailure)
    : m_fileName(OrderJournal::fileName(folder))
    , m_source(std::move(source))
    , m_options(options)
    , m_connection(QStringLiteral("orvanta-journal-forwarder-%1")
                       .arg(reinterpret_cast<quintptr>(this), 0, 16)) {
    m_thread.setObjectName(QStringLiteral("JournalForwarder"));
    m_worker = new JournalForwarderWorker(*this);
    m_worker->moveToThread(&m_thread);
    QObject::connect(&m_thread, &QThread::finished, m_worker, &QObject::deleteLater);
    // Received by the thread object, which lives on this thread and goes with the
    // forwarder: a report still on its way when the forwarder ends is dropped with it.
    if (onFailure)
        QObject::connect(m_worker, &JournalForwarderWorker::reported, &m_thread,
                         [handler = std::move(onFailure)](const QString& text) { handler(text); });
    m_thread.start();
    QMetaObject::invokeMethod(m_worker, &JournalForwarderWorker::round, Qt::QueuedConnection);
}

JournalForwarder::~JournalForwarder() {
    // The round under way ends after the batch it is in; a server that holds it up gives
    // it up within the source's timeouts.
    m_stop = true;
    m_thread.quit();
    m_thread.wait();
}

void JournalForwarder::wake() {
    {
        std::lock_guard lock(m_mutex);
        // One round asked at a time: a burst of batches written wakes the worker once.
        if (std::exchange(m_woken, true))
            return;
    }
    QMetaObject::invokeMethod(m_worker, &JournalForwarderWorker::round, Qt::QueuedConnection);
}

bool JournalForwarder::flush(int ms) {
    std::unique_lock lock(m_mutex);
    const std::uint64_t ticket = ++m_asked;
    if (!std::exchange(m_woken, true))
        QMetaObject::invokeMethod(m_worker, &JournalForwarderWorker::round, Qt::QueuedConnection);
    return m_delivered.wait_for(lock, std::chrono::milliseconds(ms),
                                [&] { return m_answered >= ticket; });
}

bool JournalForwarder::healthy() const {
    std::lock_guard lock(m_mutex);
    return m_healthy;
}

qint64 JournalForwarder::deliveredSeq() const {
    std::lock_guard lock(m_mutex);
    return m_deliveredSeq;
}

qint64 JournalForwarder::pending() const {
    std::lock_guard lock(m_mutex);
    return m_pending;
}

#include "JournalForwarder.moc"
