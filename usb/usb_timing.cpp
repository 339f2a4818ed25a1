#include "usb/usb_timing.h"

namespace {
std::chrono::milliseconds scale(std::chrono::milliseconds ms, double f) {
    return std::chrono::milliseconds(static_cast<long>(static_cast<double>(ms.count()) * f));
}
}  // namespace

UsbTiming UsbTiming::scaled(double factor) const {
    return {scale(queryPause, factor),
            scale(afterReadCommand, factor),
            scale(betweenChunks, factor),
            scale(beforeValidationRetry, factor),
            scale(afterLinkCommand, factor),
            scale(betweenLinkTries, factor),
            scale(afterReadCommandQuick, factor),
            scale(readWait, factor),
            scale(quickReadWait, factor)};
}
