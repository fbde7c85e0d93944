/*
 * A single process-wide queue of tasks that worker threads hand to the main thread. Each kind of
 * post passes enqueue an admission rule, applied under the mutex, that queues, merges or drops the
 * task. drain swaps the whole queue out and runs it without the lock. Queue positions are kept as
 * absolute sequence numbers (m_frontSeq plus the index), so m_latest can find a key's waiting
 * task. installQtDispatcherWaker connects the waker to the Qt loop through an eventfd.
 */
#include "platform/MainThread.h"

#include <QCoreApplication>
#include <QSocketNotifier>

#include <sys/eventfd.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <utility>

namespace orvanta {

MainThreadDispatcher& MainThreadDispatcher::instance() {
    // Never destroyed: a worker that ends during static destruction may still post.
    static auto* dispatcher = new MainThreadDispatcher;
    return *dispatcher;
}

void MainThreadDispatcher::setWaker(std::function<void()> waker) {
    std::lock_guard lock(m_mutex);
    m_waker = std::move(waker);
}

void MainThreadDispatcher::setDropReporter(std::function<void(std::size_t)> reporter) {
    std::lock_guard lock(m_mutex);
    m_dropReporter = std::move(reporter);
}

template <typename Admit> bool MainThreadDispatcher::enqueue(Entry entry, Admit admit) {
    std::function<void()> wake;
    Task replaced; // freed outside the lock: its captures may hold the last reference
    {
        std::lock_guard lock(m_mutex);
        if (m_closed)
            return false;
        switch (admit(entry, replaced)) {
        case Admission::Dropped:
            return false;
        case Admission::Merged:
            return true;
        case Admission::Queued:
            break;
        }
        m_tasks.push_back(std::move(entry));
        // One wake-up until the next drain: the loop takes everything queued by then.
        if (!std::exchange(m_wakePending, true))
            wake = m_waker;
    }
    // Wakes a waitAndDrain loop; the waker runs after the lock is released, so it never runs under
    // m_mutex.
    m_cv.notify_all();
    if (wake)
        wake();
    return true;
}

bool MainThreadDispatcher::post(Task task) {
    return enqueue({std::move(task)}, [](Entry&, Task&) { return Admission::Queued; });
}

bool MainThreadDispatcher::postOrdered(const void* key, Task task) {
    return enqueue({std::move(task)}, [&](Entry&, Task&) {
        // Forgetting key's mergeable slot keeps any later postLatest from replacing a task queued
        // before this one.
        m_latest.erase(key);
        return Admission::Queued;
    });
}

bool MainThreadDispatcher::postLatest(const void* key, Task task, bool sticky) {
    return enqueue({std::move(task), sticky}, [&](Entry& entry, Task& replaced) {
        const auto it = m_latest.find(key);
        if (it != m_latest.end() && m_tasks.size() >= kMergeAbove) {
            // m_latest holds absolute sequence numbers: with m_frontSeq 100 and a stored 130, the
            // waiting task is at index 30.
            Entry& waiting = m_tasks[static_cast<std::size_t>(it->second - m_frontSeq)];
            if (!waiting.sticky || entry.sticky) {
                replaced = std::exchange(waiting.task, std::move(entry.task));
                waiting.sticky = entry.sticky;
                return Admission::Merged;
            }
        }
        // The sequence number this entry gets once pushed, since it goes to the current end of the
        // queue.
        m_latest[key] = m_frontSeq + m_tasks.size();
        return Admission::Queued;
    });
}

bool MainThreadDispatcher::postTrace(Task task) {
    return enqueue({std::move(task)}, [&](Entry&, Task&) {
        // Past the cap, the trace is counted instead, so drain can report how many were lost.
        if (m_pendingTraces >= kMaxPendingTraces) {
            ++m_droppedTraces;
            return Admission::Dropped;
        }
        ++m_pendingTraces;
        return Admission::Queued;
    });
}

std::size_t MainThreadDispatcher::drain() {
    std::deque<Entry> batch;
    std::size_t dropped = 0;
    std::function<void(std::size_t)> reporter;
    {
        std::lock_guard lock(m_mutex);
        // Swapping lets tasks run without the lock; anything posted meanwhile lands in the now
        // empty queue for the next drain.
        batch.swap(m_tasks);
        m_frontSeq += batch.size();
        // The stored positions belonged to the batch just taken, so none may be merged into any
        // more.
        m_latest.clear();
        m_pendingTraces = 0;
        dropped = std::exchange(m_droppedTraces, 0);
        if (dropped > 0)
            reporter = m_dropReporter;
        // Cleared before the tasks run, so a post made while they run sends a fresh wake-up.
        m_wakePending = false;
    }
    for (auto& entry : batch)
        entry.task();
    if (reporter)
        reporter(dropped);
    return batch.size();
}

std::size_t MainThreadDispatcher::waitAndDrain(int ms) {
    {
        std::unique_lock lock(m_mutex);
        // Returns early only once a task is queued; the drain after it runs whether or not one
        // came.
        m_cv.wait_for(lock, std::chrono::milliseconds(ms), [this] { return !m_tasks.empty(); });
    }
    return drain();
}

void MainThreadDispatcher::close() {
    std::deque<Entry> dropped;
    {
        std::lock_guard lock(m_mutex);
        m_closed = true;
        dropped.swap(m_tasks);
        m_frontSeq += dropped.size();
        m_latest.clear();
        m_pendingTraces = 0;
        m_droppedTraces = 0;
        m_wakePending = false;
    }
    // Releases a waitAndDrain that is waiting, and the dropped tasks are destroyed when this
    // function returns.
    m_cv.notify_all();
    // Dropped outside the lock: a task's captures may release the last reference to a
    // thread or device object.
}

bool MainThreadDispatcher::closed() const {
    std::lock_guard lock(m_mutex);
    return m_closed;
}

std::size_t MainThreadDispatcher::pending() const {
    std::lock_guard lock(m_mutex);
    return m_tasks.size();
}

void installQtDispatcherWaker() {
    // An eventfd watched by the event loop carries the wake-up: nothing is allocated on a
    // worker and freed on the main thread, and ThreadSanitizer sees the hand-over.
    static int wakeFd = -1;
    static QSocketNotifier* notifier = nullptr;
    // Statics keep one eventfd and one notifier across repeated calls.
    if (wakeFd < 0)
        wakeFd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (!notifier && QCoreApplication::instance()) {
        notifier = new QSocketNotifier(wakeFd, QSocketNotifier::Read, QCoreApplication::instance());
        QObject::connect(notifier, &QSocketNotifier::activated, [] {
            std::uint64_t count = 0;
            // Reading resets the eventfd counter so the notifier stops firing; one drain takes
            // every task that many wake-ups announced.
            [[maybe_unused]] auto n = ::read(wakeFd, &count, sizeof count);
            MainThreadDispatcher::instance().drain();
        });
        QObject::connect(QCoreApplication::instance(), &QObject::destroyed,
                         [] { notifier = nullptr; });
    }
    MainThreadDispatcher::instance().setWaker([] {
        const std::uint64_t one = 1;
        [[maybe_unused]] auto n = ::write(wakeFd, &one, sizeof one);
    });
    // Anything posted before the loop was connected.
    if (MainThreadDispatcher::instance().pending() > 0) {
        const std::uint64_t one = 1;
        [[maybe_unused]] auto n = ::write(wakeFd, &one, sizeof one);
    }
}

} // namespace orvanta
