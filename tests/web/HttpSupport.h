#pragma once

#include <QByteArray>

#include <map>
#include <string>

// One HTTP exchange with the server under test, over a connection of its own on
// loopback: the request's bytes as given (so that a test can send what no client
// library would), the answer read by Beast's parser.
struct HttpReply {
    int status = 0;                             // 0: no whole answer came
    std::map<std::string, std::string> headers; // names in lower case
    std::string body;
    std::string header(const std::string& name) const;
};

// "GET target HTTP/1.1", Host and extra header lines ("Name: value\r\n" each).
QByteArray getRequest(const QByteArray& target, const QByteArray& extraHeaders = {});

HttpReply httpExchange(int port, const QByteArray& request, int ms = 15000);
