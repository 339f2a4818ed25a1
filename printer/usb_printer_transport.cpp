#include "printer/usb_printer_transport.h"

namespace {
UsbChannelOptions withoutQueryPause(UsbChannelOptions options) {
    options.timing.queryPause = std::chrono::milliseconds(0);
    return options;
}
}  // namespace

UsbPrinterTransport::UsbPrinterTransport(UsbChannelOptions options)
    : channel_(withoutQueryPause(std::move(options))) {}

TransportOpen UsbPrinterTransport::open() {
    channel_.closePrinter();
    switch (channel_.openPrinter()) {
        case UsbOpenResult::Opened:
            return TransportOpen::Opened;
        case UsbOpenResult::NoPrinter:
            return TransportOpen::Absent;
        default:
            return TransportOpen::Failed;
    }
}

// The channel's query writes, pauses (not at all here) and reads: a query
// that reads nothing is a plain write, one with no command a plain read.
bool UsbPrinterTransport::send(std::span<const std::uint8_t> bytes) {
    return channel_.query(bytes, 0).has_value();
}

std::optional<std::vector<std::uint8_t>> UsbPrinterTransport::receive(
    std::size_t maxBytes, std::chrono::milliseconds /*wait*/) {
    return channel_.query({}, maxBytes);
}
