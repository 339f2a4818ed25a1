/*
 * Makes a copy of the timing with each of its eight durations multiplied by one factor, so tests
 * shorten every pause alike.
 */
#include "printer/printer_timing.h"

namespace {
std::chrono::milliseconds scale(std::chrono::milliseconds ms, double f) {
    // The cast truncates toward zero: 50 ms times 0.01 becomes 0 ms.
    return std::chrono::milliseconds(static_cast<long>(static_cast<double>(ms.count()) * f));
}
}  // namespace

PrinterTiming PrinterTiming::scaled(double factor) const {
    return {scale(mgrCommandPause, factor),     scale(kt41CommandPause, factor),
            scale(betweenWriteBlocks, factor),  scale(connectTimeout, factor),
            scale(firstAnswerWait, factor),     scale(answerWait, factor),
            scale(ethernetAfterUnlock, factor), scale(ethernetPause, factor)};
}
