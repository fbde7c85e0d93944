#include "printing/ReceiptSpooler.h"

#include "platform/Error.h"

#include <QCoreApplication>
#include <QDeadlineTimer>

#include <deque>
#include <mutex>

// Sends the jobs on the spooler's thread; what it finds goes back as signals, which Qt
// delivers on the main thread.
class ReceiptSpooler::Worker : public QObject {
    Q_OBJECT
public:
    // One receipt: everything it needs travels with it, nothing of the spooler's state
    // is touched here.
    void send(int job, const QString& printer, const ReceiptSpooler::Send& send,
              const std::shared_ptr<std::atomic<bool>>& cancel);

    // Any thread: puts a pulse ahead of the receipts whose queued calls wait. Its own
    // queued call (sendUrgent) runs it when no receipt comes before.
    void addUrgent(int job, const DrawerOutcome& start, const ReceiptSpooler::SendPulse& send);
    // Sends every pulse added so far, oldest first.
    void sendUrgent();

signals:
    void progressed(int job, qint64 sent, qint64 total);
    void done(int job, const ReceiptOutcome& outcome);
    void drawerDone(int job, const DrawerOutcome& outcome);

private:
    struct Urgent {
        int job = 0;
        DrawerOutcome outcome;
        ReceiptSpooler::SendPulse send;
    };
    // The main thread adds while this thread takes: the thread's queued calls keep their
    // order, so what jumps them waits here.
    std::mutex m_urgentMutex;
    std::deque<Urgent> m_urgent;
};

namespace {

// Hands the worker's progress to the main thread, no more often than the shown figure
// can change: a receipt of a few kilobytes in 256-byte pieces would otherwise flood the
// event queue for nothing.
class SignalledProgress : public ReceiptProgress {
public:
    SignalledProgress(std::function<void(qint64, qint64)> emitProgress,
                      const std::atomic<bool>& cancel)
        : m_emit(std::move(emitProgress))
        , m_cancel(cancel) {}

    void report(qint64 sent, qint64 total) override {
        const int permille = total > 0 ? static_cast<int>(sent * 1000 / total) : 1000;
        if (permille == m_lastPermille)
            return;
        m_lastPermille = permille;
        m_emit(sent, total);
    }
    const std::atomic<bool>& cancelRequested() const override { return m_cancel; }

private:
    std::function<void(qint64, qint64)> m_emit;
    const std::atomic<bool>& m_cancel;
    int m_lastPermille = -1;
};

} // namespace

void ReceiptSpooler::Worker::addUrgent(int job, const DrawerOutcome& start,
                                       const ReceiptSpooler::SendPulse& send) {
    const std::lock_guard lock(m_urgentMutex);
    m_urgent.push_back({job, start, send});
}

void ReceiptSpooler::Worker::sendUrgent() {
    for (;;) {
        Urgent next;
        {
            const std::lock_guard lock(m_urgentMutex);
            if (m_urgent.empty())
                return;
            next = std::move(m_urgent.front());
            m_urgent.pop_front();
        }
        try {
            next.send();
            next.outcome.ok = true;
        } catch (const orvanta::Exception& e) {
            next.outcome.error = e.message();
        } catch (const std::exception& e) {
            next.outcome.error = QString::fromLocal8Bit(e.what());
        } catch (...) {
            next.outcome.error = QStringLiteral("Неизвестная ошибка печати");
        }
        emit drawerDone(next.job, next.outcome);
    }
}

void ReceiptSpooler::Worker::send(int job, const QString& printer, const ReceiptSpooler::Send& send,
                                  const std::shared_ptr<std::atomic<bool>>& cancel) {
    // A pulse asked for while the receipt before this one printed goes first.
    sendUrgent();
    ReceiptOutcome outcome;
    outcome.printer = printer;
    if (cancel->load()) {
        // Never started: nothing reached the printer, so there is nothing to cut.
        outcome.cancelled = true;
    } else {
        SignalledProgress progress(
            [this, job](qint64 sent, qint64 total) { emit progressed(job, sent, total); }, *cancel);
        try {
            const ReceiptDelivery delivery = send(progress);
            outcome.ok = !delivery.cancelled;
            outcome.cancelled = delivery.cancelled;
            outcome.warnings = delivery.warnings;
            outcome.status = delivery.status;
            outcome.statusAsked = delivery.statusAsked;
            outcome.statusAnswered = delivery.statusAnswered;
            outcome.statusFine = delivery.statusFine;
        } catch (const orvanta::Exception& e) {
            outcome.error = e.message();
        } catch (const std::exception& e) {
            outcome.error = QString::fromLocal8Bit(e.what());
        } catch (...) {
            outcome.error = QStringLiteral("Неизвестная ошибка печати");
        }
    }
    emit done(job, outcome);
}

namespace {

QPointer<ReceiptSpooler> theSpooler;

} // namespace

ReceiptSpooler& ReceiptSpooler::instance() {
    // A child of the application object, and gone, with what it was given sent, at the
    // start of the application's end: after it Qt delivers no event in any thread, and the
    // worker would never get to the queued receipts.
    if (!theSpooler) {
        theSpooler = new ReceiptSpooler(QCoreApplication::instance());
        qAddPostRoutine([] { delete theSpooler.data(); });
    }
    return *theSpooler;
}

ReceiptSpooler::ReceiptSpooler(QObject* parent)
    : QObject(parent)
    , m_worker(new Worker) {
    qRegisterMetaType<ReceiptOutcome>();
    qRegisterMetaType<DrawerOutcome>();
    m_thread.setObjectName(QStringLiteral("ReceiptSpooler"));
    m_worker->moveToThread(&m_thread);
    connect(&m_thread, &QThread::finished, m_worker, &QObject::deleteLater);
    // Across threads: queued, so both arrive here on the main thread.
    connect(m_worker, &Worker::progressed, this, &ReceiptSpooler::progress);
    connect(m_worker, &Worker::done, this, &ReceiptSpooler::jobDone);
    connect(m_worker, &Worker::drawerDone, this, &ReceiptSpooler::drawerDone);
    m_thread.start();
}

ReceiptSpooler::~ReceiptSpooler() {
    if (QCoreApplication::instance()) {
        // The stop is queued behind the jobs, so everything asked for is sent first; each
        // send ends once its printer takes no byte for the idle time. A stop of the thread
        // straight away would drop the queued receipts.
        QMetaObject::invokeMethod(
            m_worker, [] { QThread::currentThread()->quit(); }, Qt::QueuedConnection);
    } else {
        // Past the application's end no queued call is delivered any more: the receipt
        // under way ends, and the loop is stopped from here.
        m_thread.quit();
    }
    m_thread.wait();
    // Its deferred deletion is delivered only while there is an application.
    delete m_worker.data();
}

int ReceiptSpooler::submit(const QString& printer, Send send, QObject* owner) {
    const int job = m_nextId++;
    auto cancel = std::make_shared<std::atomic<bool>>(false);
    m_pending.insert(job, Pending{owner, cancel});
    QMetaObject::invokeMethod(
        m_worker,
        [worker = m_worker.data(), job, printer, send = std::move(send), cancel] {
            worker->send(job, printer, send, cancel);
        },
        Qt::QueuedConnection);
    return job;
}

int ReceiptSpooler::submitDrawer(const QString& printer, const QString& reason, SendPulse send) {
    const int job = m_nextId++;
    m_pending.insert(job, Pending{nullptr, std::make_shared<std::atomic<bool>>(false)});
    DrawerOutcome start;
    start.printer = printer;
    start.reason = reason;
    m_worker->addUrgent(job, start, send);
    QMetaObject::invokeMethod(
        m_worker, [worker = m_worker.data()] { worker->sendUrgent(); }, Qt::QueuedConnection);
    return job;
}

void ReceiptSpooler::cancel(int job) {
    // A queued job finds the flag when its turn comes, a running one while it sends.
    if (const auto it = m_pending.constFind(job); it != m_pending.cend())
        it->cancel->store(true);
}

bool ReceiptSpooler::busy() const {
    return !m_pending.isEmpty();
}

bool ReceiptSpooler::waitForIdle(int ms) {
    const QDeadlineTimer deadline(ms);
    while (busy() && !deadline.hasExpired()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(1);
    }
    return !busy();
}

void ReceiptSpooler::jobDone(int job, ReceiptOutcome outcome) {
    const Pending pending = m_pending.take(job);
    outcome.ownerAlive = !pending.owner.isNull();
    emit finished(job, outcome);
}

void ReceiptSpooler::drawerDone(int job, const DrawerOutcome& outcome) {
    m_pending.remove(job);
    emit drawerFinished(job, outcome);
}

#include "ReceiptSpooler.moc"
