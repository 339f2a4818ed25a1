#pragma once
// The USB printer-class channel: finds a supported printer among the nodes of
// the kernel's printer-class driver, opens it and exchanges the settings
// commands with blocking writes and reads and fixed pauses.
//
// A printer is /dev/usb/lpN; its vendor and product ID sit in sysfs beside
// the USB interface that /sys/class/usbmisc/lpN/device points to. Both roots
// can be moved (PRINTERMGR_SYSFS, PRINTERMGR_DEV) so that tests and the demo
// use a tree whose nodes are ptys. A node that is a terminal (a printer in
// virtual-COM mode, a pty) is put in raw mode.
//
// The channel blocks its caller for seconds; windows run it on a worker.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "discovery/module_record.h"
#include "net/unique_fd.h"
#include "usb/usb_model_table.h"
#include "usb/usb_results.h"
#include "usb/usb_timing.h"

struct UsbTree {
    std::filesystem::path sysfs = "/sys";
    std::filesystem::path dev = "/dev";
    // PRINTERMGR_SYSFS and PRINTERMGR_DEV where set.
    static UsbTree fromEnvironment();
};

struct PrinterNode {
    int index = 0;               // N of lpN
    std::filesystem::path node;  // <dev>/usb/lpN
    std::uint16_t vendorId = 0;
    std::uint16_t productId = 0;
};

// The printer-class nodes whose IDs can be read, in index order.
std::vector<PrinterNode> findPrinterNodes(const UsbTree& tree);

// The file the debug dump appends to.
inline constexpr std::string_view kUsbDumpFileName = "debuging.txt";

struct UsbChannelOptions {
    Deliverable program = Deliverable::mgr;
    std::string selectedModel;  // mgr: the model the launcher chose; empty: any
    UsbIds ids;
    UsbTree tree;
    UsbTiming timing;
    bool debug = false;  // debugmode.dat was present when the window was shown
    std::filesystem::path dumpDirectory = ".";
    // Receives the trace lines; unset: the system log, when `debug` is set.
    std::function<void(const std::string&)> trace;
};

class UsbPrinterChannel {
  public:
    explicit UsbPrinterChannel(UsbChannelOptions options);

    // Opens the first supported printer of an applicable model. Nodes of
    // models that do not apply are never opened.
    UsbOpenResult openPrinter();
    bool isOpen() const { return fd_.valid(); }
    void closePrinter() { fd_.reset(); }
    // The message of the last failed open, naming the node.
    const std::string& openMessage() const { return openMessage_; }
    // The node and model of the open (or last opened) printer.
    const std::filesystem::path& openedNode() const { return openedNode_; }
    const std::string& openedModel() const { return openedModel_; }

    // Writes `command`, waits, reads once up to `answerLength` bytes. Uses an
    // open handle as it is (the caller's sequence closes it); nothing on
    // failure.
    std::optional<std::vector<std::uint8_t>> query(std::span<const std::uint8_t> command,
                                                   std::size_t answerLength);
    // The two halves of a query, for callers that keep their own pauses: all
    // of `bytes` written (false when the node failed), and one read of at
    // most `maxBytes` giving what came (empty when nothing did within the
    // read wait; nothing when the node failed).
    bool send(std::span<const std::uint8_t> bytes);
    std::optional<std::vector<std::uint8_t>> receive(std::size_t maxBytes);

    UsbReadResult readRecord(ModuleRecord& record);
    UsbWriteResult writeRecord(const ModuleRecord& record);
    // Reads the record back and compares it with `written` through `layout`.
    UsbCheckResult validateRecord(const ModuleRecord& written, const RecordLayout& layout);
    UsbCheckResult checkConnection();

    // Appends one block to the dump file (debug mode only). Record dumps have
    // their key slots masked.
    void dumpReadData(std::span<const std::uint8_t> bytes, bool isRecord);

  private:
    enum class Io { Ok, Failed };
    Io writeAll(std::span<const std::uint8_t> bytes, int callLimit, bool& complete);
    // One read: what has arrived, waiting at most `wait` for the first byte.
    std::optional<std::size_t> readOnce(std::span<std::uint8_t> into,
                                        std::chrono::milliseconds wait);
    // One pass of the record read of this program; ok() when 256 bytes came.
    UsbReadResult collectRecord(ModuleRecord& record, bool validating);
    void trace(const std::string& line) const;
    void pause(std::chrono::milliseconds ms) const;

    UsbChannelOptions options_;
    const UsbProfile& profile_;
    UniqueFd fd_;
    std::string openMessage_;
    std::filesystem::path openedNode_;
    std::string openedModel_;
};
