#pragma once
// A printer-class USB printer, simulated for the tests and the demo.
//
// On Linux such a printer is a node of the kernel's printer-class driver,
// /dev/usb/lpN, and its vendor and product ID sit in sysfs beside the USB
// interface the node belongs to. UsbPrinter builds the same shape under a
// root directory of its own:
//
//   ROOT/sys/class/usbmisc/lpN/device -> ../../../devices/usbsim/1-P/1-P:1.0
//   ROOT/sys/devices/usbsim/1-P/idVendor     "0dd4\n"  (four lower-case hex digits)
//   ROOT/sys/devices/usbsim/1-P/idProduct    "0201\n"
//   ROOT/sys/devices/usbsim/1-P/product      the model name
//   ROOT/dev/usb/lpN -> /dev/pts/M          (the slave side of a pty it owns)
//
// so a reader pointed at PRINTERMGR_SYSFS=ROOT/sys and PRINTERMGR_DEV=ROOT/dev
// finds it as it finds a real printer: resolve `device` canonically, read
// `../idVendor` and `../idProduct`, open the node. The pty is raw in both
// directions (cfmakeraw), as the printer-class driver passes bytes untouched.
//
// The printer side runs on a thread of its own until the object is destroyed
// and answers the three settings commands:
//
//   GS g W G  (1D 67 57 47)              -> the 256-byte record
//   GS g W S  (1D 67 57 53) + 256 bytes  -> stores the record, answers nothing
//   GS g 4 /  (1D 67 34 2F)              -> 16 bytes: a header byte and the link text
//
// Everything else goes to the printer's command interpreter (switches,
// information, code page: see printer_commands.h), which answers its reads
// and logs unknown bytes. Faults shape each answer (see RecordAnswer,
// LinkAnswer and PrinterFaults); they can be changed while the printer runs.
//
// Several printers share one root: each takes the next free lpN (lp0, lp1,
// ...) unless told which one, so printers of different models coexist; the
// USB port P is N + 1.

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "devsim/printer_commands.h"
#include "discovery/module_record.h"

namespace devsim {

inline constexpr std::array<std::uint8_t, 4> kUsbReadRecordCommand{0x1D, 0x67, 0x57, 0x47};
inline constexpr std::array<std::uint8_t, 4> kUsbWriteRecordCommand{0x1D, 0x67, 0x57, 0x53};
inline constexpr std::array<std::uint8_t, 4> kUsbLinkStatusCommand{0x1D, 0x67, 0x34, 0x2F};
inline constexpr std::size_t kUsbLinkAnswerLength = 16;
// The byte before the link text; readers skip it whatever it is.
inline constexpr std::uint8_t kUsbLinkHeaderByte = 0x01;

// How the printer answers GS g W G.
struct RecordAnswer {
    bool silent = false;  // takes the command, sends nothing
    // Sent before the record, then `stalePause`: leftovers of an earlier
    // answer ("NEW" of a KT410 that just restarted, or 64 bytes of noise
    // that begin with none of the record's type prefixes).
    std::vector<std::uint8_t> staleBytes;
    std::chrono::milliseconds stalePause{0};
    // Sends only the first `length` bytes of the record (0..256; 256 = whole).
    std::size_t length = 256;
    // 0: the record in one write; else pieces of this many bytes with
    // `chunkPause` after each piece but the last.
    std::size_t chunkSize = 0;
    std::chrono::milliseconds chunkPause{0};
    // The whole answer starts this late after the command arrived.
    std::chrono::milliseconds delay{0};
};

// How the printer answers GS g 4 /.
struct LinkAnswer {
    bool silent = false;
    // The text after the header byte, NUL-padded to 15 bytes (cut to 15 when
    // longer): "CONNECTED", "DISCONNECTED", "connected", "DISCONNEC", ...
    std::string text = "CONNECTED";
    std::uint8_t header = kUsbLinkHeaderByte;
};

struct UsbPrinterSetup {
    // The model name beside the node (sysfs "product"); readers match the
    // IDs, not this. devsim takes the managers' product ID for it.
    std::string model = "QX4200";
    std::uint16_t vendorId = 0x0dd4;
    std::uint16_t productId = 0x0201;
    ModuleRecord record{};  // answered to GS g W G until a write replaces it
    int index = -1;         // N of lpN; -1 takes the lowest one free under the root
    RecordAnswer recordAnswer;
    LinkAnswer linkAnswer;
    // Applied to each record written before it is stored, so that the next
    // read answers something else than was written (a different gateway, a
    // MAC in other letter case); empty: the record is stored as written.
    std::function<void(ModuleRecord&)> alterWritten;
    // The printer's own settings and information, and how it answers them.
    PrinterSetup printer;
};

class UsbPrinter {
  public:
    // Builds the tree under `root` (created when missing) and starts serving.
    // Throws std::runtime_error when the pty or a file cannot be made, or
    // when the asked lpN is already taken under the root.
    UsbPrinter(const std::filesystem::path& root, UsbPrinterSetup setup);
    // Stops the thread, closes the pty and removes what it added to the tree
    // (its lpN class directory, its device directory, its /dev node).
    ~UsbPrinter();
    UsbPrinter(const UsbPrinter&) = delete;
    UsbPrinter& operator=(const UsbPrinter&) = delete;

    int index() const;                            // N of lpN
    std::filesystem::path nodePath() const;       // ROOT/dev/usb/lpN (the symlink)
    std::filesystem::path ptyPath() const;        // /dev/pts/M it points to
    std::filesystem::path sysfsRoot() const;      // ROOT/sys  (PRINTERMGR_SYSFS)
    std::filesystem::path devRoot() const;        // ROOT/dev  (PRINTERMGR_DEV)
    std::filesystem::path interfacePath() const;  // canonical target of `device`

    // Everything here is safe to call while the printer serves.
    std::vector<std::uint8_t> received() const;        // every byte received, in order
    ModuleRecord record() const;                       // the record it answers now
    std::vector<ModuleRecord> writtenRecords() const;  // each GS g W S record as received
    int readCommands() const;                          // GS g W G seen
    int linkCommands() const;                          // GS g 4 / seen
    // How often the node was opened, and whether someone holds it open now,
    // counting every opener but the printer itself (a tool that finds the
    // printer by its IDs never opens a printer of another model). Exact at
    // the time of the call: opens that returned before it are counted.
    int opens() const;
    bool heldOpen() const;
    void setRecord(const ModuleRecord& record);
    void setRecordAnswer(const RecordAnswer& answer);
    void setLinkAnswer(const LinkAnswer& answer);
    void clearReceived();
    // The printer's own settings as its commands left them, and every
    // printer command it took (not the record and link commands).
    PrinterState printerState() const;
    std::vector<PrinterLogEntry> printerLog() const;
    void setPrinterState(const PrinterState& state);
    void setPrinterFaults(const PrinterFaults& faults);

    // Waits until at least `count` bytes have been received in all (for the
    // tests, which must not sleep blindly); false at the time-out.
    bool waitForReceived(std::size_t count, std::chrono::milliseconds timeout) const;
    // Waits until the printer log holds at least `entries` (its state then
    // shows every command logged); false at the time-out.
    bool waitForPrinterLog(std::size_t entries, std::chrono::milliseconds timeout) const;

  private:
    struct State;
    std::unique_ptr<State> state_;
};

}  // namespace devsim
