#pragma once
// What a firmware upgrade ends with: each value carries the number the
// programs document for it, and one table gives the message the main window
// shows.

#include <string_view>

enum class FirmwareUpgradeResult {
    Ok = 0,
    PortFailed = -1,  // the serial port could not be set up; also a device without a usable address
    Stopped = -2,
    NotReached = -3,  // no host interface reached the module
    FileFailed = -4,
    LoginRefused = -5,
    NoLoginAnswer = -6,
    SerialFailed = -7,    // a read or write on the serial line failed
    NoLoaderMenu = -9,    // the loader did not offer "Update" or did not start downloading
    DownloadFailed = -10  // the XMODEM transfer gave up
};

constexpr int resultNumber(FirmwareUpgradeResult r) {
    return static_cast<int>(r);
}

constexpr std::string_view resultMessage(FirmwareUpgradeResult r) {
    switch (r) {
        case FirmwareUpgradeResult::Ok:
            return "Upgrade firmware OK! \r\nDevice rebooting now! \r\nBroadcast search to refresh "
                   "table?";
        case FirmwareUpgradeResult::PortFailed:
            return "initialize serial port failed";
        case FirmwareUpgradeResult::Stopped:
            return "user canceled";
        case FirmwareUpgradeResult::NotReached:
            return "connect to device failed 1";
        case FirmwareUpgradeResult::FileFailed:
            return "open file failed";
        case FirmwareUpgradeResult::LoginRefused:
            return "login to device failed";
        case FirmwareUpgradeResult::NoLoginAnswer:
            return "send command failed";
        case FirmwareUpgradeResult::SerialFailed:
            return "serial read/write failed";
        case FirmwareUpgradeResult::NoLoaderMenu:
            return "recv loader menu failed";
        case FirmwareUpgradeResult::DownloadFailed:
            return "download file failed";
    }
    return {};
}

// Success is a question (Yes starts a broadcast search) under this caption;
// every failure is an error box.
inline constexpr std::string_view kUpgradeDoneCaption = "Finished";
