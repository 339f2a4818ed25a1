// Modem-line event sums and line error flags, fed line states that only a
// real UART would produce.
#include <gtest/gtest.h>

#include <vector>

#include "serial/line_status.h"

namespace {

struct LineStep {
    ModemLines lines;  // CD, DSR, RI, CTS
    std::uint32_t mask;
};

TEST(ModemLineTracker, MaskIsTheSumOfTheLinesOnThroughEveryChange) {
    const std::vector<LineStep> steps{
        {{false, false, false, false}, 0},
        {{false, true, false, true}, 24},    // DSR and CTS come up
        {{false, true, false, true}, 24},    // nothing changes: the mask stays
        {{false, false, false, true}, 8},    // DSR drops
        {{true, false, true, true}, 296},    // carrier and ring join CTS
        {{true, true, true, true}, 312},     // all four
        {{false, false, false, false}, 0},   // all drop at once
        {{false, false, true, false}, 256},  // ring alone
    };
    ModemLineTracker tracker;
    for (std::size_t i = 0; i < steps.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(tracker.update(steps[i].lines), steps[i].mask);
        EXPECT_EQ(tracker.events(), steps[i].mask);
        EXPECT_EQ(tracker.holding(), steps[i].lines);
    }
}

struct ErrorCase {
    const char* name;
    LineErrorCounts before;
    LineErrorCounts after;
    std::uint32_t flags;
};

TEST(LineErrorFlags, EachCounterThatMovedSetsItsFlag) {
    const std::vector<ErrorCase> cases{
        {"nothing", {3, 4, 5, 6, 7}, {3, 4, 5, 6, 7}, 0},
        {"frame", {}, {1, 0, 0, 0, 0}, kErrorFrame},
        {"overrun and parity", {}, {0, 2, 9, 0, 0}, kErrorOverrun | kErrorParity},
        {"break", {0, 0, 0, 1, 0}, {0, 0, 0, 2, 0}, kErrorBreak},
        {"queue overflow", {}, {0, 0, 0, 0, 1}, kErrorReceiveQueueOverflow},
        {"counter wrapped", {0xFFFFFFFFu, 0, 0, 0, 0}, {0, 0, 0, 0, 0}, kErrorFrame},
        {"all", {}, {1, 1, 1, 1, 1}, 0x1F},
    };
    for (const ErrorCase& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(lineErrorFlags(c.before, c.after), c.flags);
    }
}

}  // namespace
