/*
 * Walks the loader through menu, transfer and restart. Each expected text is looked for in one
 * collection round, the XMODEM sender then sends the image, and after a completed transfer the
 * update key goes out once more. Collector and writer failures become upgrade results along the
 * way.
 */
#include "firmware/serial_loader.h"

#include <string>

namespace {

// Collects one round of loader output and checks it for `text`.
FirmwareUpgradeResult expectText(BytePort& port, std::string_view text,
                                 const FirmwareTiming& timing, WorkerContext& ctx) {
    std::string got;
    // With no byte count the round lasts the whole collectInput time, and text past the first
    // kCollectMax bytes is dropped, so it cannot match.
    const int n = collectInput(port, got, timing.collectInput, ctx.stop);
    if (n == kCollectStopped) return FirmwareUpgradeResult::Stopped;
    if (n == kCollectFailed) return FirmwareUpgradeResult::SerialFailed;
    if (got.find(text) == std::string::npos) return FirmwareUpgradeResult::NoLoaderMenu;
    return FirmwareUpgradeResult::Ok;
}

}  // namespace

SerialLoaderOutcome runSerialLoader(BytePort& port, int fileFd, std::uint64_t fileSize,
                                    const FirmwareTiming& timing, WorkerContext& ctx) {
    ctx.progress.message(std::string(kEnterLoaderText));
    FirmwareUpgradeResult r = expectText(port, kLoaderMenuUpdate, timing, ctx);
    if (r != FirmwareUpgradeResult::Ok) return {r};
    // A stop also makes the write fail, so the stop is checked first and reported as Stopped.
    if (!writeAll(port, kLoaderUpdateKey, timing.writeStall, ctx.stop))
        return {ctx.stopRequested() ? FirmwareUpgradeResult::Stopped
                                    : FirmwareUpgradeResult::SerialFailed};
    r = expectText(port, kLoaderDownloading, timing, ctx);
    if (r != FirmwareUpgradeResult::Ok) return {r};

    ctx.progress.message(std::string(kDownloadingText));
    XmodemSender sender(port, fileFd, fileSize, ctx.progress, ctx.stop, timing);
    const XmodemSender::State end = sender.run();
    // The failure and counts are taken before the end state is judged, so a stopped or failed
    // transfer still reports how far it got.
    SerialLoaderOutcome out{FirmwareUpgradeResult::Ok, sender.failure(), sender.blocksWritten(),
                            sender.totalBlocks()};
    if (end == XmodemSender::State::Stopped) {
        out.result = FirmwareUpgradeResult::Stopped;
        return out;
    }
    if (end != XmodemSender::State::Sent) {
        out.result = FirmwareUpgradeResult::DownloadFailed;
        return out;
    }

    // The bar is filled at once, before the closing round of loader output.
    ctx.progress.stepBy(kUpgradeProgressMax);
    // Whatever the loader says after the transfer only goes to the trace:
    // the image is in.
    std::string after;
    const int n = collectInput(port, after, timing.collectInput, ctx.stop);
    ctx.trace(" ret=%d \n", n);
    // Only a stop changes the result here; a failed read is just traced.
    if (n == kCollectStopped) {
        out.result = FirmwareUpgradeResult::Stopped;
        return out;
    }
    if (!writeAll(port, kLoaderUpdateKey, timing.writeStall, ctx.stop))
        out.result = ctx.stopRequested() ? FirmwareUpgradeResult::Stopped
                                         : FirmwareUpgradeResult::SerialFailed;
    return out;
}
