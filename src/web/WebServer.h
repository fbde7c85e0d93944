#pragma once

#include "web/EventLog.h"

#include <chrono>
#include <cstddef>
#include <map>
#include <memory>
#include <string>
#include <vector>

// The HTTP server of the console's web face, on threads of its own. Plain C++ with no Qt:
// WebService (main thread) is its face to the rest of the console.
//
// It serves what it was last given and never calls back into the console, so the main
// thread only ever hands it documents and never waits for a client.

struct WebServerOptions {
    // How long a connection may take to send a whole request (between requests too), or
    // to take an answer, before the server lets go of it.
    std::chrono::milliseconds idleTimeout{30000};
    // The request line and headers together; a longer request gets 431.
    std::size_t headerLimit = 8 * 1024;
    // Where the event stream is served (Server-Sent Events), when there is one.
    std::string eventsPath = "/api/events";
    // How often every stream gets a heartbeat: the page sees that its console is alive,
    // and a stream always has something to write.
    std::chrono::milliseconds heartbeat{2000};
    // The bytes a stream may have waiting for its client; a client that falls further
    // behind is let go of (it comes back and resumes, or begins anew).
    std::size_t streamQueueLimit = 4 * 1024 * 1024;
};

// A document the server answers a GET of its path with.
struct WebDocument {
    std::string contentType;
    std::string body;
};

// The documents by path. A path whose document is null is known but not ready yet: it
// is answered 503 rather than with anything made up.
using WebDocuments = std::map<std::string, std::shared_ptr<const WebDocument>>;

enum class WebStartError { None, PortTaken, AddressUnavailable, BadAddress, NoPermission, Other };

class WebServer {
public:
    // Listens on address (empty: every address) and port (0: one the system picks) and
    // starts serving documents, and the event stream of events (null: none) at
    // options.eventsPath; nullptr when it cannot listen, with why in error and the
    // system's words in message.
    static std::unique_ptr<WebServer> Start(const std::string& address, unsigned short port,
                                            const std::string& token,
                                            const WebServerOptions& options, WebDocuments documents,
                                            std::shared_ptr<const EventLog> events,
                                            WebStartError* error, std::string* message);
    // Stops serving and lets go of every connection at once, whatever a client is doing.
    ~WebServer();
    WebServer(const WebServer&) = delete;
    WebServer& operator=(const WebServer&) = delete;

    unsigned short Port() const;
    // The document of path from now on; requests under way keep the one they took.
    void Publish(const std::string& path, std::shared_ptr<const WebDocument> document);
    // Sends events, already in the log, to every stream. Returns at once: the server's
    // threads hand them on, each client as fast as it takes them.
    void PublishEvents(std::vector<std::shared_ptr<const WebEvent>> events);
    // The streams open now.
    std::size_t StreamCount() const;

    struct Impl;

private:
    explicit WebServer(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> m;
};
