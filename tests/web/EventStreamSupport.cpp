/*
 * Implements two loopback clients for a server-sent event stream. EventStreamClient sends one GET
 * on a QTcpSocket; each readyRead appends the bytes to m_pending, which read() splits first into
 * the status line and header fields, then into body lines that line() assembles into events in
 * m_events. The wait helpers poll a predicate over those events through testutil::waitUntil.
 * SilentClient opens a plain socket with a shrunken receive buffer that nothing drains until
 * readToEnd is called.
 */
#include "EventStreamSupport.h"

#include "TestUtil.h"

#include <QDeadlineTimer>
#include <QHostAddress>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>

#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

EventStreamClient::EventStreamClient(int port, const QByteArray& target,
                                     const QByteArray& extraHeaders) {
    // The handler is connected before the connection starts, so no reply bytes can arrive without
    // read() seeing them.
    QObject::connect(&m_socket, &QTcpSocket::readyRead, [this] { read(); });
    m_socket.connectToHost(QHostAddress::LocalHost, quint16(port));
    m_socket.write("GET " + target +
                   " HTTP/1.1\r\nHost: 127.0.0.1\r\nAccept: text/event-stream\r\n" + extraHeaders +
                   "\r\n");
}

bool EventStreamClient::waitFor(const std::function<bool(const std::vector<StreamEvent>&)>& pred,
                                int ms) {
    // pred is checked against m_events as it stands at each check, so it sees events added by
    // read() in between.
    return testutil::waitUntil([&] { return pred(m_events); }, ms);
}

bool EventStreamClient::waitForCount(const std::string& name, std::size_t count, int ms) {
    return waitFor([&](const auto&) { return named(name).size() >= count; }, ms);
}

bool EventStreamClient::waitForEnd(int ms) {
    return testutil::waitUntil(
        [&] { return m_socket.state() == QAbstractSocket::UnconnectedState; }, ms);
}

std::string EventStreamClient::header(const std::string& name) const {
    const auto it = m_headers.find(name);
    return it == m_headers.end() ? std::string() : it->second;
}

std::vector<StreamEvent> EventStreamClient::named(const std::string& name) const {
    std::vector<StreamEvent> found;
    std::copy_if(m_events.begin(), m_events.end(), std::back_inserter(found),
                 [&](const StreamEvent& event) { return event.name == name; });
    return found;
}

void EventStreamClient::read() {
    m_pending += m_socket.readAll().toStdString();
    // The header may come in pieces; until the blank line ending it shows up, everything stays in
    // m_pending.
    if (!m_headerDone) {
        const auto end = m_pending.find("\r\n\r\n");
        if (end == std::string::npos)
            return;
        const std::string head = m_pending.substr(0, end);
        // Dropping the four terminator bytes leaves only body bytes, which the line loop below
        // then takes.
        m_pending.erase(0, end + 4);
        m_headerDone = true;
        std::size_t pos = head.find("\r\n");
        const std::string statusLine = head.substr(0, pos);
        const auto space = statusLine.find(' ');
        // For "HTTP/1.1 200 OK", atoi starts at "200 OK" and stops at the space, giving 200.
        if (space != std::string::npos)
            m_status = std::atoi(statusLine.c_str() + space + 1);
        // Each field starts two bytes past a CRLF; for the last one next is npos, so substr runs
        // to the end of head and the loop stops. Names are lowercased and a repeated name keeps
        // its last value.
        while (pos != std::string::npos) {
            const std::size_t next = head.find("\r\n", pos + 2);
            const std::string field = head.substr(pos + 2, next - pos - 2);
            const auto colon = field.find(':');
            if (colon != std::string::npos) {
                std::string name = field.substr(0, colon);
                std::transform(name.begin(), name.end(), name.begin(),
                               [](unsigned char c) { return char(std::tolower(c)); });
                std::string value = field.substr(colon + 1);
                value.erase(0, value.find_first_not_of(' '));
                m_headers[name] = value;
            }
            pos = next;
        }
    }
    std::size_t newline;
    // A line without its LF yet stays in m_pending for the next read; a trailing CR is stripped so
    // CRLF lines parse too.
    while ((newline = m_pending.find('\n')) != std::string::npos) {
        std::string text = m_pending.substr(0, newline);
        m_pending.erase(0, newline + 1);
        if (!text.empty() && text.back() == '\r')
            text.pop_back();
        line(text);
    }
}

// One line of the stream, as the standard's "interpret an event stream" says.
void EventStreamClient::line(const std::string& text) {
    if (text.empty()) {
        // A blank line with no data field drops the event but still clears its fields; m_lastId
        // changes only for events that carry an id, so heartbeats leave it.
        if (m_hasData) {
            if (m_current.name.empty())
                m_current.name = "message";
            if (m_current.id)
                m_lastId = *m_current.id;
            m_events.push_back(m_current);
        }
        m_current = {};
        m_hasData = false;
        return;
    }
    if (text.front() == ':')
        return; // a comment
    const auto colon = text.find(':');
    const std::string field = text.substr(0, colon);
    // A line with no colon is a field name with an empty value; only one leading space is removed,
    // so "data:  x" keeps " x".
    std::string value = colon == std::string::npos ? std::string() : text.substr(colon + 1);
    if (!value.empty() && value.front() == ' ')
        value.erase(0, 1);
    if (field == "event") {
        m_current.name = value;
    } else if (field == "data") {
        // Data lines are joined with LF: "data: a", "data: b", "data: " give "a\nb\n".
        if (m_hasData)
            m_current.data += '\n';
        m_current.data += value;
        m_hasData = true;
    } else if (field == "id") {
        m_current.id = value;
    } else if (field == "retry") {
        m_retry = std::atoi(value.c_str());
    }
}

SilentClient::SilentClient(int port, const QByteArray& request) {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0)
        return;
    // A small buffer makes the server's sends back up quickly while nothing reads.
    const int small = 4096;
    ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = htons(quint16(port));
    // MSG_NOSIGNAL keeps a closed peer from raising SIGPIPE; a short send counts as failure and
    // leaves m_fd at -1.
    if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
        ::send(fd, request.constData(), std::size_t(request.size()), MSG_NOSIGNAL) !=
            request.size()) {
        ::close(fd);
        return;
    }
    m_fd = fd;
}

SilentClient::~SilentClient() {
    if (m_fd >= 0)
        ::close(m_fd);
}

bool SilentClient::readToEnd(int ms) {
    if (m_fd < 0)
        return false;
    QDeadlineTimer deadline(ms);
    char buffer[65536];
    while (!deadline.hasExpired()) {
        pollfd p{m_fd, POLLIN, 0};
        // Each poll waits at most 100 ms, so the deadline is rechecked often; EINTR just retries.
        const int ready = ::poll(&p, 1, int(std::min<qint64>(deadline.remainingTime(), 100)));
        if (ready < 0 && errno != EINTR)
            return false;
        if (ready <= 0)
            continue;
        const ssize_t n = ::recv(m_fd, buffer, sizeof buffer, 0);
        // Zero bytes means the server closed; any error but EINTR or EAGAIN, such as a reset, also
        // counts as the end.
        if (n == 0 || (n < 0 && errno != EINTR && errno != EAGAIN))
            return true; // closed, or reset
        if (n > 0)
            m_received.append(buffer, std::size_t(n));
    }
    // The deadline passed with the connection still open.
    return false;
}
