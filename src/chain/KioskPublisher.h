#pragma once

#include "journal/JournalSource.h"

#include <QByteArray>
#include <QDateTime>
#include <QHash>
#include <QObject>
#include <QString>

#include <atomic>
#include <memory>
#include <vector>

class ConsoleCore;
class KioskPublisherWorker;
class ListTurnChanges;
class QThread;

struct KioskPublisherOptions {
    // How often the console says it is there, without a change of its kiosks.
    int heartbeatMs = 10000;
    // How long the changes of a moment gather before one write takes them all.
    int batchMs = 200;
    // How soon a server that could not be reached is tried again.
    int retryMs = 1000;
    // How long the console's end waits for its last write (offline): it has two seconds
    // for everything.
    int exitWaitMs = 1000;
    // The order's sum in the kiosk object, as the web face's setting says.
    bool showSums = false;
};

// The console's kiosks in the shared database: with [Journal] Driver=QPSQL every console
// keeps its kiosks' live state on the journal's server, so that a chain's office sees
// every venue's kiosks in one table.
//
// chain_kiosks holds a row per kiosk, keyed by console and the record's stable id: the
// kiosk object of /api/kiosks (jsonb), its state and since as columns, and its place in
// the console's list. chain_consoles holds a row per console: online and last_seen,
// written at every heartbeat. The server's clock stamps both (clock_timestamp()), never
// this machine's, so a console whose clock is off never looks gone.
//
// Each write of changed kiosks ends with one NOTIFY on kNotifyChannel, its payload the
// console's name; a heartbeat sends none.
//
// The main thread only makes the objects of the kiosks changed in an event loop's turn
// and hands them over; a worker on a thread of its own, with its own connection, writes
// them. While the server is away the worker keeps the latest object of each kiosk (not
// every change) and writes them when it returns. A list that changed as a whole (a kiosk
// came, went or moved) is written as a whole, so a kiosk deleted here goes there too.
// A server out of reach is said in the system log once, and its return once.
class KioskPublisher : public QObject {
    Q_OBJECT
public:
    static constexpr const char* kNotifyChannel = "orvanta_kiosks";

    KioskPublisher(ConsoleCore* core, JournalSource source, KioskPublisherOptions options = {},
                   QObject* parent = nullptr);
    // Marks the console offline, waiting for that write at most exitWaitMs; a thread
    // held up by the server beyond that ends by itself later.
    ~KioskPublisher() override;

    // One kiosk as handed to the worker.
    struct Row {
        QString id;
        QByteArray object; // the kiosk object, compact JSON
        QString state;
        QDateTime since; // invalid: not heard yet
        int position = 0;
    };
    // The changes of one turn: every kiosk when the list changed as a whole.
    struct Batch {
        bool whole = false;
        std::vector<Row> rows;
    };

private:
    void flush();

    ConsoleCore* m_core;
    KioskPublisherOptions m_options;
    ListTurnChanges* m_changes;
    // Each kiosk's object as last handed over, by id.
    QHash<QString, QByteArray> m_sent;
    std::shared_ptr<std::atomic<bool>> m_stop;
    // Made without a parent: one that outlives the end's wait deletes itself.
    QThread* m_thread;
    KioskPublisherWorker* m_worker; // lives on m_thread, deleted there as it ends
};
