#include "chain/KioskPublisher.h"

#include "console/ConsoleCore.h"
#include "console/DeviceListModel.h"
#include "console/ListTurnChanges.h"
#include "platform/SystemLog.h"
#include "web/KiosksJson.h"

#include <QDeadlineTimer>
#include <QHash>
#include <QPalette>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QThread>
#include <QTimer>
#include <QVariant>

#include <algorithm>
#include <utility>

namespace {

// Two consoles starting together must not both create the tables: the second waits on
// this lock of the server, then finds them made.
constexpr qint64 kSchemaLock = 0x6f7276616e7462;

const QStringList kSchema{
    QStringLiteral("CREATE TABLE IF NOT EXISTS chain_kiosks ("
                   " console TEXT NOT NULL,"
                   " kiosk_id TEXT NOT NULL,"
                   " position INTEGER NOT NULL,"
                   " state TEXT NOT NULL,"
                   " since TIMESTAMPTZ,"
                   " object JSONB NOT NULL,"
                   " updated TIMESTAMPTZ NOT NULL DEFAULT clock_timestamp(),"
                   " PRIMARY KEY (console, kiosk_id))"),
    QStringLiteral("CREATE TABLE IF NOT EXISTS chain_consoles ("
                   " name TEXT PRIMARY KEY,"
                   " online BOOLEAN NOT NULL,"
                   " last_seen TIMESTAMPTZ NOT NULL DEFAULT clock_timestamp())"),
};

const QString kUpsertKiosk = QStringLiteral(
    "INSERT INTO chain_kiosks (console, kiosk_id, position, state, since, object, updated)"
    " VALUES (?::text, ?::text, ?::integer, ?::text, ?::timestamptz, ?::jsonb, clock_timestamp())"
    " ON CONFLICT (console, kiosk_id) DO UPDATE SET position = EXCLUDED.position,"
    " state = EXCLUDED.state, since = EXCLUDED.since, object = EXCLUDED.object,"
    " updated = EXCLUDED.updated");
const QString kConsoleSeen = QStringLiteral(
    "INSERT INTO chain_consoles (name, online, last_seen) VALUES (?::text, ?::boolean,"
    " clock_timestamp()) ON CONFLICT (name) DO UPDATE SET online = EXCLUDED.online,"
    " last_seen = EXCLUDED.last_seen");

QString reasonOf(const QSqlError& error) {
    const QString text = error.databaseText().isEmpty() ? error.text() : error.databaseText();
    return text.simplified();
}

} // namespace

// The publisher's side on its own thread: the latest object of each kiosk not yet on the
// server, written a moment after it came, again and again while the server is away.
class KioskPublisherWorker : public QObject {
    Q_OBJECT
public:
    KioskPublisherWorker(JournalSource source, const KioskPublisherOptions& options,
                         std::shared_ptr<std::atomic<bool>> stop)
        : m_source(std::move(source))
        , m_options(options)
        , m_stop(std::move(stop))
        , m_connection(QStringLiteral("orvanta-kiosk-publisher-%1")
                           .arg(reinterpret_cast<quintptr>(this), 0, 16)) {
        m_write.setSingleShot(true);
        connect(&m_write, &QTimer::timeout, this, &KioskPublisherWorker::write);
        m_heartbeat.setInterval(m_options.heartbeatMs);
        connect(&m_heartbeat, &QTimer::timeout, this, &KioskPublisherWorker::heartbeat);
    }
    // On the thread, as it ends: the connection belongs to it.
    ~KioskPublisherWorker() override {
        if (QSqlDatabase::contains(m_connection)) {
            QSqlDatabase::database(m_connection, false).close();
            QSqlDatabase::removeDatabase(m_connection);
        }
    }

    void begin() { m_heartbeat.start(); }

    // Only the latest of each kiosk is kept: state, not history.
    void take(const KioskPublisher::Batch& batch) {
        if (batch.whole) {
            m_rows.clear();
            m_whole = true;
        }
        for (const KioskPublisher::Row& row : batch.rows)
            m_rows.insert(row.id, row);
        if (!m_write.isActive())
            m_write.start(m_options.batchMs);
    }

    // The last words: what waits and offline, in one transaction, then the thread ends.
    // Only on the connection there is: a new one to a server that does not answer could
    // take the seconds of its connect timeout, and a console that could not say goodbye
    // still stops moving its last_seen on.
    void finish() {
        m_write.stop();
        m_heartbeat.stop();
        if (m_connected) {
            QSqlQuery q(db());
            // The console has two seconds to end; a server that holds a lock longer loses
            // these words rather than keep it.
            [[maybe_unused]] const bool limited =
                q.exec(QStringLiteral("SET statement_timeout = 1000"));
            [[maybe_unused]] const bool written = writePending(false);
        }
        QThread::currentThread()->quit();
    }

private:
    QSqlDatabase db() const { return QSqlDatabase::database(m_connection, false); }

    void lost() {
        db().close();
        m_connected = false;
    }

    // A loss of the server is logged once, and so is its return: a retry every second
    // must not fill the log.
    void tell(bool ok) {
        if (ok == m_ok)
            return;
        m_ok = ok;
        if (ok)
            orvanta::systemLog(orvanta::LogPriority::Info,
                               QStringLiteral("состояние киосков снова пишется на сервер"));
        else
            orvanta::systemLog(orvanta::LogPriority::Warning,
                               QStringLiteral("состояние киосков не пишется на сервер: %1")
                                   .arg(JournalSource::describeError(m_error)));
    }

    // Connects and makes the tables where missing.
    bool connectServer() {
        m_source.readPassword();
        if (!m_source.error.isEmpty()) {
            m_error = m_source.error;
            return false;
        }
        QSqlDatabase db = QSqlDatabase::contains(m_connection)
                              ? QSqlDatabase::database(m_connection, false)
                              : QSqlDatabase::addDatabase(m_source.driver, m_connection);
        if (!db.isValid()) {
            m_error = JournalSource::missingDriverText();
            return false;
        }
        db.close();
        m_source.configure(db);
        if (!db.open()) {
            m_error = reasonOf(db.lastError());
            return false;
        }
        QSqlQuery q(db);
        bool ok = db.transaction() &&
                  q.exec(QStringLiteral("SET LOCAL client_min_messages TO warning")) &&
                  q.exec(QStringLiteral("SELECT pg_advisory_xact_lock(%1)").arg(kSchemaLock));
        for (const QString& step : kSchema)
            ok = ok && q.exec(step);
        q.finish();
        if (!ok || !db.commit()) {
            m_error = reasonOf(q.lastError().isValid() ? q.lastError() : db.lastError());
            lost();
            return false;
        }
        m_connected = true;
        return true;
    }

    // The kiosks that wait, this console seen (online or not), and one NOTIFY when kiosks
    // or the console's presence changed, in one transaction.
    bool writePending(bool online) {
        QSqlDatabase db = this->db();
        const auto failed = [&](const QSqlError& error) {
            m_error = reasonOf(error);
            if (db.isOpen())
                db.rollback();
            lost();
            return false;
        };
        if (!db.transaction())
            return failed(db.lastError());
        QSqlQuery q(db);
        if (m_whole) {
            q.prepare(QStringLiteral("DELETE FROM chain_kiosks WHERE console = ?"));
            q.addBindValue(m_source.console);
            if (!q.exec())
                return failed(q.lastError());
        }
        if (!m_rows.isEmpty() && !q.prepare(kUpsertKiosk))
            return failed(q.lastError());
        for (const KioskPublisher::Row& row : std::as_const(m_rows)) {
            q.addBindValue(m_source.console);
            q.addBindValue(row.id);
            q.addBindValue(row.position);
            q.addBindValue(row.state);
            q.addBindValue(row.since.isValid()
                               ? QVariant(row.since.toUTC().toString(Qt::ISODateWithMs))
                               : QVariant(QMetaType::fromType<QString>()));
            q.addBindValue(QString::fromUtf8(row.object));
            if (!q.exec())
                return failed(q.lastError());
        }
        q.prepare(kConsoleSeen);
        q.addBindValue(m_source.console);
        q.addBindValue(online);
        if (!q.exec())
            return failed(q.lastError());
        if (m_whole || !m_rows.isEmpty() || !online) {
            q.prepare(QStringLiteral("SELECT pg_notify(?::text, ?::text)"));
            q.addBindValue(QString::fromLatin1(KioskPublisher::kNotifyChannel));
            q.addBindValue(m_source.console);
            if (!q.exec())
                return failed(q.lastError());
        }
        q.finish();
        if (!db.commit())
            return failed(db.lastError());
        m_rows.clear();
        m_whole = false;
        return true;
    }

    void write() {
        if (*m_stop || (!m_whole && m_rows.isEmpty()))
            return;
        const bool written = (m_connected || connectServer()) && writePending(true);
        tell(written);
        if (written)
            return;
        // Kept, and tried again: the latest of each kiosk goes once the server is back.
        m_write.start(m_options.retryMs);
    }

    void heartbeat() {
        if (*m_stop)
            return;
        const bool written = (m_connected || connectServer()) && writePending(true);
        tell(written);
        // What waits went with it; a heartbeat alone tells no one.
        if (!written && !m_write.isActive())
            m_write.start(m_options.retryMs);
    }

    JournalSource m_source; // its password is read again at every connect
    const KioskPublisherOptions m_options;
    std::shared_ptr<std::atomic<bool>> m_stop;
    const QString m_connection;
    QTimer m_write{this}; // children, so they move to the thread with the worker
    QTimer m_heartbeat{this};
    bool m_connected = false;
    bool m_whole = false;
    QHash<QString, KioskPublisher::Row> m_rows;
    QString m_error;
    bool m_ok = true; // the last write succeeded, or none was tried
};

KioskPublisher::KioskPublisher(ConsoleCore* core, JournalSource source,
                               KioskPublisherOptions options, QObject* parent)
    : QObject(parent)
    , m_core(core)
    , m_options(options)
    , m_changes(new ListTurnChanges(core->Model(), this))
    , m_stop(std::make_shared<std::atomic<bool>>(false))
    , m_thread(new QThread)
    , m_worker(new KioskPublisherWorker(std::move(source), options, m_stop)) {
    m_thread->setObjectName(QStringLiteral("KioskPublisher"));
    m_worker->moveToThread(m_thread);
    QObject::connect(m_thread, &QThread::finished, m_worker, &QObject::deleteLater);
    m_thread->start();
    QMetaObject::invokeMethod(m_worker, &KioskPublisherWorker::begin, Qt::QueuedConnection);

    // One object per kiosk however often it changed in the turn.
    connect(m_changes, &ListTurnChanges::ready, this, &KioskPublisher::flush);
    // The whole list at the start: rows of kiosks deleted while the console was off go.
    m_changes->MarkWhole();
}

KioskPublisher::~KioskPublisher() {
    // The changes of this turn are the last state the server gets.
    if (m_changes->Pending())
        flush();
    m_stop->store(true);
    QMetaObject::invokeMethod(m_worker, &KioskPublisherWorker::finish, Qt::QueuedConnection);
    if (m_thread->wait(QDeadlineTimer(m_options.exitWaitMs))) {
        delete m_thread;
        return;
    }
    // A server that holds the last write up: the thread goes by itself, with its worker,
    // when it ends, and the console does not wait for it.
    QObject::connect(m_thread, &QThread::finished, m_thread, &QObject::deleteLater);
    if (m_thread->isFinished())
        m_thread->deleteLater();
}

void KioskPublisher::flush() {
    const DeviceListModel& model = *m_core->Model();
    const int rows = model.rowCount();
    ListTurnChanges::Changes changes = m_changes->Take();
    Batch batch;
    batch.whole = changes.whole;
    std::vector<int> wanted = std::move(changes.rows);
    if (batch.whole) {
        for (int row = 0; row < rows; ++row)
            wanted.push_back(row);
    }
    const QPalette palette = WebPalette();
    const WebOrderOf orders = CoreOrders(*m_core);
    if (batch.whole)
        m_sent.clear();
    for (const int row : wanted) {
        if (row >= rows)
            continue;
        const KioskView view = ViewOf(model, row, palette, orders);
        QByteArray object = KioskJsonBytes(view, m_options.showSums);
        // A row told of without a change of its own (the board's colours of every kiosk)
        // costs the server nothing.
        QByteArray& sent = m_sent[view.id];
        if (!batch.whole && sent == object)
            continue;
        sent = object;
        batch.rows.push_back(
            {view.id, std::move(object), ThreadStateName(view.state), view.since, row});
    }
    if (!batch.whole && batch.rows.empty())
        return;
    QMetaObject::invokeMethod(
        m_worker, [worker = m_worker, batch = std::move(batch)] { worker->take(batch); },
        Qt::QueuedConnection);
}

#include "KioskPublisher.moc"
