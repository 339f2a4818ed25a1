/*
 * Adapts the USB printer channel to the transport interface; open() always closes first, then maps
 * the channel's open result to opened, absent or failed.
 */
#include "printer/usb_printer_transport.h"

UsbPrinterTransport::UsbPrinterTransport(UsbChannelOptions options)
    : channel_(std::move(options)) {}

TransportOpen UsbPrinterTransport::open() {
    channel_.closePrinter();
    switch (channel_.openPrinter()) {
        case UsbOpenResult::Opened:
            return TransportOpen::Opened;
        case UsbOpenResult::NoPrinter:
            return TransportOpen::Absent;
        // Every other channel result counts as failed.
        default:
            return TransportOpen::Failed;
    }
}

bool UsbPrinterTransport::send(std::span<const std::uint8_t> bytes) {
    return channel_.send(bytes);
}

std::optional<std::vector<std::uint8_t>> UsbPrinterTransport::receive(
    std::size_t maxBytes, std::chrono::milliseconds /*wait*/) {
    return channel_.receive(maxBytes);
}
