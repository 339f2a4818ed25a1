#include "usb/usb_timing.h"

namespace {
std::chrono::milliseconds scale(std::chrono::milliseconds ms, double f) {
    return std::chrono::milliseconds(static_cast<long>(static_cast<double>(ms.count()) * f));
}
}  // namespace

// The two read waits are bounds, not pauses of the exchange: a printer that
// has not answered yet gets the same time in a test as in use, and KT41WMgr's
// count of empty reads keeps its length.
UsbTiming UsbTiming::scaled(double factor) const {
    return {scale(queryPause, factor),
            scale(afterReadCommand, factor),
            scale(betweenChunks, factor),
            scale(beforeValidationRetry, factor),
            scale(afterLinkCommand, factor),
            scale(betweenLinkTries, factor),
            scale(afterReadCommandQuick, factor),
            readWait,
            quickReadWait};
}
