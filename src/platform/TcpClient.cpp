/*
 * Implements the blocking client on a non-blocking socket: Open, WaitForData, Read and Write each
 * check usability first and do all their waiting through waitFor. waitFor polls the socket
 * together with the wake eventfd and an optional caller descriptor. Interrupt, from any thread,
 * sets the flag, shuts the socket down under m_fdMutex and bumps the eventfd, so every current and
 * later wait returns Woken. Open tries each resolved address in turn under one shared connect
 * deadline.
 */
#include "platform/TcpClient.h"

#include "platform/Error.h"

#include <cerrno>
#include <chrono>
#include <cstring>

#include <fcntl.h>
#include <linux/sockios.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace orvanta {

namespace {

QString errnoText(int err) {
    return QString::fromLocal8Bit(std::strerror(err));
}

using Deadline = std::chrono::steady_clock::time_point;

Deadline deadlineIn(int ms) {
    return std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
}

// Milliseconds left until the deadline, 0 once it has passed: a wait bounded by it.
int msUntil(Deadline deadline) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                          deadline - std::chrono::steady_clock::now())
                          .count();
    // Clamped at 0, so poll gets a zero time-out rather than a negative one, which would mean
    // waiting forever.
    return left > 0 ? static_cast<int>(left) : 0;
}

// A peer that lost power never closes its end: keep-alive probes notice it while the
// line is quiet, and the user time-out while something sent stays unacknowledged.
void tuneSocket(int fd, const TcpClient::KeepAlive& keepAlive) {
    // TCP_NODELAY sends each small write at once instead of holding it back to merge with the next
    // one.
    int on = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_KEEPALIVE, &on, sizeof on);
    ::setsockopt(fd, IPPROTO_TCP, TCP_KEEPIDLE, &keepAlive.idleS, sizeof keepAlive.idleS);
    ::setsockopt(fd, IPPROTO_TCP, TCP_KEEPINTVL, &keepAlive.intervalS, sizeof keepAlive.intervalS);
    ::setsockopt(fd, IPPROTO_TCP, TCP_KEEPCNT, &keepAlive.count, sizeof keepAlive.count);
    ::setsockopt(fd, IPPROTO_TCP, TCP_USER_TIMEOUT, &keepAlive.userTimeoutMs,
                 sizeof keepAlive.userTimeoutMs);
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
}

} // namespace

// If eventfd fails, m_wakeFd stays -1 and poll simply skips that slot.
TcpClient::TcpClient()
    : m_wakeFd(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}

TcpClient::~TcpClient() {
    Close();
    if (m_wakeFd >= 0)
        ::close(m_wakeFd);
}

bool TcpClient::Connected() const {
    // An interrupted client reports not connected even while its descriptor is still open.
    if (m_fd < 0 || m_interrupted.load())
        return false;
    sockaddr_storage peer{};
    socklen_t len = sizeof peer;
    // getpeername succeeds only while the socket has a connected peer.
    return ::getpeername(m_fd, reinterpret_cast<sockaddr*>(&peer), &len) == 0;
}

void TcpClient::Close() {
    // Taken so that Interrupt cannot call shutdown on a descriptor number that is being closed
    // here and may already be reused.
    std::lock_guard lock(m_fdMutex);
    if (m_fd >= 0) {
        ::close(m_fd);
        m_fd = -1;
    }
}

void TcpClient::Interrupt() {
    // Set first, so a waitFor that starts after this sees the flag before it ever polls.
    m_interrupted.store(true);
    {
        std::lock_guard lock(m_fdMutex);
        if (m_fd >= 0)
            ::shutdown(m_fd, SHUT_RDWR);
    }
    if (m_wakeFd >= 0) {
        const std::uint64_t one = 1;
        // The counter is never read back, so the eventfd stays readable and every later poll is
        // woken at once.
        [[maybe_unused]] auto n = ::write(m_wakeFd, &one, sizeof one);
    }
}

void TcpClient::throwIfUnusable() const {
    if (m_interrupted.load())
        throw Exception(QStringLiteral("Connection closed"));
    if (m_fd < 0)
        throw Exception(QStringLiteral("Not connected"));
}

TcpClient::Wait TcpClient::waitFor(short events, int ms, int nudgeFd) {
    // A negative descriptor is left out by poll.
    pollfd fds[3] = {{m_fd, events, 0}, {m_wakeFd, POLLIN, 0}, {nudgeFd, POLLIN, 0}};
    // One deadline for the whole wait, so a poll restarted after EINTR only gets the time that is
    // left.
    const auto deadline = deadlineIn(ms);
    while (true) {
        if (m_interrupted.load())
            return Wait::Woken;
        const int left = msUntil(deadline);
        const int rc = ::poll(fds, 3, left);
        if (rc < 0) {
            if (errno == EINTR)
                continue;
            throw Exception(QStringLiteral("poll: %1").arg(errnoText(errno)));
        }
        // Checked before readiness, so an interrupt wins even when the socket is ready at the same
        // moment.
        if (fds[1].revents || fds[2].revents)
            return Wait::Woken;
        if (rc > 0 && fds[0].revents)
            return Wait::Ready;
        // poll ran its time out (one call per quiet second is all an idle kiosk costs)
        if (rc == 0 || left <= 0)
            return Wait::Timeout;
    }
}

void TcpClient::Open() {
    Close();
    // Preset, so any failure below that does not name its own cause reports Other.
    m_openError = OpenError::Other;
    if (m_interrupted.load())
        throw Exception(QStringLiteral("Connection closed"));
    const QByteArray host = m_host.toUtf8();
    const QByteArray service = QByteArray::number(m_port);
    addrinfo hints{};
    // AF_UNSPEC lets the lookup return both IPv4 and IPv6 addresses, which the loop below tries in
    // order.
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    const int gai = ::getaddrinfo(host.constData(), service.constData(), &hints, &found);
    if (gai != 0 || !found) {
        m_openError = OpenError::HostNotFound;
        throw Exception(QStringLiteral("Host not found: %1 (%2)")
                            .arg(m_host, QString::fromLocal8Bit(::gai_strerror(gai))));
    }

    // Shared by every address: with 5000 ms, a refusal after 100 ms leaves 4900 ms for the next
    // one.
    const auto deadline = deadlineIn(m_connectTimeoutMs);
    QString lastError;
    for (addrinfo* ai = found; ai; ai = ai->ai_next) {
        const int fd = ::socket(ai->ai_family, ai->ai_socktype | SOCK_CLOEXEC | SOCK_NONBLOCK,
                                ai->ai_protocol);
        if (fd < 0) {
            lastError = errnoText(errno);
            continue;
        }
        {
            // Published under the mutex so that Interrupt can shut down a connect that is still in
            // progress.
            std::lock_guard lock(m_fdMutex);
            m_fd = fd;
        }
        tuneSocket(fd, m_keepAlive);
        if (m_sendBuffer > 0)
            ::setsockopt(fd, SOL_SOCKET, SO_SNDBUF, &m_sendBuffer, sizeof m_sendBuffer);
        int rc = ::connect(fd, ai->ai_addr, ai->ai_addrlen);
        // A non-blocking connect reports EINPROGRESS; POLLOUT signals completion, and SO_ERROR
        // then holds its result.
        if (rc != 0 && errno == EINPROGRESS) {
            const Wait w = waitFor(POLLOUT, msUntil(deadline));
            if (w == Wait::Woken) {
                ::freeaddrinfo(found);
                Close();
                throw Exception(QStringLiteral("Connection closed"));
            }
            if (w == Wait::Timeout) {
                lastError = QStringLiteral("Connection timed out");
                m_openError = OpenError::TimedOut;
                Close();
                // After a time-out the remaining addresses are not tried, because the shared
                // deadline is already spent.
                break;
            }
            int err = 0;
            socklen_t len = sizeof err;
            ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &len);
            rc = err == 0 ? 0 : -1;
            // Copied into errno so that the classification below treats immediate and deferred
            // failures alike.
            errno = err;
        }
        if (rc == 0) {
            ::freeaddrinfo(found);
            m_openError = OpenError::None;
            return;
        }
        const bool refused = errno == ECONNREFUSED;
        m_openError = refused              ? OpenError::Refused
                      : errno == ETIMEDOUT ? OpenError::TimedOut
                                           : OpenError::Other;
        lastError = refused ? QStringLiteral("Connection refused") : errnoText(errno);
        Close();
    }
    ::freeaddrinfo(found);
    // For example "Connection refused: printer.local:9100".
    throw Exception(QStringLiteral("%1: %2:%3").arg(lastError, m_host).arg(m_port));
}

bool TcpClient::WaitForData(int ms) {
    throwIfUnusable();
    // Woken by Interrupt: no data; the caller sees Interrupted().
    return waitFor(POLLIN, ms) == Wait::Ready;
}

bool TcpClient::WaitForData(int ms, int nudgeFd) {
    throwIfUnusable();
    return waitFor(POLLIN, ms, nudgeFd) == Wait::Ready;
}

int TcpClient::Read(char* buffer, int count, int ms) {
    throwIfUnusable();
    const Wait w = waitFor(POLLIN, ms);
    if (w == Wait::Woken)
        throw Exception(QStringLiteral("Connection closed"));
    if (w == Wait::Timeout)
        return 0;
    while (true) {
        // A return of 0 means the peer closed, which the caller cannot tell apart from a time-out.
        const ssize_t n = ::recv(m_fd, buffer, static_cast<size_t>(count), MSG_DONTWAIT);
        if (n >= 0)
            return static_cast<int>(n);
        if (errno == EINTR)
            continue;
        // Readiness without data, e.g. after a spurious wake-up, is reported as nothing read.
        if (errno == EAGAIN || errno == EWOULDBLOCK)
            return 0;
        throw Exception(QStringLiteral("Read error: %1").arg(errnoText(errno)));
    }
}

int TcpClient::Write(const char* data, int count, int ms) {
    throwIfUnusable();
    const auto deadline = deadlineIn(ms);
    int written = 0;
    while (written < count) {
        // Sends before waiting, so even with ms 0 the bytes that fit in the buffer go out;
        // MSG_NOSIGNAL turns a closed peer into EPIPE instead of a signal.
        const ssize_t n = ::send(m_fd, data + written, static_cast<size_t>(count - written),
                                 MSG_DONTWAIT | MSG_NOSIGNAL);
        if (n > 0) {
            written += static_cast<int>(n);
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK)
            throw Exception(QStringLiteral("Write error: %1").arg(errnoText(errno)));
        // Returns the partial count on time-out; for example 3000 of 8000 bytes.
        const int left = msUntil(deadline);
        if (left <= 0)
            break;
        const Wait w = waitFor(POLLOUT, left);
        if (w == Wait::Woken)
            throw Exception(QStringLiteral("Connection closed"));
        if (w == Wait::Timeout)
            break;
    }
    return written;
}

int TcpClient::PendingOutput() const {
    int queued = 0;
    // SIOCOUTQ gives the bytes still in the send queue; a failed ioctl is reported as 0.
    if (m_fd < 0 || ::ioctl(m_fd, SIOCOUTQ, &queued) != 0)
        return 0;
    return queued;
}

} // namespace orvanta
