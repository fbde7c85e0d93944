#include "web/WebServer.h"

#include "web/WebRequest.h"

#include <boost/asio/dispatch.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ip/v6_only.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>

#include <sys/resource.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <ctime>
#include <deque>
#include <mutex>
#include <optional>
#include <sstream>
#include <thread>
#include <vector>

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = asio::ip::tcp;

namespace {

// Two threads run the server's event loop: one would do, the second keeps a slow
// handler (a large document's copy) from holding up every other connection.
constexpr int kThreads = 2;
// How long a connection the server ends may still send what it had begun.
constexpr std::chrono::milliseconds kLinger{2000};

using Response = http::response<http::string_body>;
using Events = std::vector<std::shared_ptr<const WebEvent>>;

class EventStream;

// What every connection reads, shared by the server's threads.
struct Shared {
    std::string token;
    WebServerOptions options;
    std::shared_ptr<const EventLog> events; // null: no event stream
    std::atomic<std::size_t> streamCount{0};
    std::atomic<std::size_t> connections{0};

    void AddStream(const std::shared_ptr<EventStream>& stream) {
        std::lock_guard lock(streamsMutex);
        streams.push_back(stream);
    }
    // The streams still open; those gone are forgotten on the way.
    std::vector<std::shared_ptr<EventStream>> Streams() {
        std::vector<std::shared_ptr<EventStream>> open;
        std::lock_guard lock(streamsMutex);
        open.reserve(streams.size());
        std::erase_if(streams, [&](const std::weak_ptr<EventStream>& weak) {
            auto stream = weak.lock();
            if (!stream)
                return true;
            open.push_back(std::move(stream));
            return false;
        });
        return open;
    }

    // Whether path is served at all, and its document (null: not ready yet).
    bool Find(const std::string& path, std::shared_ptr<const WebDocument>& document) {
        std::lock_guard lock(mutex);
        const auto it = documents.find(path);
        if (it == documents.end())
            return false;
        document = it->second;
        return true;
    }
    void Set(const std::string& path, std::shared_ptr<const WebDocument> document) {
        std::lock_guard lock(mutex);
        documents[path] = std::move(document);
    }
    void SetAll(WebDocuments all) {
        std::lock_guard lock(mutex);
        documents = std::move(all);
    }

private:
    std::mutex mutex;
    WebDocuments documents;
    std::mutex streamsMutex;
    std::vector<std::weak_ptr<EventStream>> streams;
};

// Beast's string view (Boost's own in this version) as the standard one.
std::string_view view(beast::string_view text) {
    return {text.data(), text.size()};
}

// What every answer says: nothing of it is kept on the way, its type is the one given,
// and the page's address (its key in the query) goes to no other site as a referrer.
template <class Fields> void setCommonFields(Fields& fields) {
    fields.set(http::field::cache_control, "no-store");
    fields.set("Referrer-Policy", "no-referrer");
    fields.set("X-Content-Type-Options", "nosniff");
}

Response plainResponse(http::status status, unsigned version, bool keepAlive) {
    Response res{status, version};
    res.keep_alive(keepAlive);
    setCommonFields(res);
    res.content_length(0);
    return res;
}

// A connection counted from its accept until its socket is gone, whichever object holds
// it then (the session, or the event stream it became).
using ConnectionSlot = std::shared_ptr<void>;

ConnectionSlot takeConnectionSlot(const std::shared_ptr<Shared>& shared) {
    ++shared->connections;
    return ConnectionSlot(shared.get(), [shared](void*) { --shared->connections; });
}

// The connections the server may hold now: its own limit, within half the descriptors
// the process may open.
std::size_t connectionLimit(const WebServerOptions& options) {
    rlimit limit{};
    if (::getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY)
        return std::min<std::size_t>(options.maxConnections, std::size_t(limit.rlim_cur / 2));
    return options.maxConnections;
}

// "2026-12-13T14:05:09+03:00", the local time now.
std::string isoTimeNow() {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    char text[40];
    const std::size_t size = std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S%z", &local);
    std::string iso(text, size);
    if (iso.size() >= 5) // "+0300" as "+03:00"
        iso.insert(iso.size() - 2, 1, ':');
    return iso;
}

// One event stream: a client that asked for the events, from the answer's header on.
// What it is sent waits in a queue of its own, bounded: the server never waits for the
// client, and a client that does not take its events is let go of. The client sends
// nothing more; the stream only watches for it to go.
class EventStream : public std::enable_shared_from_this<EventStream> {
public:
    EventStream(beast::tcp_stream stream, std::shared_ptr<Shared> shared, ConnectionSlot slot)
        : m_executor(stream.get_executor())
        , m_stream(std::move(stream))
        , m_shared(std::move(shared))
        , m_slot(std::move(slot)) {
        ++m_shared->streamCount;
    }
    ~EventStream() { --m_shared->streamCount; }

    // On the connection's strand, which every call of the stream keeps to.
    const asio::any_io_executor& Executor() const { return m_executor; }

    // The answer's header, retry, then what the client begins with: the events it missed
    // when it comes back (last), else the kiosk list and the events after it.
    void Start(unsigned version, const std::optional<EventId>& last) {
        // Known to the broadcasts before the log is read, so that no event falls between
        // the two; one that comes both ways is sent once (its number says so).
        m_shared->AddStream(shared_from_this());
        http::response<http::empty_body> res{http::status::ok, version};
        res.set(http::field::content_type, "text/event-stream");
        setCommonFields(res);
        // A proxy in front (nginx) passes each event on at once instead of collecting them.
        res.set("X-Accel-Buffering", "no");
        // No length: the body is the stream, and ends when the connection does.
        std::ostringstream head;
        head << res.base();
        // Browsers reconnect after three seconds by default; a second is enough here.
        head << "retry: 1000\n\n";
        push(std::make_shared<const WebEvent>(WebEvent{0, false, head.str()}));
        if (const auto first = m_shared->events->Resume(last)) {
            m_synced = true;
            deliver(*first);
        }
        watch();
        write();
    }

    void Deliver(const Events& events) {
        if (m_closed)
            return;
        deliver(events);
        if (m_queued > m_shared->options.streamQueueLimit)
            return close(true);
        write();
    }

private:
    void deliver(const Events& events) {
        for (const auto& event : events) {
            // A client that came before there was a list to begin with begins with the
            // first one sent.
            if (!m_synced && !event->snapshot)
                continue;
            m_synced = true;
            if (event->seq != 0) {
                if (event->seq <= m_lastSeq)
                    continue; // sent already, as the log or another broadcast had it
                m_lastSeq = event->seq;
            }
            push(event);
        }
    }

    void push(std::shared_ptr<const WebEvent> event) {
        m_queued += event->wire.size();
        m_queue.push_back(std::move(event));
    }

    // Everything waiting goes out in one write, as the socket takes it.
    void write() {
        if (m_writing || m_closed || m_queue.empty())
            return;
        m_writing = true;
        m_sending.assign(std::make_move_iterator(m_queue.begin()),
                         std::make_move_iterator(m_queue.end()));
        m_queue.clear();
        m_buffers.clear();
        for (const auto& event : m_sending)
            m_buffers.emplace_back(event->wire.data(), event->wire.size());
        // A client that takes nothing for so long is let go of, like an idle one.
        m_stream.expires_after(m_shared->options.idleTimeout);
        asio::async_write(
            m_stream, m_buffers,
            [self = shared_from_this()](beast::error_code ec, std::size_t) { self->onWrite(ec); });
    }

    void onWrite(beast::error_code ec) {
        m_writing = false;
        for (const auto& event : m_sending)
            m_queued -= event->wire.size();
        m_sending.clear();
        if (ec)
            return close(false);
        write();
    }

    // Anything the client sends is dropped; its end (or an error) ends the stream.
    void watch() {
        m_stream.socket().async_read_some(
            asio::buffer(m_discard),
            [self = shared_from_this()](beast::error_code ec, std::size_t) {
                if (ec)
                    return self->close(false);
                self->watch();
            });
    }

    // abort: a client let go of for falling behind; what it has not taken is dropped at
    // once (a reset) rather than left in the system's buffers for it.
    void close(bool abort) {
        if (m_closed)
            return;
        m_closed = true;
        m_queue.clear();
        beast::error_code ec;
        if (abort)
            m_stream.socket().set_option(asio::socket_base::linger(true, 0), ec);
        else
            m_stream.socket().shutdown(tcp::socket::shutdown_both, ec);
        // Ends the write and the watch under way; the stream goes with their handlers.
        m_stream.close();
    }

    const asio::any_io_executor m_executor;
    beast::tcp_stream m_stream;
    std::shared_ptr<Shared> m_shared;
    ConnectionSlot m_slot;
    std::deque<std::shared_ptr<const WebEvent>> m_queue;
    Events m_sending;
    std::vector<asio::const_buffer> m_buffers;
    std::size_t m_queued = 0; // bytes waiting and being written
    std::uint64_t m_lastSeq = 0;
    bool m_synced = false;
    bool m_writing = false;
    bool m_closed = false;
    std::array<char, 512> m_discard{};
};

// Events to every open stream, each on its own strand.
void broadcast(Shared& shared, const std::shared_ptr<const Events>& events) {
    for (auto& stream : shared.Streams()) {
        const asio::any_io_executor executor = stream->Executor();
        asio::post(executor, [stream = std::move(stream), events] { stream->Deliver(*events); });
    }
}

// The heartbeat of every stream, made once and sent to all.
class Heartbeat : public std::enable_shared_from_this<Heartbeat> {
public:
    Heartbeat(asio::strand<asio::io_context::executor_type> hub, std::shared_ptr<Shared> shared)
        : m_timer(hub)
        , m_shared(std::move(shared)) {}

    void Run() {
        m_timer.expires_after(m_shared->options.heartbeat);
        m_timer.async_wait([self = shared_from_this()](beast::error_code ec) {
            if (ec)
                return;
            auto beat = std::make_shared<const WebEvent>(WebEvent{
                0, false, EventWire({}, "heartbeat", R"({"time":")" + isoTimeNow() + "\"}")});
            broadcast(*self->m_shared, std::make_shared<const Events>(Events{std::move(beat)}));
            self->Run();
        });
    }

private:
    asio::steady_timer m_timer;
    std::shared_ptr<Shared> m_shared;
};

// One client connection: requests read one after another on the connection's strand,
// each within the idle time, each answered before the next is read.
class Session : public std::enable_shared_from_this<Session> {
public:
    Session(tcp::socket socket, std::shared_ptr<Shared> shared, ConnectionSlot slot)
        : m_stream(std::move(socket))
        , m_shared(std::move(shared))
        , m_slot(std::move(slot)) {}

    void Run() {
        asio::dispatch(m_stream.get_executor(),
                       beast::bind_front_handler(&Session::readRequest, shared_from_this()));
    }

private:
    void readRequest() {
        m_parser.emplace();
        m_parser->header_limit(static_cast<std::uint32_t>(m_shared->options.headerLimit));
        // GET carries no body: a request that announces one is refused before it is read.
        m_parser->body_limit(0);
        m_stream.expires_after(m_shared->options.idleTimeout);
        http::async_read(m_stream, m_buffer, *m_parser,
                         beast::bind_front_handler(&Session::onRead, shared_from_this()));
    }

    void onRead(beast::error_code ec, std::size_t /*bytes*/) {
        if (ec == http::error::header_limit)
            return send(plainResponse(http::status::request_header_fields_too_large, 11, false));
        if (ec == http::error::body_limit || ec == http::error::unexpected_body)
            return send(plainResponse(http::status::payload_too_large, 11, false));
        if (ec && ec.category() == http::make_error_code(http::error::end_of_stream).category() &&
            ec != http::error::end_of_stream && ec != http::error::partial_message)
            return send(plainResponse(http::status::bad_request, 11, false));
        if (ec)
            return close(); // the client went, or kept us waiting too long
        answer(m_parser->get());
    }

    void answer(const http::request<http::empty_body>& req) {
        const auto auth = ReadRequest(view(req.target()), view(req[http::field::authorization]),
                                      view(req["Last-Event-ID"]));
        const bool keepAlive = req.keep_alive();
        if (!auth.token || !SameToken(*auth.token, m_shared->token)) {
            Response res = plainResponse(http::status::unauthorized, req.version(), keepAlive);
            res.set(http::field::www_authenticate, "Bearer");
            return send(std::move(res));
        }
        if (req.method() != http::verb::get) {
            Response res =
                plainResponse(http::status::method_not_allowed, req.version(), keepAlive);
            res.set(http::field::allow, "GET");
            return send(std::move(res));
        }
        if (!auth.target.valid)
            return send(plainResponse(http::status::bad_request, req.version(), false));
        if (m_shared->events && auth.target.path == m_shared->options.eventsPath) {
            // The connection is the stream's from now on.
            std::make_shared<EventStream>(std::move(m_stream), m_shared, std::move(m_slot))
                ->Start(req.version(), auth.lastEventId);
            return;
        }
        std::shared_ptr<const WebDocument> document;
        if (!m_shared->Find(auth.target.path, document))
            return send(plainResponse(http::status::not_found, req.version(), keepAlive));
        if (!document) {
            // Asked before the console handed the document over: nothing made up.
            Response res =
                plainResponse(http::status::service_unavailable, req.version(), keepAlive);
            res.set(http::field::retry_after, "1");
            return send(std::move(res));
        }
        Response res{http::status::ok, req.version()};
        res.keep_alive(keepAlive);
        res.set(http::field::content_type, document->contentType);
        setCommonFields(res);
        res.body() = document->body;
        res.prepare_payload();
        send(std::move(res));
    }

    void send(Response&& response) {
        auto res = std::make_shared<Response>(std::move(response));
        // A client that takes no byte of the answer is let go of like an idle one.
        m_stream.expires_after(m_shared->options.idleTimeout);
        http::async_write(m_stream, *res,
                          [self = shared_from_this(), res](beast::error_code ec, std::size_t) {
                              if (ec)
                                  return self->close();
                              if (res->need_eof())
                                  return self->lingeringClose();
                              self->readRequest();
                          });
    }

    // The socket closes when the last handler holding the session is gone.
    void close() {
        beast::error_code ec;
        m_stream.socket().shutdown(tcp::socket::shutdown_both, ec);
    }

    // After an answer that ends the connection: the client may still be sending (the
    // rest of an oversized request). Closing with its bytes unread would reset the
    // connection and could take the answer with it, so the rest is read and dropped,
    // for a short while at most, until the client closes too.
    void lingeringClose() {
        beast::error_code ec;
        m_stream.socket().shutdown(tcp::socket::shutdown_send, ec);
        if (ec)
            return;
        m_stream.expires_after(
            std::min<std::chrono::milliseconds>(m_shared->options.idleTimeout, kLinger));
        drain();
    }

    void drain() {
        m_stream.async_read_some(asio::buffer(m_discard),
                                 [self = shared_from_this()](beast::error_code ec, std::size_t) {
                                     if (!ec)
                                         self->drain();
                                 });
    }

    beast::tcp_stream m_stream;
    beast::flat_buffer m_buffer;
    std::optional<http::request_parser<http::empty_body>> m_parser;
    std::shared_ptr<Shared> m_shared;
    ConnectionSlot m_slot;
    std::array<char, 4096> m_discard{};
};

class Listener : public std::enable_shared_from_this<Listener> {
public:
    Listener(asio::io_context& ioc, tcp::acceptor acceptor, std::shared_ptr<Shared> shared)
        : m_ioc(ioc)
        , m_acceptor(std::move(acceptor))
        , m_retry(ioc)
        , m_shared(std::move(shared)) {}

    void Accept() {
        m_acceptor.async_accept(asio::make_strand(m_ioc),
                                beast::bind_front_handler(&Listener::onAccept, shared_from_this()));
    }

private:
    void onAccept(beast::error_code ec, tcp::socket socket) {
        if (ec == asio::error::operation_aborted)
            return;
        if (ec) {
            // Out of descriptors or memory for a moment: try again a little later rather
            // than spin on the same error.
            m_retry.expires_after(std::chrono::milliseconds(100));
            m_retry.async_wait([self = shared_from_this()](beast::error_code waitError) {
                if (!waitError)
                    self->Accept();
            });
            return;
        }
        if (m_shared->connections >= connectionLimit(m_shared->options)) {
            // Full: this one goes at once, and the clients already served stay served.
            beast::error_code closeError;
            socket.close(closeError);
        } else {
            std::make_shared<Session>(std::move(socket), m_shared, takeConnectionSlot(m_shared))
                ->Run();
        }
        Accept();
    }

    asio::io_context& m_ioc;
    tcp::acceptor m_acceptor;
    asio::steady_timer m_retry;
    std::shared_ptr<Shared> m_shared;
};

WebStartError errorKind(const beast::error_code& ec) {
    if (ec == asio::error::address_in_use)
        return WebStartError::PortTaken;
    if (ec == boost::system::errc::address_not_available)
        return WebStartError::AddressUnavailable;
    if (ec == asio::error::access_denied)
        return WebStartError::NoPermission;
    return WebStartError::Other;
}

// Opens, binds and listens; ec says why not.
tcp::acceptor listenOn(asio::io_context& ioc, const tcp::endpoint& endpoint, bool dualStack,
                       beast::error_code& ec) {
    tcp::acceptor acceptor(ioc);
    if (acceptor.open(endpoint.protocol(), ec))
        return acceptor;
    if (dualStack && acceptor.set_option(asio::ip::v6_only(false), ec))
        return acceptor;
    // Lets the console listen again at once after a restart, while connections of the
    // last run linger in TIME_WAIT; a port another program listens on stays taken.
    if (acceptor.set_option(asio::socket_base::reuse_address(true), ec))
        return acceptor;
    if (acceptor.bind(endpoint, ec))
        return acceptor;
    acceptor.listen(asio::socket_base::max_listen_connections, ec);
    return acceptor;
}

} // namespace

// The server runs its own event loop (asio's io_context) on threads of its own, rather
// than the Qt worker pattern of the rest of the console: asio's loop is what holds
// hundreds of idle or slow connections and long-lived streams on two threads, and a
// QThread's event loop would only stand idle beside it. The threads touch nothing of
// the console but the documents handed to Publish.
struct WebServer::Impl {
    asio::io_context ioc{kThreads};
    // Where events are handed on to the streams, one batch after another, in order.
    asio::strand<asio::io_context::executor_type> hub = asio::make_strand(ioc);
    std::shared_ptr<Shared> shared = std::make_shared<Shared>();
    unsigned short port = 0;
    std::vector<std::thread> threads;
};

std::unique_ptr<WebServer> WebServer::Start(const std::string& address, unsigned short port,
                                            const std::string& token,
                                            const WebServerOptions& options, WebDocuments documents,
                                            std::shared_ptr<const EventLog> events,
                                            WebStartError* error, std::string* message) {
    auto fail = [&](WebStartError kind, const std::string& text) {
        if (error)
            *error = kind;
        if (message)
            *message = text;
        return nullptr;
    };
    auto impl = std::make_unique<Impl>();
    impl->shared->token = token;
    impl->shared->options = options;
    impl->shared->SetAll(std::move(documents));
    impl->shared->events = std::move(events);

    beast::error_code ec;
    tcp::acceptor acceptor(impl->ioc);
    if (address.empty()) {
        // Every address, IPv6 and IPv4 alike where the system has IPv6.
        acceptor = listenOn(impl->ioc, tcp::endpoint(asio::ip::address_v6::any(), port), true, ec);
        if (ec == asio::error::address_family_not_supported)
            acceptor =
                listenOn(impl->ioc, tcp::endpoint(asio::ip::address_v4::any(), port), false, ec);
    } else {
        const auto ip = asio::ip::make_address(address, ec);
        if (ec)
            return fail(WebStartError::BadAddress, ec.message());
        acceptor = listenOn(impl->ioc, tcp::endpoint(ip, port), false, ec);
    }
    if (ec)
        return fail(errorKind(ec), ec.message());
    impl->port = acceptor.local_endpoint(ec).port();

    std::make_shared<Listener>(impl->ioc, std::move(acceptor), impl->shared)->Accept();
    if (impl->shared->events)
        std::make_shared<Heartbeat>(impl->hub, impl->shared)->Run();
    for (int i = 0; i < kThreads; ++i)
        impl->threads.emplace_back([ioc = &impl->ioc] { ioc->run(); });
    if (error)
        *error = WebStartError::None;
    return std::unique_ptr<WebServer>(new WebServer(std::move(impl)));
}

WebServer::WebServer(std::unique_ptr<Impl> impl)
    : m(std::move(impl)) {}

WebServer::~WebServer() {
    // The loop stops after the handlers now running (none of them waits for a client);
    // the io_context's end then destroys every connection's pending operation, and with
    // it the connection: its socket closes, whatever its client was doing.
    m->ioc.stop();
    for (std::thread& thread : m->threads)
        thread.join();
}

unsigned short WebServer::Port() const {
    return m->port;
}

void WebServer::Publish(const std::string& path, std::shared_ptr<const WebDocument> document) {
    m->shared->Set(path, std::move(document));
}

void WebServer::PublishEvents(std::vector<std::shared_ptr<const WebEvent>> events) {
    if (!m->shared->events || events.empty())
        return;
    asio::post(m->hub, [shared = m->shared, batch = std::make_shared<const Events>(
                                                std::move(events))] { broadcast(*shared, batch); });
}

std::size_t WebServer::StreamCount() const {
    return m->shared->streamCount;
}
