#pragma once
// Waits that a worker's stop request cuts short: Cancel in a progress window
// must not have to sit out a 2-second reply wait.

#include <chrono>
#include <stop_token>

enum class PollResult { Ready, TimedOut, Stopped, Failed };

// Waits up to `wait` for `events` (POLLIN, POLLOUT) on fd, never longer. Ready
// also covers an error or hang-up on fd (the next read or write tells which).
// Failed leaves errno set (EBADF for a descriptor that is not open).
PollResult pollFor(int fd, short events, std::chrono::milliseconds wait,
                   const std::stop_token& stop);

// Sleeps for `wait`, or until a stop is requested.
void stoppableWait(const std::stop_token& stop, std::chrono::milliseconds wait);
