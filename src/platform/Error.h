#pragma once

#include <QString>

#include <exception>

namespace orvanta {

// Every failure of the console is an exception carrying a readable message,
// Russian where an operator sees it, English in the kiosk link's trace.
class Exception : public std::exception {
public:
    explicit Exception(QString message)
        : m_message(std::move(message))
        , m_utf8(m_message.toUtf8()) {}

    const QString& message() const noexcept { return m_message; }
    const char* what() const noexcept override { return m_utf8.constData(); }

private:
    QString m_message;
    QByteArray m_utf8;
};

} // namespace orvanta
