#pragma once
// Waits that a worker's stop request cuts short: Cancel in a progress window
// must not have to sit out a 2-second reply wait.

#include <chrono>
#include <optional>
#include <stop_token>

#include "net/unique_fd.h"

enum class PollResult { Ready, TimedOut, Stopped, Failed };

// A stop request as a readable descriptor, for exchanges that wait many times
// (one per block of a transfer) and should not make one per wait.
class StopSignal {
  public:
    explicit StopSignal(const std::stop_token& stop);
    StopSignal(const StopSignal&) = delete;
    StopSignal& operator=(const StopSignal&) = delete;
    // -1 when no descriptor could be made.
    int fd() const { return fd_.get(); }

  private:
    struct Raise {
        int fd;
        void operator()() const;
    };
    UniqueFd fd_;
    std::optional<std::stop_callback<Raise>> onStop_;
};

// Waits up to `wait` for `events` (POLLIN, POLLOUT) on fd, never longer. Ready
// also covers an error or hang-up on fd (the next read or write tells which).
// Failed leaves errno set (EBADF for a descriptor that is not open).
PollResult pollFor(int fd, short events, std::chrono::milliseconds wait,
                   const std::stop_token& stop);
PollResult pollFor(int fd, short events, std::chrono::milliseconds wait, const StopSignal& stop);

// Sleeps for `wait`, or until a stop is requested.
void stoppableWait(const std::stop_token& stop, std::chrono::milliseconds wait);
