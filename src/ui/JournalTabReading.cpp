#include "ui/JournalTab.h"

#include "journal/JournalReader.h"
#include "ui/JournalModel.h"
#include "ui/JournalTotalsView.h"

#include <QComboBox>
#include <QLabel>
#include <QThread>

#include <atomic>
#include <memory>

// The tab's reading: every read of the journal goes to one thread of the tab, in order,
// and its answer comes back as a signal, through the event loop.

namespace {

// The row in folder's own file of an order of the shared journal, read through local (a
// reader of that file); 0 when it has none there.
qint64 localRowOf(JournalReader& local, const JournalRecord& record) {
    // The shared row knows its console but not its row in that console's file; the order
    // is found there by its kiosk and the millisecond it opened, which the forwarder
    // copies as they are.
    JournalQuery query;
    query.from = record.opened;
    query.to = record.opened.addMSecs(1);
    query.kiosk = record.kiosk;
    const QList<JournalRecord> rows = local.orders(query, 2);
    return rows.size() == 1 ? rows.constFirst().id : 0;
}

} // namespace

// The period's totals and the first page of its list, read as one request: a journal
// that cannot be read is tried once, not once for each.
struct TJournalTab::PeriodAnswer {
    quint64 generation = 0;
    quint64 ticket = 0; // of the first page in the model
    bool renewed = false;
    JournalQuery query;
    JournalSummary summary;
    QList<JournalRecord> rows;
    QString error;
};

// The worker of the tab's reading thread. The readers are its own (a connection belongs
// to the thread that made it): made on first use there, and gone with the worker, which
// is deleted on that thread as it ends. The tab's end raises stop, so that reads still
// queued behind the one under way are not made.
class JournalTabReader : public QObject {
    Q_OBJECT
public:
    JournalTabReader(const QString& folder, const JournalSource& source)
        : m_folder(folder)
        , m_source(source) {}

    std::atomic<bool> stop{false};

    void readPeriod(TJournalTab::PeriodAnswer asked) {
        if (stop)
            return;
        if (asked.renewed)
            m_reader.reset();
        JournalReader& reader = journal();
        if (!reader.open()) {
            asked.error = reader.lastError();
        } else {
            asked.summary = reader.totals(asked.query.from, asked.query.to);
            if (reader.lastError().isEmpty())
                asked.rows = reader.orders(asked.query, JournalModel::kPageSize);
            asked.error = reader.lastError();
        }
        emit periodRead(asked);
    }

    void readPage(const JournalQuery& page, quint64 ticket) {
        if (stop)
            return;
        JournalReader& reader = journal();
        QList<JournalRecord> rows;
        QString error;
        if (!reader.open()) {
            error = reader.lastError();
        } else {
            rows = reader.orders(page, JournalModel::kPageSize);
            error = reader.lastError();
        }
        emit pageRead(ticket, rows, error);
    }

    void findCopyRow(quint64 asked, const JournalRecord& record) {
        if (stop)
            return;
        if (!m_local)
            m_local = std::make_unique<JournalReader>(m_folder);
        emit copyRowFound(asked, record, localRowOf(*m_local, record));
    }

signals:
    void periodRead(const TJournalTab::PeriodAnswer& answer);
    void pageRead(quint64 ticket, const QList<JournalRecord>& rows, const QString& error);
    void copyRowFound(quint64 asked, const JournalRecord& record, qint64 row);

private:
    // The tab's reader, made on first use; open() tells whether it reads.
    JournalReader& journal() {
        if (!m_reader)
            m_reader = TJournalTab::readerOf(m_folder, m_source);
        return *m_reader;
    }

    const QString m_folder;
    const JournalSource m_source;
    std::unique_ptr<JournalReader> m_reader; // the journal of the tab
    std::unique_ptr<JournalReader> m_local;  // this console's file, beside a shared journal
};

std::unique_ptr<JournalReader> TJournalTab::readerOf(const QString& folder,
                                                     const JournalSource& source) {
    return source.shared() ? std::make_unique<JournalReader>(source)
                           : std::make_unique<JournalReader>(folder);
}

void TJournalTab::readPeriod(bool renew) {
    if (renew) {
        m_renew = false;
        m_connecting = true;
    }
    showEmpty(m_connecting ? QStringLiteral("Соединение с общим журналом заказов…")
                           : QStringLiteral("Чтение журнала заказов…"));
    PeriodAnswer asked;
    asked.generation = ++m_generation;
    asked.query = currentQuery();
    asked.ticket = m_model->setQuery(asked.query, false);
    asked.renewed = renew;
    m_periodAsked = asked.generation;
    read([asked](JournalTabReader& reader) { reader.readPeriod(asked); });
}

void TJournalTab::periodRead(const PeriodAnswer& answer) {
    if (answer.renewed)
        m_connecting = false;
    if (answer.generation != m_periodAsked)
        return;
    m_periodAsked = 0;
    if (!answer.error.isEmpty()) {
        showUnreadable(answer.error);
        return;
    }
    m_readable = true;
    QStringList kiosks;
    for (const JournalTotals& t : answer.summary.kiosks)
        kiosks << t.kiosk;
    fillKiosks(kiosks);
    const JournalQuery& query = answer.query;
    frmJournalTotals->setSummary(
        answer.summary,
        QStringLiteral("%1 — %2").arg(query.from.toString(QStringLiteral("dd.MM.yyyy")),
                                      query.to.addDays(-1).toString(QStringLiteral("dd.MM.yyyy"))));
    pageRead(answer.ticket, answer.rows, QString());
}

void TJournalTab::askPage(const JournalQuery& page, quint64 ticket) {
    read([page, ticket](JournalTabReader& reader) { reader.readPage(page, ticket); });
}

void TJournalTab::pageRead(quint64 ticket, const QList<JournalRecord>& rows, const QString& error) {
    const bool first = m_model->rowCount() == 0;
    if (!m_model->addPage(ticket, rows, !error.isEmpty()))
        return;
    if (!first)
        return;
    if (!error.isEmpty()) {
        showUnreadable(error);
    } else if (rows.isEmpty()) {
        setNote(QStringLiteral("Заказов с такими условиями нет"));
        lblJournalEmpty->show();
    } else {
        lblJournalEmpty->hide();
    }
}

void TJournalTab::read(std::function<void(JournalTabReader&)> task) {
    if (!m_reader) {
        // No parent: a read the journal holds up may keep the thread past the tab's end,
        // and it goes by itself when the read lets it.
        auto* thread = new QThread;
        thread->setObjectName(QStringLiteral("JournalTabReading"));
        m_reader = new JournalTabReader(m_folder, m_source);
        m_reader->moveToThread(thread);
        connect(thread, &QThread::finished, m_reader, &QObject::deleteLater);
        connect(thread, &QThread::finished, thread, &QObject::deleteLater);
        connect(m_reader, &JournalTabReader::periodRead, this, &TJournalTab::periodRead);
        connect(m_reader, &JournalTabReader::pageRead, this, &TJournalTab::pageRead);
        connect(m_reader, &JournalTabReader::copyRowFound, this,
                [this](quint64 asked, const JournalRecord& record, qint64 row) {
                    if (asked != m_copyAsked)
                        return;
                    m_copyAsked = 0;
                    reprint(record, row);
                });
        m_readThread = thread;
        thread->start();
    }
    QMetaObject::invokeMethod(
        m_reader, [reader = m_reader, task = std::move(task)] { task(*reader); },
        Qt::QueuedConnection);
}

void TJournalTab::endReading() {
    if (!m_reader)
        return;
    // From here on no answer reaches the tab, and no read queued behind the one under way
    // is made.
    disconnect(m_reader, nullptr, this, nullptr);
    m_reader->stop = true;
    m_readThread->quit();
    // A read under way has the driver's connection in hand; the program's end must not
    // pull the database layer away from under it. A server that holds it up gives it up
    // within its timeouts; one that does not (a name that never resolves) is left to the
    // process: the thread and its worker go by themselves if it ever ends.
    if (m_readThread->wait(QDeadlineTimer(kEndWaitMs)))
        delete m_readThread.data();
    m_reader = nullptr;
    m_readThread = nullptr;
}

void TJournalTab::showUnreadable(const QString& reason) {
    // The connection may be what failed: the next Refresh makes a new one.
    m_renew = true;
    showEmpty(unreadableText(reason));
}

QString TJournalTab::unreadableText(const QString& reason) const {
    if (m_source.shared())
        return QStringLiteral("Общий журнал заказов на сервере %1:%2 не читается: %3")
            .arg(m_source.host)
            .arg(m_source.port)
            .arg(reason);
    return QStringLiteral("Журнал заказов не читается: %1").arg(reason);
}

void TJournalTab::lookUpCopyRow(const JournalRecord& record) {
    const quint64 asked = m_copyAsked = ++m_generation;
    read([asked, record](JournalTabReader& reader) { reader.findCopyRow(asked, record); });
}

#include "JournalTabReading.moc"
