/*
 * Main-thread side of the console's web server. It keeps every document and the event log itself,
 * so both outlive a stopped server, and it forwards each new document and event to the running
 * WebServer when there is one. Start hands a copy of the kept document map and the shared event
 * log to a fresh server, so a restarted server serves the latest documents at once. Stop just
 * destroys the server. Publish turns a kiosk list into a stream event only when the log's
 * SetSnapshot returns one, while PublishSnapshot always appends a snapshot event.
 */
#include "web/WebService.h"

#include "web/WebServer.h"

#include <QRandomGenerator>

namespace {
// The constructor registers this path with a null document, so a server started before the first
// Publish answers it 503.
const std::string kKiosksPath = "/api/kiosks";

// Eight letters and digits: short in every id, and unlikely to come again in a later run.
std::string newRunTag() {
    // There are 36 symbols here, matching bounded(36), which draws 0 to 35, so every index stays
    // in range and the trailing NUL is never picked.
    static const char kAlphabet[] = "0123456789abcdefghijklmnopqrstuvwxyz";
    std::string tag(8, '0');
    for (char& c : tag)
        c = kAlphabet[QRandomGenerator::system()->bounded(36)];
    return tag;
}

// This is a non-owning view, valid only while the array lives unchanged.
std::string_view view(const QByteArray& bytes) {
    return {bytes.constData(), std::size_t(bytes.size())};
}
} // namespace

WebService::WebService(QObject* parent)
    : QObject(parent)
    , m_events(std::make_shared<EventLog>(newRunTag())) {
    m_documents[kKiosksPath] = nullptr;
}

WebService::~WebService() {
    Stop();
}

bool WebService::Start(const QString& address, int port, const QString& token) {
    // Any running server is dropped first, so a failed Start also leaves the service stopped and
    // Serving false.
    Stop();
    m_error.clear();
    // The check comes before the cast to unsigned short below, which would otherwise wrap
    // silently: 65536 would become 0, which asks the system to pick a port.
    if (port < 0 || port > 65535) {
        m_error = QStringLiteral("неверный номер порта %1").arg(port);
        return false;
    }
    if (token.isEmpty()) {
        // A server that let anyone in would show the venue's kiosks to the whole network.
        m_error = QStringLiteral("не задан ключ доступа");
        return false;
    }
    WebServerOptions options;
    options.idleTimeout = m_idleTimeout;
    WebStartError error = WebStartError::None;
    std::string message;
    // The server gets its own copy of the document map and shares the event log, so events
    // appended while stopped are already in the log for the next server.
    m_server =
        WebServer::Start(address.trimmed().toStdString(), static_cast<unsigned short>(port),
                         token.toStdString(), options, m_documents, m_events, &error, &message);
    if (m_server)
        return true;
    // The system's words, decoded as local 8-bit text, appear only for None and Other; the known
    // causes get a fixed message naming the port or address.
    const QString system = QString::fromLocal8Bit(message.data(), qsizetype(message.size()));
    switch (error) {
    case WebStartError::PortTaken:
        m_error = QStringLiteral("порт %1 занят").arg(port);
        break;
    case WebStartError::AddressUnavailable:
        m_error = QStringLiteral("адрес %1 не принадлежит этому компьютеру").arg(address);
        break;
    case WebStartError::BadAddress:
        m_error = QStringLiteral("«%1» — не IP-адрес").arg(address);
        break;
    case WebStartError::NoPermission:
        m_error = QStringLiteral("нет прав на порт %1").arg(port);
        break;
    case WebStartError::None:
    case WebStartError::Other:
        m_error = QStringLiteral("не удалось открыть порт %1: %2").arg(port).arg(system);
        break;
    }
    return false;
}

void WebService::Stop() {
    m_server.reset();
}

bool WebService::Serving() const {
    return m_server != nullptr;
}

int WebService::Port() const {
    return m_server ? m_server->Port() : 0;
}

void WebService::Publish(const QByteArray& kiosksJson) {
    PublishDocument(kKiosksPath, "application/json; charset=utf-8", kiosksJson);
    // A null result means no stream event, though the document above has still been replaced.
    if (auto first = m_events->SetSnapshot(view(kiosksJson)))
        send({std::move(first)});
}

void WebService::PublishKioskEvents(const std::vector<QByteArray>& kiosks) {
    std::vector<std::shared_ptr<const WebEvent>> events;
    events.reserve(kiosks.size());
    for (const QByteArray& kiosk : kiosks)
        events.push_back(m_events->Append("kiosk", view(kiosk)));
    send(std::move(events));
}

void WebService::PublishSnapshot(const QByteArray& kiosksJson) {
    PublishDocument(kKiosksPath, "application/json; charset=utf-8", kiosksJson);
    // Unlike Publish, this always appends a snapshot event, so every open stream learns that the
    // list itself changed.
    send({m_events->AppendSnapshot(view(kiosksJson))});
}

std::size_t WebService::StreamCount() const {
    return m_server ? m_server->StreamCount() : 0;
}

// With no server running, the events stay only in the log.
void WebService::send(std::vector<std::shared_ptr<const WebEvent>> events) {
    if (m_server)
        m_server->PublishEvents(std::move(events));
}

void WebService::PublishDocument(const std::string& path, const std::string& contentType,
                                 const QByteArray& body) {
    // The body is copied into an immutable shared document, so the server's threads can hold it
    // while the QByteArray changes.
    auto document = std::make_shared<const WebDocument>(
        WebDocument{contentType, std::string(body.constData(), std::size_t(body.size()))});
    m_documents[path] = document;
    if (m_server)
        m_server->Publish(path, std::move(document));
}
