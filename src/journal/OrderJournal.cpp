#include "journal/OrderJournal.h"

#include "journal/JournalWriter.h"

#include <QFileInfo>
#include <QTimer>

#include <chrono>
#include <utility>
#include <vector>

namespace {

// One batch is one transaction: a burst of orders costs one sync of the file, not one
// each, and a batch that fails leaves nothing half-written.
constexpr std::size_t kBatch = 256;

QString failureText(const JournalWriter& writer) {
    if (writer.lastDiskFull)
        return QStringLiteral("Журнал заказов не записывается: нет места на диске. "
                              "Заказы принимаются, записи ждут в памяти.");
    return QStringLiteral("Журнал заказов не записывается (%1). "
                          "Заказы принимаются, записи ждут в памяти.")
        .arg(writer.lastDetail);
}

} // namespace

QString OrderJournal::fileName(const QString& folder) {
    QString name = folder;
    if (!name.isEmpty() && !name.endsWith(QLatin1Char('/')))
        name += QLatin1Char('/');
    return name + QStringLiteral("journal.sqlite");
}

// The journal's side on its own thread: takes what the main thread queued, a batch at a
// time, and writes it through its JournalWriter. The queue itself is the journal's (under
// its mutex), so that flush and queued() see it; the calls that reach the worker only say
// that there is something to look at.
class OrderJournalWorker : public QObject {
    Q_OBJECT
public:
    explicit OrderJournalWorker(OrderJournal& journal)
        : m_journal(journal)
        , m_writer(journal.m_connection, journal.m_fileName, journal.m_options.keepDays) {
        m_retry.setSingleShot(true);
        m_retry.setInterval(journal.m_options.retryMs);
        connect(&m_retry, &QTimer::timeout, this, &OrderJournalWorker::write);
    }

    // The first try of the file, at the start: it is opened (and pruned) with nothing
    // queued too, so that a file that cannot be written is told at once.
    void begin() {
        if (!m_tried)
            writeAll(true);
    }
    // Writes what is queued, a batch at a time, until the queue is empty or a write fails.
    void write() {
        // A journal that failed tries again when its time has come, not at every new order.
        if (m_retry.isActive() || m_journal.m_stop)
            return;
        writeAll(!m_tried);
    }
    // The thread's end: one try for what is still queued, without waiting for a retry.
    void end() {
        m_retry.stop();
        if (!m_tried && !step(true, false))
            return;
        while (step(false, true)) {
        }
    }

signals:
    // A failure or a file put aside, in the words of the status bar; the journal hands it
    // to its failure handler on the thread that made it.
    void reported(const QString& text);

private:
    void writeAll(bool first) {
        bool more = step(first, false);
        while (more && !m_journal.m_stop)
            more = step(false, false);
        if (!m_journal.healthy())
            m_retry.start();
    }

    // One batch of what is queued. True when it was written and more may wait.
    bool step(bool first, bool stopping) {
        OrderJournal& j = m_journal;
        bool newFile = false;
        std::vector<OrderJournal::Entry> batch;
        {
            std::lock_guard lock(j.m_mutex);
            newFile = std::exchange(j.m_newFile, false);
            for (std::size_t i = 0; i < j.m_queue.size() && i < kBatch; ++i)
                batch.push_back(j.m_queue[i]);
        }
        // Nothing asked: the file was tried already; a stop tries only what is queued.
        if (!first && batch.empty() && (stopping || (!newFile && j.healthy())))
            return false;
        if (newFile)
            m_writer.beginNewFile();
        const bool ok = m_writer.ensureOpen() && (batch.empty() || m_writer.write(batch));
        m_tried = true;
        if (!m_writer.aside.isEmpty()) {
            emit reported(QStringLiteral("Файл журнала заказов был повреждён и отложен как %1; "
                                         "начат новый журнал.")
                              .arg(QFileInfo(m_writer.aside).fileName()));
            m_writer.aside.clear();
        }
        std::function<void()> written;
        {
            std::lock_guard lock(j.m_mutex);
            if (ok) {
                j.m_queue.erase(j.m_queue.begin(),
                                j.m_queue.begin() + std::ptrdiff_t(batch.size()));
                j.m_done += batch.size();
                if (!batch.empty())
                    written = j.m_writtenHandler;
            }
            j.m_healthy = ok;
            j.m_tried = true;
        }
        j.m_written.notify_all();
        if (written)
            written();
        if (ok) {
            m_reported = false;
        } else if (!m_reported) {
            emit reported(failureText(m_writer));
            m_reported = true;
        }
        return ok && !batch.empty();
    }

    OrderJournal& m_journal;
    JournalWriter m_writer;  // its connection is made, used and closed on this thread
    QTimer m_retry{this};    // a child, so it moves to the thread with the worker
    bool m_tried = false;    // the file was tried once
    bool m_reported = false; // this failure was told
};

OrderJournal::OrderJournal(const QString& folder, JournalOptions options, FailureHandler onFailure)
    : m_fileName(fileName(folder))
    , m_options(std::move(options))
    , m_connection(
          QStringLiteral("orvanta-journal-%1").arg(reinterpret_cast<quintptr>(this), 0, 16)) {
    m_thread.setObjectName(QStringLiteral("OrderJournal"));
    m_worker = new OrderJournalWorker(*this);
    m_worker->moveToThread(&m_thread);
    // The last try for what is queued runs on the thread as it ends (after its event
    // loop, so that no call still queued is needed for it), then the worker goes there.
    QObject::connect(&m_thread, &QThread::finished, m_worker, &OrderJournalWorker::end,
                     Qt::DirectConnection);
    QObject::connect(&m_thread, &QThread::finished, m_worker, &QObject::deleteLater);
    // Received by the thread object, which lives on this thread and goes with the journal:
    // a report still on its way when the journal ends is dropped with it.
    if (onFailure)
        QObject::connect(m_worker, &OrderJournalWorker::reported, &m_thread,
                         [handler = std::move(onFailure)](const QString& text) { handler(text); });
    m_thread.start();
    QMetaObject::invokeMethod(m_worker, &OrderJournalWorker::begin, Qt::QueuedConnection);
}

OrderJournal::~OrderJournal() {
    m_stop = true;
    m_thread.quit();
    // Not bounded: what is queued is the operators' orders, and its one last try is bounded
    // by the file's busy timeout.
    m_thread.wait();
}

void OrderJournal::setWrittenHandler(std::function<void()> handler) {
    std::lock_guard lock(m_mutex);
    m_writtenHandler = std::move(handler);
}

void OrderJournal::enqueue(Entry entry) {
    bool wake = false;
    {
        std::lock_guard lock(m_mutex);
        // The worker sleeps only on an empty queue: a queue that had entries already woke
        // it. Waking a thread is a system call, and on a virtual machine one that costs
        // the operator's thread a good part of a millisecond now and then.
        wake = m_queue.empty();
        m_queue.push_back(std::move(entry));
        ++m_enqueued;
    }
    if (wake)
        wakeWorker();
}

void OrderJournal::wakeWorker() {
    QMetaObject::invokeMethod(m_worker, &OrderJournalWorker::write, Qt::QueuedConnection);
}

OrderJournal::Handle OrderJournal::orderOpened(const JournalRecord& record) {
    Handle handle = 0;
    {
        std::lock_guard lock(m_mutex);
        handle = m_nextHandle++;
    }
    enqueue(OpenedEntry{handle, record});
    return handle;
}

void OrderJournal::orderDecided(Handle handle, JournalDecision decision, const QDateTime& decided,
                                double waitSeconds) {
    enqueue(DecidedEntry{handle, decision, decided, waitSeconds});
}

void OrderJournal::orderPrinted(Handle handle, const JournalPrint& print) {
    enqueue(PrintedEntry{handle, print});
}

void OrderJournal::reprinted(qint64 rowId, const JournalPrint& print) {
    enqueue(ReprintedEntry{rowId, print});
}

void OrderJournal::kioskEvent(const JournalEvent& event) {
    enqueue(event);
}

void OrderJournal::prune() {
    enqueue(PruneEntry{});
}

void OrderJournal::beginNewFile() {
    {
        std::lock_guard lock(m_mutex);
        m_newFile = true;
    }
    wakeWorker();
}

bool OrderJournal::flush(int ms) {
    std::unique_lock lock(m_mutex);
    const std::uint64_t target = m_enqueued;
    return m_written.wait_for(lock, std::chrono::milliseconds(ms),
                              [&] { return m_tried && m_done >= target && m_healthy; });
}

bool OrderJournal::healthy() const {
    std::lock_guard lock(m_mutex);
    return m_healthy;
}

std::size_t OrderJournal::queued() const {
    std::lock_guard lock(m_mutex);
    return m_queue.size();
}

#include "OrderJournal.moc"
