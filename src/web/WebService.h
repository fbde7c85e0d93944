#pragma once

#include "web/EventLog.h"
#include "web/WebServer.h"

#include <QByteArray>
#include <QObject>
#include <QString>

#include <chrono>
#include <cstddef>
#include <memory>
#include <string>
#include <vector>

// The console's web server as the main thread sees it: started and stopped by the
// console, handed each new /api/kiosks document and the changes for the event stream
// /api/events. The server itself runs on threads of
// its own (web/WebServer); nothing here waits for a client.
//
// Main thread only.
class WebService : public QObject {
    Q_OBJECT
public:
    explicit WebService(QObject* parent = nullptr);
    ~WebService() override;

    // Serves on address (empty: every address of this machine) and port (0: one the
    // system picks, see Port) to requests that carry token. A service already serving is
    // stopped first, so a changed setting applies at once. False when it cannot listen,
    // with the operator's words in ErrorText ("порт 8787 занят").
    bool Start(const QString& address, int port, const QString& token);
    // Lets go of every connection at once; never waits for a client.
    void Stop();
    bool Serving() const;
    QString ErrorText() const { return m_error; }
    // The port it listens on; 0 while it does not.
    int Port() const;

    // The latest /api/kiosks document; the server answers with it from now on. Kept for
    // the next Start as well. It is also what new streams begin with (the first one, before
    // any event, is sent as the first snapshot).
    void Publish(const QByteArray& kiosksJson);

    // The event stream. Its events are numbered "<run>.<seq>"; the recent ones are kept,
    // across a restart of the server too, for clients that come back.
    //
    // The tag of this service's run: made at random, so that an id of another run is
    // never taken for one of this.
    const std::string& EventRun() const { return m_events->Run(); }
    // One "kiosk" event per kiosk object (KioskJson), in this order, to every stream.
    void PublishKioskEvents(const std::vector<QByteArray>& kiosks);
    // The /api/kiosks document, sent to every stream as a "snapshot" event as well: the
    // list itself changed (a kiosk came, went or moved).
    void PublishSnapshot(const QByteArray& kiosksJson);
    // Whether the stream's recent events outgrew their bounds for want of a newer
    // document (Publish or PublishSnapshot).
    bool SnapshotWanted() const { return m_events->SnapshotWanted(); }
    // The streams open now.
    std::size_t StreamCount() const;
    // The document of path (such as "/metrics") with its content type, served from now
    // on and kept for the next Start, like the kiosk list.
    void PublishDocument(const std::string& path, const std::string& contentType,
                         const QByteArray& body);

    // How long a connection may stay silent, or leave an answer untaken, before the
    // server closes it; for a Start to come.
    void SetIdleTimeout(std::chrono::milliseconds timeout) { m_idleTimeout = timeout; }

private:
    void send(std::vector<std::shared_ptr<const WebEvent>> events);

    std::shared_ptr<EventLog> m_events;
    std::unique_ptr<WebServer> m_server;
    // Every document served, /api/kiosks (null until the first Publish) among them.
    WebDocuments m_documents;
    std::chrono::milliseconds m_idleTimeout{30000};
    QString m_error;
};
