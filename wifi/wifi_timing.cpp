/*
 * Scales each WifiTiming wait by a factor, truncating to whole milliseconds; for example, 1000 ms
 * × 0.0015 gives 1 ms.
 */
#include "wifi/wifi_timing.h"

namespace {
std::chrono::milliseconds scale(std::chrono::milliseconds ms, double f) {
    return std::chrono::milliseconds(static_cast<long>(static_cast<double>(ms.count()) * f));
}
}  // namespace

WifiTiming WifiTiming::scaled(double factor) const {
    return {scale(tick, factor), scale(legacyWritePause, factor)};
}
