/*
 * Turns modem-line readings and line-error counters into the masks the port reports. The tracker
 * adds or removes a line's value only when that line changes.
 */
#include "serial/line_status.h"

namespace {

void track(bool was, bool now, std::uint32_t value, std::uint32_t& events) {
    if (!was && now) events += value;
    if (was && !now) events -= value;
}

}  // namespace

std::uint32_t ModemLineTracker::update(const ModemLines& lines) {
    track(holding_.carrierDetect, lines.carrierDetect, kEventCarrierDetect, events_);
    track(holding_.dataSetReady, lines.dataSetReady, kEventDataSetReady, events_);
    track(holding_.ring, lines.ring, kEventRing, events_);
    track(holding_.clearToSend, lines.clearToSend, kEventClearToSend, events_);
    // Stored after comparing; on first use every line counts as off, so one already on is added.
    holding_ = lines;
    return events_;
}

std::uint32_t lineErrorFlags(const LineErrorCounts& before, const LineErrorCounts& after) {
    std::uint32_t flags = 0;
    // A counter that differs in either direction sets its flag; the count itself is dropped.
    if (after.bufferOverrun != before.bufferOverrun) flags |= kErrorReceiveQueueOverflow;
    if (after.overrun != before.overrun) flags |= kErrorOverrun;
    if (after.parity != before.parity) flags |= kErrorParity;
    if (after.frame != before.frame) flags |= kErrorFrame;
    if (after.breaks != before.breaks) flags |= kErrorBreak;
    return flags;
}
