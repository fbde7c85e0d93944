#pragma once

#include <QObject>
#include <QtGlobal>

class ConsoleCore;
class QTimer;
class WebService;

// Keeps the web service's /metrics document current while it serves. A scrape must see
// the figures of the moment (the oldest wait grows every second), yet the main thread
// never waits for a client and must not rebuild the document for nothing: once a second
// it looks whether anything the document shows changed (the kiosk list, a count, the
// whole seconds of the oldest wait, the journal's pending rows) and only then makes and
// hands over a new one. A scrape thus sees figures at most a second old.
//
// Main thread only.
class MetricsPublisher : public QObject {
    Q_OBJECT
public:
    static constexpr int kCheckIntervalMs = 1000;

    MetricsPublisher(ConsoleCore* core, WebService* service, QObject* parent = nullptr);

    // On: keeps the document current from now on; off: stops looking.
    void SetActive(bool active);
    // Makes and publishes the document now.
    void PublishNow();

private:
    void check();

    ConsoleCore* m_core;
    WebService* m_service;
    QTimer* m_check;
    bool m_listChanged = true;
    quint64 m_generation = 0;
    qint64 m_oldestWait = -1; // whole seconds
    qint64 m_pending = -1;
};
