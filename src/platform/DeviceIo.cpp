/*
 * Non-blocking device I/O built on poll. readWithin alternates read and poll until bytes arrive or
 * one fixed deadline passes. pendingOutput asks the kernel how many written bytes have not left
 * yet. writeWhileTaken uses that count to tell a slow device that is still draining from one that
 * has stopped taking data.
 */
#include "platform/DeviceIo.h"

#include <algorithm>
#include <cerrno>
#include <chrono>

#include <poll.h>
#include <sys/ioctl.h>
#include <unistd.h>

namespace orvanta {

qsizetype readWithin(int fd, char* buffer, qsizetype max, int timeoutMs) {
    if (fd < 0 || max <= 0)
        return 0;
    using Clock = std::chrono::steady_clock;
    // The deadline is fixed once, so retries after EINTR or an empty read never stretch the total
    // wait beyond timeoutMs.
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    while (true) {
        const ssize_t n = ::read(fd, buffer, static_cast<size_t>(max));
        if (n > 0)
            return n;
        if (n < 0 && errno == EINTR)
            continue;
        // A read of 0, or EAGAIN, falls through to poll: it means "nothing yet", not the end of
        // the stream.
        if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK)
            return 0;
        // Rounded up, so 0.3 ms left becomes a 1 ms poll instead of a 0 that would return before
        // the deadline.
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
        if (left.count() <= 0)
            return 0;
        pollfd pfd{fd, POLLIN, 0};
        const int ready = ::poll(&pfd, 1, static_cast<int>(left.count()));
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready <= 0 || (pfd.revents & (POLLERR | POLLNVAL)))
            return 0;
        // Only POLLHUP came back without POLLIN, so no further read can bring bytes.
        if (!(pfd.revents & POLLIN))
            return 0; // hung up with nothing left to read
    }
}

qsizetype pendingOutput(int fd) {
    int queued = 0;
    // TIOCOUTQ is SIOCOUTQ too: one request answers for ttys and sockets alike.
    if (fd < 0 || ::ioctl(fd, TIOCOUTQ, &queued) != 0 || queued < 0)
        return 0;
    return queued;
}

qsizetype writeWhileTaken(int fd, QByteArrayView data, int idleMs, const std::atomic<bool>* stop,
                          int* error) {
    *error = 0;
    if (fd < 0)
        return 0;
    using Clock = std::chrono::steady_clock;
    // A wait is cut into slices, so that a stop is seen at once and a queue that drains
    // while nothing can be written counts as the device taking bytes.
    constexpr int kSliceMs = 50;
    auto idleSince = Clock::now();
    // The baseline for judging progress: a later, smaller queue means the device took bytes even
    // though write could not add any.
    qsizetype queued = pendingOutput(fd);
    qsizetype written = 0;
    while (written < data.size()) {
        if (stop && stop->load())
            break;
        const ssize_t n =
            ::write(fd, data.data() + written, static_cast<size_t>(data.size() - written));
        if (n > 0) {
            written += n;
            idleSince = Clock::now();
            queued = pendingOutput(fd);
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK) {
            *error = errno;
            break;
        }
        const qsizetype nowQueued = pendingOutput(fd);
        // A shrinking queue restarts the idle clock; with idleMs 1000 and the queue falling from
        // 4000 to 3500, the clock starts over.
        if (nowQueued < queued)
            idleSince = Clock::now();
        queued = nowQueued;
        const auto idle =
            std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - idleSince);
        if (idle.count() >= idleMs)
            break;
        // The poll lasts one slice or what remains of idleMs, whichever is less: after 980 ms idle
        // of 1000, it waits 20 ms.
        const int wait = static_cast<int>(std::min<qint64>(kSliceMs, idleMs - idle.count()));
        pollfd pfd{fd, POLLOUT, 0};
        const int ready = ::poll(&pfd, 1, wait);
        if (ready < 0 && errno == EINTR)
            continue;
        // A hang-up or error flag has no errno of its own, so EIO is reported for it.
        if (ready < 0 || (pfd.revents & (POLLERR | POLLHUP | POLLNVAL))) {
            *error = ready < 0 ? errno : EIO;
            break;
        }
    }
    return written;
}

} // namespace orvanta
