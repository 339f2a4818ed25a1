#pragma once
// Results of the USB printer channel, each with its one table of messages.

#include <array>
#include <cstddef>
#include <string>
#include <string_view>

// Opening the printer.
enum class UsbOpenResult {
    Opened,
    NoPrinter,     // no node of a supported model (for the selected model)
    NodeBusy,      // the printer-class driver lets one program at a time open a node
    NoPermission,  // /dev/usb/lp* belongs to the lp group
    OpenFailed,    // any other error of open(2)
};

// The validating operations; the numbers are the ones the save sequence shows.
enum class UsbCheckResult : int {
    Ok = 0,
    NotOpened = 1,      // printer cannot be opened, or the record cannot be read
    RecordDiffers = 2,  // read back, but not what was written
    Disconnected = 3,   // link down, or no valid link answer
    ExchangeError = 4,  // the node failed during the exchange
};

// Reading the record.
enum class UsbReadResult {
    Ok,
    NotOpened,
    Incomplete,     // fewer than 256 bytes in every attempt
    ExchangeError,  // the node failed (unplugged printer)
};

// Writing the record.
enum class UsbWriteResult {
    Ok,
    NotOpened,
    Incomplete,  // the write-call limit ran out before all 256 bytes were taken
    ExchangeError,
};

// The caller's message when a record cannot be read or written.
inline constexpr std::string_view kReadUsbConfigError = "Read USB config error !";
inline constexpr std::string_view kSaveUsbConfigError = "Save USB config error !";
inline constexpr std::string_view kGetUsbConfigError = "Get USB config error !";

// `node` names the device node that failed; `detail` is strerror's text.
std::string usbOpenMessage(UsbOpenResult r, std::string_view node = {},
                           std::string_view detail = {});

constexpr int resultNumber(UsbCheckResult r) {
    return static_cast<int>(r);
}

inline constexpr std::array<std::string_view, 5> kUsbCheckMessages{
    "OK",
    "printer cannot be opened or the record cannot be read",
    "the record read back differs from the one written",
    "network link disconnected or no valid link answer",
    "unexpected error during the exchange",
};
constexpr std::string_view usbCheckMessage(UsbCheckResult r) {
    return kUsbCheckMessages[static_cast<std::size_t>(r)];
}

inline constexpr std::array<std::string_view, 4> kUsbReadMessages{
    "OK",
    "no supported USB printer could be opened",
    "the printer sent fewer than 256 bytes of its settings",
    "the printer failed during the exchange",
};
constexpr std::string_view usbReadMessage(UsbReadResult r) {
    return kUsbReadMessages[static_cast<std::size_t>(r)];
}
