#pragma once

#include <QHash>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QThread>

#include <atomic>
#include <functional>
#include <memory>

// How a receipt that left the console ended.
struct ReceiptOutcome {
    bool ok = false;
    bool cancelled = false;      // stopped by the operator; the paper was fed and cut
    QString printer;             // the printer's name for the operator
    QString error;               // why it failed, for the error box
    QStringList warnings;        // printed, but the operator should know (paper running low, ...)
    QString status;              // the printer's state afterwards in words; empty when unknown
    bool statusAsked = false;    // the printer was asked for its state after the receipt
    bool statusAnswered = false; // ... and answered
    bool statusFine = false;     // ... and can print: the receipt is on paper
    // Whether the window that asked for the receipt still exists; when it does not, someone
    // else has to tell the operator about a failure.
    bool ownerAlive = false;
};

// How an opening of the cash drawer ended: the pulse went out on the printer's connection,
// or it could not (the printer away, its queue closed, ...).
struct DrawerOutcome {
    bool ok = false;
    QString printer; // the printer's name for the operator
    QString error;   // why it failed, naming the printer, for the error box
    QString reason;  // why the drawer was opened, as the caller said it
};

// What the worker reports back from sending one receipt.
struct ReceiptDelivery {
    QStringList warnings;
    QString status;
    bool cancelled = false;
    bool statusAsked = false;
    bool statusAnswered = false;
    bool statusFine = false;
};

// What a sending step may look at while it runs on the worker thread.
class ReceiptProgress {
public:
    virtual ~ReceiptProgress() = default;
    virtual void report(qint64 sent, qint64 total) = 0;
    virtual const std::atomic<bool>& cancelRequested() const = 0;
};

// Sends composed receipts to their printers from a worker thread, one after another in
// the order they were given (each job is a queued call to the worker object, and a
// thread's queued calls run in order, one at a time). The cash drawer's pulse alone goes
// ahead of the receipts that wait (submitDrawer). The receipt is composed on the main thread
// (it takes well under a millisecond); the bytes take as long as the printer needs, and the
// operator's windows, the list and the board stay usable meanwhile. A job does not belong to the
// window that started it: closing that window never stops or corrupts a receipt under way.
class ReceiptSpooler : public QObject {
    Q_OBJECT
public:
    // Runs on the worker: sends one receipt. Throws orvanta::Exception (or any
    // std::exception) with the text for the operator when it fails. Must not touch the
    // process-wide print settings, which the main thread may change meanwhile: everything it
    // needs is captured when it is made.
    using Send = std::function<ReceiptDelivery(ReceiptProgress&)>;
    // Runs on the worker: sends the drawer's pulse. Throws as Send does.
    using SendPulse = std::function<void()>;

    // The console's spooler, made on first use and owned by the application object.
    static ReceiptSpooler& instance();

    explicit ReceiptSpooler(QObject* parent = nullptr);
    // Sends what is still queued and stops the worker: a receipt the operator asked for is
    // never dropped because the console ends. A send ends once its printer has taken no
    // byte for the idle time (EscPosOutput::kIdleTimeoutMs); a slow printer that keeps
    // taking bytes is waited for.
    ~ReceiptSpooler() override;

    // Queues a receipt for printer; owner is the window that asked for it. Returns the
    // job's number (never 0).
    int submit(const QString& printer, Send send, QObject* owner = nullptr);
    // Queues the drawer's pulse ahead of the receipts that wait: it goes out as soon as the
    // receipt printing now is done (at once when none is), so that the drawer opens while
    // the customer is still at the counter. Returns the job's number (never 0); the
    // outcome comes with drawerFinished. Five bytes are not stopped: cancel() ignores it.
    int submitDrawer(const QString& printer, const QString& reason, SendPulse send);
    // Asks the job to stop: one not yet started is dropped, one under way stops sending and
    // cuts the paper. Unknown or finished jobs are ignored.
    void cancel(int job);
    // Whether any job is queued or under way.
    bool busy() const;
    // Pumps events until nothing is left or ms passed; true when idle.
    bool waitForIdle(int ms);

signals:
    // From the main thread, at most a few times per percent.
    void progress(int job, qint64 sent, qint64 total);
    void finished(int job, const ReceiptOutcome& outcome);
    void drawerFinished(int job, const DrawerOutcome& outcome);

private:
    class Worker;
    // What the main thread keeps of a job until its outcome is back.
    struct Pending {
        QPointer<QObject> owner;
        std::shared_ptr<std::atomic<bool>> cancel;
    };
    void jobDone(int job, ReceiptOutcome outcome);
    void drawerDone(int job, const DrawerOutcome& outcome);

    QThread m_thread;
    QPointer<Worker> m_worker;     // lives on m_thread, deleted there when it finishes
    QHash<int, Pending> m_pending; // main thread only
    int m_nextId = 1;
};

Q_DECLARE_METATYPE(ReceiptOutcome)
Q_DECLARE_METATYPE(DrawerOutcome)
