#pragma once
// The printer-settings commands over a TCP connection to the module's raw
// printing port, which hands the bytes to the printer and its answers back.

#include <cstdint>
#include <stop_token>

#include "net/unique_fd.h"
#include "printer/printer_timing.h"
#include "printer/printer_transport.h"

inline constexpr std::uint16_t kRawPrinterPort = 9100;

// How the connection ended up, with the number the window's result carries:
// -1 no socket, -2 the address-reuse option refused, else the system error
// of the connection (ETIMEDOUT when it took longer than allowed).
enum class TcpConnectStatus { Connected, SocketFailed, OptionFailed, ConnectFailed, Stopped };

struct TcpConnectResult {
    TcpConnectStatus status = TcpConnectStatus::Connected;
    int number = 0;  // 0, -1, -2 or errno
};

struct TcpPrinterOptions {
    std::uint32_t address = 0;  // the module's IPAddress, first octet in the high byte
    std::uint16_t port = kRawPrinterPort;
    std::chrono::milliseconds connectTimeout = PrinterTiming{}.connectTimeout;
    std::stop_token stop;
};

class TcpPrinterTransport : public PrinterTransport {
  public:
    explicit TcpPrinterTransport(TcpPrinterOptions options) : options_(std::move(options)) {}

    TransportOpen open() override;
    void close() override { fd_.reset(); }
    std::string openMessage() const override;
    bool send(std::span<const std::uint8_t> bytes) override;
    std::optional<std::vector<std::uint8_t>> receive(std::size_t maxBytes,
                                                     std::chrono::milliseconds wait) override;
    bool reopensBetweenBlocks() const override { return false; }

    const TcpConnectResult& connectResult() const { return connect_; }

  private:
    TcpPrinterOptions options_;
    UniqueFd fd_;
    TcpConnectResult connect_;
};
