/*
 * Turns each ping echo's outcome into what the ad-hoc status shows and whether another ping
 * follows. AdhocPing keeps the run of silent pings in failures_, which an answer or the eleventh
 * silence clears. AdhocPingTiming scales both of its waits by one factor.
 */
#include "wifi/adhoc_ping.h"

#include <array>

namespace {

// By the failure count modulo 4; a remainder of 3 leaves the text as it is.
constexpr std::array<std::string_view, 3> kWaitTexts{"WAIT.", "WAIT..", "WAIT..."};

std::chrono::milliseconds scale(std::chrono::milliseconds t, double factor) {
    // Truncates toward zero: 1000 ms by 0.25 gives 250, and 3 ms by 0.5 gives 1.
    return std::chrono::milliseconds(
        static_cast<std::chrono::milliseconds::rep>(static_cast<double>(t.count()) * factor));
}

}  // namespace

AdhocPingTiming AdhocPingTiming::scaled(double factor) const {
    return {scale(tick, factor), scale(echoTimeout, factor)};
}

AdhocPing::Step AdhocPing::onEcho(bool answered) {
    if (answered) {
        failures_ = 0;
        return {true, kAdhocStatusOk, AdhocStatusColour::Green, false};
    }
    ++failures_;
    if (failures_ > kMaxFailures) {
        failures_ = 0;
        return {true, kAdhocStatusNg, AdhocStatusColour::Red, false};
    }
    // Failure 1 gives "WAIT..", 2 gives "WAIT...", 3 leaves the text unchanged, and 4 gives
    // "WAIT.". Failure 11 never reaches here, as it exceeds kMaxFailures.
    const auto remainder = static_cast<std::size_t>(failures_ % 4);
    if (remainder < kWaitTexts.size())
        return {true, kWaitTexts[remainder], AdhocStatusColour::Black, true};
    return {false, {}, AdhocStatusColour::Black, true};
}
