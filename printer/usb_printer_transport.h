#pragma once
// The printer-settings commands over the USB printer channel.

#include "printer/printer_transport.h"
#include "usb/usb_printer_channel.h"

class UsbPrinterTransport : public PrinterTransport {
  public:
    // The sequences keep their own pauses; the channel only writes and reads.
    explicit UsbPrinterTransport(UsbChannelOptions options);

    TransportOpen open() override;
    void close() override { channel_.closePrinter(); }
    std::string openMessage() const override { return channel_.openMessage(); }
    bool send(std::span<const std::uint8_t> bytes) override;
    // The channel bounds the wait by its own read wait; `wait` is not used.
    std::optional<std::vector<std::uint8_t>> receive(std::size_t maxBytes,
                                                     std::chrono::milliseconds wait) override;
    bool reopensBetweenBlocks() const override { return true; }

  private:
    UsbPrinterChannel channel_;
};
