#include "web/WebService.h"

#include "web/WebServer.h"

namespace {
const std::string kKiosksPath = "/api/kiosks";
}

WebService::WebService(QObject* parent)
    : QObject(parent) {
    m_documents[kKiosksPath] = nullptr;
}

WebService::~WebService() {
    Stop();
}

bool WebService::Start(const QString& address, int port, const QString& token) {
    Stop();
    m_error.clear();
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
    m_server = WebServer::Start(address.trimmed().toStdString(), static_cast<unsigned short>(port),
                                token.toStdString(), options, m_documents, &error, &message);
    if (m_server)
        return true;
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
}

void WebService::PublishDocument(const std::string& path, const std::string& contentType,
                                 const QByteArray& body) {
    auto document = std::make_shared<const WebDocument>(
        WebDocument{contentType, std::string(body.constData(), std::size_t(body.size()))});
    m_documents[path] = document;
    if (m_server)
        m_server->Publish(path, std::move(document));
}
