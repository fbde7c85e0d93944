#pragma once

#include <QByteArray>
#include <QTcpSocket>

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

// One event as a browser's EventSource hands it to the page.
struct StreamEvent {
    std::optional<std::string> id; // none: the event had no id field
    std::string name;              // "message" when it named none
    std::string data;
};

// A client of the event stream over a connection of its own on loopback, reading what
// the server sends as it comes (in the main thread's event loop, which the tests' waits
// run) and splitting it as the HTML standard's event-stream reader does.
class EventStreamClient {
public:
    // Connects to port and sends "GET target" with extra header lines ("Name: v\r\n").
    EventStreamClient(int port, const QByteArray& target, const QByteArray& extraHeaders = {});
    EventStreamClient(const EventStreamClient&) = delete;
    EventStreamClient& operator=(const EventStreamClient&) = delete;

    // Waits until pred holds of the events so far (or the bound passes).
    bool waitFor(const std::function<bool(const std::vector<StreamEvent>&)>& pred, int ms = 10000);
    // Waits until the events so far hold count named name.
    bool waitForCount(const std::string& name, std::size_t count, int ms = 10000);
    // Waits until the server ended the connection.
    bool waitForEnd(int ms = 10000);

    int status() const { return m_status; }            // 0 until the header came
    std::string header(const std::string& name) const; // name in lower case
    std::optional<int> retry() const { return m_retry; }
    const std::vector<StreamEvent>& events() const { return m_events; }
    std::vector<StreamEvent> named(const std::string& name) const;
    // The id the client would send when it comes back: that of the last event with one.
    std::string lastEventId() const { return m_lastId; }
    bool connected() const { return m_socket.state() == QAbstractSocket::ConnectedState; }

private:
    void read();
    void line(const std::string& text);

    QTcpSocket m_socket;
    std::string m_pending;
    bool m_headerDone = false;
    int m_status = 0;
    std::map<std::string, std::string> m_headers;
    std::optional<int> m_retry;
    std::vector<StreamEvent> m_events;
    StreamEvent m_current;
    bool m_hasData = false;
    std::string m_lastId;
};

// A client that asks for the stream and then reads nothing, with a small receive buffer:
// a browser tab frozen in the background, or a client on a link that stalled. A plain
// socket, out of the event loop's reach.
class SilentClient {
public:
    SilentClient(int port, const QByteArray& request);
    ~SilentClient();
    SilentClient(const SilentClient&) = delete;
    SilentClient& operator=(const SilentClient&) = delete;

    bool connected() const { return m_fd >= 0; }
    // Reads all that arrived until the server's end of the connection (a close or a
    // reset) or until ms pass; true when the connection ended.
    bool readToEnd(int ms);
    const std::string& received() const { return m_received; }

private:
    int m_fd = -1;
    std::string m_received;
};
