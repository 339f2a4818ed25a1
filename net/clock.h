#pragma once
// The one clock of the trace lines: whole seconds of the monotonic clock, so a
// trace reads in order even when the wall clock is set while a program runs.

#include <time.h>

inline long monotonicSeconds() {
    timespec ts{};
    ::clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<long>(ts.tv_sec);
}

inline long monotonicMilliseconds() {
    timespec ts{};
    ::clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<long>(ts.tv_sec) * 1000 + ts.tv_nsec / 1'000'000;
}
