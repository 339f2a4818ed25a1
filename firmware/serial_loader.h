#pragma once
// The module's serial loader, once "$SYCS" has started it: it prints a menu,
// "U" picks "Update", it answers "Downloading" and takes the image by XMODEM;
// a last "U" after the transfer starts the new firmware.

#include <cstdint>
#include <string_view>

#include "firmware/byte_port.h"
#include "firmware/firmware_results.h"
#include "firmware/firmware_timing.h"
#include "firmware/xmodem_sender.h"
#include "shell/worker_context.h"

inline constexpr std::string_view kEnterLoaderText = "enter serial loader...";
inline constexpr std::string_view kDownloadingText = "downloading...";
inline constexpr std::string_view kLoaderMenuUpdate = "Update";
inline constexpr std::string_view kLoaderDownloading = "Downloading";
inline constexpr std::string_view kLoaderUpdateKey = "U";

struct SerialLoaderOutcome {
    FirmwareUpgradeResult result;
    // How the transfer ended, when it ran.
    XmodemSender::Failure transferFailure = XmodemSender::Failure::None;
    int blocksWritten = 0;
    int totalBlocks = 0;
};

// Talks the loader through the upgrade and sends fileSize bytes of fileFd.
// Ok, Stopped, SerialFailed, NoLoaderMenu or DownloadFailed.
SerialLoaderOutcome runSerialLoader(BytePort& port, int fileFd, std::uint64_t fileSize,
                                    const FirmwareTiming& timing, WorkerContext& ctx);
