/*
 * Copies the timing with every wait multiplied by one factor and truncated toward zero: 36000 ms
 * at 0.5 gives 18000 ms.
 */
#include "firmware/firmware_timing.h"

namespace {

std::chrono::milliseconds scale(std::chrono::milliseconds ms, double f) {
    return std::chrono::milliseconds(static_cast<long>(static_cast<double>(ms.count()) * f));
}

}  // namespace

FirmwareTiming FirmwareTiming::scaled(double f) const {
    // The waits are listed in the struct's field order.
    return {scale(collectInput, f), scale(byteWait, f),   scale(startLimit, f),
            scale(writePause, f),   scale(writeStall, f), scale(answerLimit, f),
            scale(endLimit, f)};
}
