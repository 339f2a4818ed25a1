#pragma once
// A printer that runs as a virtual COM port instead of a printer-class
// device: its USB interface is a CDC-ACM serial port, which Linux shows as
// /dev/ttyACMn. VirtualComPrinter makes one under a root directory of its own,
//
//   ROOT/dev/ttyACMn -> /dev/pts/M   (the slave side of a pty it owns, raw)
//
// so a tool pointed at PRINTERMGR_DEV=ROOT/dev lists and opens it as it would
// a real one. The printer side speaks the printer command set
// (printer_commands.h) on a thread of its own. Its interface follows SW1-6:
// "ON" (bit clear) keeps the virtual COM port, "OFF" (bit set) asks for the
// printer class. A lock that closes a block leaving SW1-6 "OFF" switches the
// printer: a real one restarts as a printer-class device; this one records
// that it switched and goes on answering.

#include <termios.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <vector>

#include "devsim/printer_commands.h"

namespace devsim {

struct VirtualComPrinterSetup {
    int index = -1;        // n of ttyACMn; -1 takes the lowest one free under the root
    PrinterSetup printer;  // SW1 0: every switch "ON", so the port is a virtual COM port
};

class VirtualComPrinter {
  public:
    // Throws std::runtime_error when the pty cannot be made or the asked
    // ttyACMn is taken under the root.
    VirtualComPrinter(const std::filesystem::path& root, VirtualComPrinterSetup setup);
    // Stops the thread, closes the pty and removes the node.
    ~VirtualComPrinter();
    VirtualComPrinter(const VirtualComPrinter&) = delete;
    VirtualComPrinter& operator=(const VirtualComPrinter&) = delete;

    int index() const;
    std::filesystem::path nodePath() const;  // ROOT/dev/ttyACMn (the symlink)
    std::filesystem::path ptyPath() const;   // /dev/pts/M it points to
    std::filesystem::path devRoot() const;   // ROOT/dev (PRINTERMGR_DEV)

    // Safe while the printer serves.
    std::vector<std::uint8_t> received() const;  // every byte, in order
    PrinterState printerState() const;
    std::vector<PrinterLogEntry> printerLog() const;
    bool switchedToPrinterClass() const;
    // The line speed the port was set to when the last bytes arrived (B0
    // before any): what the tool opened it with.
    speed_t lineSpeed() const;
    // False when `count` bytes have not come within `timeout`.
    bool waitForReceived(std::size_t count, std::chrono::milliseconds timeout) const;

  private:
    struct State;
    std::unique_ptr<State> state_;
};

}  // namespace devsim
