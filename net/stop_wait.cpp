/*
 * Turns a stop_token into a descriptor that poll can wait on. StopSignal makes an eventfd, and a
 * stop_callback writes to it, so pollFor watches the caller's descriptor and the stop together.
 * The token overload builds a new StopSignal for each call. stoppableWait needs no descriptor and
 * waits on a condition variable instead.
 */
#include "net/stop_wait.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <cstdint>
#include <mutex>

#include "net/unique_fd.h"

StopSignal::StopSignal(const std::stop_token& stop) : fd_(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {
    // If eventfd fails, no callback is registered, fd() is -1 and pollFor returns Failed. If a
    // stop was already requested, the callback runs inside emplace, so the descriptor is readable
    // at once.
    if (fd_) onStop_.emplace(stop, Raise{fd_.get()});
}

void StopSignal::Raise::operator()() const {
    const std::uint64_t one = 1;
    // Nothing here reads the counter back, so after a stop every later poll on this signal also
    // returns Stopped.
    [[maybe_unused]] auto n = ::write(fd, &one, sizeof one);
}

PollResult pollFor(int fd, short events, std::chrono::milliseconds wait,
                   const std::stop_token& stop) {
    return pollFor(fd, events, wait, StopSignal(stop));
}

PollResult pollFor(int fd, short events, std::chrono::milliseconds wait, const StopSignal& stop) {
    if (stop.fd() < 0) return PollResult::Failed;
    const auto deadline = std::chrono::steady_clock::now() + wait;
    for (;;) {
        // The remainder is recomputed on each pass, so an EINTR retry or an unwanted wakeup never
        // restarts the full wait. A negative remainder is clamped to 0 for one last non-blocking
        // check.
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        pollfd fds[2] = {{fd, events, 0}, {stop.fd(), POLLIN, 0}};
        const int rc = ::poll(fds, 2, static_cast<int>(std::max<long>(0, left.count())));
        if (rc < 0 && errno == EINTR) continue;
        if (rc < 0) return PollResult::Failed;
        // A stop wins over readiness on fd when both show up in the same poll.
        if (fds[1].revents) return PollResult::Stopped;
        if (rc == 0) return PollResult::TimedOut;
        if (fds[0].revents & POLLNVAL) {
            // Not an open descriptor: poll would report it at once for ever.
            errno = EBADF;
            return PollResult::Failed;
        }
        if (fds[0].revents & (events | POLLERR | POLLHUP)) return PollResult::Ready;
        // Woken for something we did not ask for: wait on, but never past the deadline.
        if (std::chrono::steady_clock::now() >= deadline) return PollResult::TimedOut;
    }
}

void stoppableWait(const std::stop_token& stop, std::chrono::milliseconds wait) {
    std::mutex m;
    std::condition_variable_any cv;
    std::unique_lock lock(m);
    // The predicate is always false, so only the time-out or a stop request ends the wait.
    cv.wait_for(lock, stop, wait, [] { return false; });
}
