/*
 * Sends the given request bytes over a fresh loopback TCP connection and parses the answer with
 * Beast's response parser into an HttpReply of status, lower-cased header names and body. One
 * deadline bounds both the connect and the whole read. Any failure (no connection, a parse error,
 * a timeout or an incomplete answer) returns the reply with status 0.
 */
#include "HttpSupport.h"

#include <QDeadlineTimer>
#include <QHostAddress>
#include <QTcpSocket>

#include <boost/beast/http.hpp>

#include <algorithm>
#include <cctype>

namespace http = boost::beast::http;

// Because httpExchange stores names in lower case, a mixed-case name finds nothing. A missing
// header and an empty one both return "".
std::string HttpReply::header(const std::string& name) const {
    const auto it = headers.find(name);
    return it == headers.end() ? std::string() : it->second;
}

QByteArray getRequest(const QByteArray& target, const QByteArray& extraHeaders) {
    return "GET " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\n" + extraHeaders + "\r\n";
}

HttpReply httpExchange(int port, const QByteArray& request, int ms) {
    HttpReply reply;
    // Each wait below gets only what remains of this single budget, so a slow connect shortens the
    // read.
    QDeadlineTimer deadline(ms);
    QTcpSocket socket;
    socket.connectToHost(QHostAddress::LocalHost, quint16(port));
    if (!socket.waitForConnected(int(deadline.remainingTime())))
        return reply;
    socket.write(request);
    http::response_parser<http::string_body> parser;
    // Eager parsing lets one put() consume the header and then the body, instead of stopping after
    // the header.
    parser.eager(true);
    // A body over 64 MiB makes put() fail, giving status 0.
    parser.body_limit(64 * 1024 * 1024);
    std::string pending;
    boost::beast::error_code ec;
    while (!parser.is_done() && !deadline.hasExpired()) {
        if (socket.bytesAvailable() == 0 &&
            !socket.waitForReadyRead(int(deadline.remainingTime()))) {
            // A failed wait means either a timeout or a closed socket. While still connected, the
            // loop retries until the deadline expires.
            if (socket.state() != QAbstractSocket::ConnectedState) {
                // Closed without a byte of answer: no reply (the parser takes an end only
                // after something).
                if (parser.got_some())
                    parser.put_eof(ec);
                break;
            }
            continue;
        }
        pending += socket.readAll().toStdString();
        while (!pending.empty() && !parser.is_done()) {
            const std::size_t used =
                parser.put(boost::asio::buffer(pending.data(), pending.size()), ec);
            // put() may take only part of the buffer. The unused tail stays in pending and is
            // joined by the next read.
            pending.erase(0, used);
            // need_more is not a failure. It is cleared so the check after the loop accepts the
            // answer once the parse completes.
            if (ec == http::error::need_more) {
                ec = {};
                break;
            }
            if (ec)
                return reply;
        }
    }
    if (!parser.is_done() || ec)
        return reply;
    const auto& res = parser.get();
    reply.status = int(res.result_int());
    for (const auto& field : res) {
        std::string name(field.name_string().data(), field.name_string().size());
        std::transform(name.begin(), name.end(), name.begin(),
                       [](unsigned char c) { return char(std::tolower(c)); });
        // If a name repeats, the last value wins in the map.
        reply.headers[name] = std::string(field.value().data(), field.value().size());
    }
    reply.body = res.body();
    return reply;
}
