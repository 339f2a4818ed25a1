#pragma once
// The raw printing port 9100 of the simulated printers in one network
// namespace. The settings window's cross-subnet save connects to it to see
// whether a printer on another subnet can be reached; what arrives is read and
// dropped (nothing prints). One listener on the wildcard address serves every
// printer of the namespace. Construct it on a thread inside the namespace.

#include <atomic>
#include <cstdint>
#include <stop_token>

#include "net/unique_fd.h"

namespace devsim {

inline constexpr std::uint16_t kPrinterPort = 9100;

class PrinterPortServer {
  public:
    // Throws std::runtime_error when the port cannot be had.
    explicit PrinterPortServer(std::uint16_t port = kPrinterPort);
    // Accepts and drains connections until the token asks to stop.
    void run(std::stop_token stop);
    int connections() const { return connections_; }

  private:
    UniqueFd listener_;
    std::atomic<int> connections_{0};
};

}  // namespace devsim
