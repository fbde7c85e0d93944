#pragma once

#include "web/WebServer.h"

#include <QByteArray>
#include <QObject>
#include <QString>

#include <chrono>
#include <memory>
#include <string>

// The console's web server as the main thread sees it: started and stopped by the
// console, handed each new /api/kiosks document. The server itself runs on threads of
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
    // the next Start as well.
    void Publish(const QByteArray& kiosksJson);
    // The document of path (such as "/metrics") with its content type, served from now
    // on and kept for the next Start, like the kiosk list.
    void PublishDocument(const std::string& path, const std::string& contentType,
                         const QByteArray& body);

    // How long a connection may stay silent, or leave an answer untaken, before the
    // server closes it; for a Start to come.
    void SetIdleTimeout(std::chrono::milliseconds timeout) { m_idleTimeout = timeout; }

private:
    std::unique_ptr<WebServer> m_server;
    // Every document served, /api/kiosks (null until the first Publish) among them.
    WebDocuments m_documents;
    std::chrono::milliseconds m_idleTimeout{30000};
    QString m_error;
};
