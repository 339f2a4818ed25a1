#pragma once
// The raw printing port 9100 of the simulated printers in one network
// namespace. Nothing prints; what arrives goes to the printer's command
// interpreter (printer_commands.h), which answers reads of its switches and
// information and takes sets between unlock and lock. Each printer is the one
// at the address a connection came to: its settings and log live as long as
// the server, across connections, and commands may be split over reads or
// batched. Construct the server on a thread inside the namespace.

#include <netinet/in.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <mutex>
#include <stop_token>
#include <vector>

#include "devsim/printer_commands.h"
#include "net/unique_fd.h"

namespace devsim {

inline constexpr std::uint16_t kPrinterPort = 9100;

enum class PrinterPortMode {
    Open,
    Refused,  // nothing listens on the address: connecting fails at once
    Closed,   // connections are taken and closed before a byte is read
};

struct PrinterPortSetup {
    in_addr_t address = 0;  // network byte order
    PrinterSetup printer;
    PrinterPortMode mode = PrinterPortMode::Open;
};

class PrinterPortServer {
  public:
    // One listener on the wildcard address: every address of the namespace
    // takes connections, each with a printer of default settings made at its
    // first connection. Throws std::runtime_error when the port cannot be had.
    explicit PrinterPortServer(std::uint16_t port = kPrinterPort);
    // One listener for each printer's address (none for a refused port), so
    // other addresses of the namespace refuse connections.
    explicit PrinterPortServer(const std::vector<PrinterPortSetup>& printers,
                               std::uint16_t port = kPrinterPort);
    // Serves connections until the token asks to stop.
    void run(std::stop_token stop);
    int connections() const { return connections_; }

    // Safe while the server runs. The address is in network byte order;
    // std::out_of_range for an address with no printer (yet).
    PrinterState printerState(in_addr_t address) const;
    std::vector<PrinterLogEntry> printerLog(in_addr_t address) const;
    void setPrinterState(in_addr_t address, const PrinterState& state);
    void setPrinterFaults(in_addr_t address, const PrinterFaults& faults);
    bool hasPrinter(in_addr_t address) const;
    // Waits until the printer's log holds at least `entries`; false at the
    // time-out or when there is no printer at the address.
    bool waitForPrinterLog(in_addr_t address, std::size_t entries,
                           std::chrono::milliseconds timeout) const;

  private:
    struct Printer {
        PrinterCommands commands;
        PrinterPortMode mode = PrinterPortMode::Open;
    };
    struct Connection {
        UniqueFd fd;
        in_addr_t local = 0;
        std::vector<std::uint8_t> pending;
    };

    void listenOn(in_addr_t address, std::uint16_t port);
    void accept(int listener, std::vector<Connection>& open);
    bool serve(Connection& c);  // false: drop the connection

    std::vector<UniqueFd> listeners_;
    bool wildcard_ = false;
    mutable std::mutex mutex_;
    mutable std::condition_variable logGrew_;
    std::map<in_addr_t, Printer> printers_;
    std::atomic<int> connections_{0};
};

}  // namespace devsim
