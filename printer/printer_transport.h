#pragma once
// The way the printer-settings sequences reach a printer: the USB printer
// channel or a TCP connection to the module's raw port 9100. The sequences
// keep the pauses; a transport only opens, writes and reads.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

enum class TransportOpen {
    Opened,
    Absent,  // no supported printer on USB
    Failed,  // the printer is there but cannot be opened, or no connection
};

class PrinterTransport {
  public:
    virtual ~PrinterTransport() = default;

    // Opens the printer, closing a handle still open first.
    virtual TransportOpen open() = 0;
    virtual void close() = 0;
    // What went wrong with the last open, for the message list.
    virtual std::string openMessage() const = 0;

    // Writes all of `bytes`; false when the carrier failed.
    virtual bool send(std::span<const std::uint8_t> bytes) = 0;
    // One read of at most `maxBytes`, waiting at most `wait` for the first
    // byte: what came (empty when nothing did), or nothing when the carrier
    // failed.
    virtual std::optional<std::vector<std::uint8_t>> receive(std::size_t maxBytes,
                                                             std::chrono::milliseconds wait) = 0;

    // Whether the printer is released between the write blocks: a USB handle
    // is, so the printer can apply SW4 before SW1; a connection is kept.
    virtual bool reopensBetweenBlocks() const = 0;
};

// Closes the transport when the sequence leaves, however it leaves.
class TransportCloser {
  public:
    explicit TransportCloser(PrinterTransport& t) : t_(t) {}
    ~TransportCloser() { t_.close(); }
    TransportCloser(const TransportCloser&) = delete;
    TransportCloser& operator=(const TransportCloser&) = delete;

  private:
    PrinterTransport& t_;
};
