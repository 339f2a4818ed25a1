/*
 * Finds USB printer-class nodes under sysfs, opens the first one whose vendor and product IDs
 * match a model row the program's profile accepts, and exchanges raw bytes with it through
 * non-blocking reads and writes bounded by poll waits. readRecord, writeRecord, validateRecord and
 * checkConnection each open the printer (readRecord and checkConnection reuse a descriptor already
 * open), run one exchange and close it again before returning. Record reads follow the profile's
 * RecordReadStyle and feed chunks to a RecordAssembler until it reports a complete record. Every
 * pause and wait comes from options_.timing; traces go to the caller's hook or the debug trace,
 * and debug mode appends received bytes to a dump file.
 */
#include "usb/usb_printer_channel.h"

#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <sstream>
#include <system_error>
#include <thread>

#include "net/hex_text.h"
#include "shell/trace_log.h"
#include "usb/usb_record_reader.h"

namespace fs = std::filesystem;

namespace {

// Byte sequences sent as they are: the first starts a record read in collectRecord, the second
// goes ahead of the record bytes in writeRecord, the third asks for the link answer in
// checkConnection.
constexpr std::array<std::uint8_t, 4> kReadRecordCommand{0x1D, 0x67, 0x57, 0x47};
constexpr std::array<std::uint8_t, 4> kWriteRecordCommand{0x1D, 0x67, 0x57, 0x53};
constexpr std::array<std::uint8_t, 4> kLinkStatusCommand{0x1D, 0x67, 0x34, 0x2F};
// The link answer buffer is this size and zero-filled; classifyLinkAnswer always gets the whole
// buffer, so bytes that never arrived read as zero.
constexpr std::size_t kLinkAnswerLength = 16;
// Rounds of the link check; a Connected or Disconnected answer ends it sooner.
constexpr int kLinkTries = 2;
// A write the node does not take at once is retried within the call limit;
// each call waits this long for room.
constexpr int kCommandWriteCalls = 10;

// Texts written to the trace at the matching steps of collectRecord, validateRecord and
// checkConnection.
constexpr std::string_view kTraceWrite = "Do WriteFile";
constexpr std::string_view kTraceWriteDone = "Do WriteFile Finished";
constexpr std::string_view kTraceSearch = "Search first part";
constexpr std::string_view kTraceValidation = "Data Validation";
constexpr std::string_view kTraceLinkReady = "(checkconnectTrace)Ready to write command...";
constexpr std::string_view kTraceLinkConnected = "(checkconnectTrace)CONNECTED";
constexpr std::string_view kTraceLinkDisconnected = "(checkconnectTrace)DISCONNEC";

// Takes the first word of a sysfs ID file and accepts only exactly four characters parsed as hex,
// e.g. "1a2b" gives 0x1A2B; a missing file, an empty file or "0x12" gives nullopt.
std::optional<std::uint16_t> readId(const fs::path& file) {
    std::ifstream in(file);
    std::string text;
    if (!(in >> text) || text.size() != 4) return std::nullopt;
    const auto v = parseHex(text, 4);
    if (!v) return std::nullopt;
    return static_cast<std::uint16_t>(*v);
}

// Accepts only "lp" followed by decimal digits: "lp0" gives 0 and "lp12" gives 12, while "lp",
// "lpx", "lp1a" give nullopt; from_chars takes a leading minus, so "lp-1" is turned away by the n
// < 0 test.
std::optional<int> lpIndex(const std::string& name) {
    if (name.size() < 3 || name.compare(0, 2, "lp") != 0) return std::nullopt;
    int n = 0;
    const char* first = name.data() + 2;
    const char* last = name.data() + name.size();
    const auto [end, ec] = std::from_chars(first, last, n);
    if (ec != std::errc() || end != last || n < 0) return std::nullopt;
    return n;
}

}  // namespace

// Each variable replaces UsbTree's default path only when it is set and non-empty; an empty
// variable keeps the default.
UsbTree UsbTree::fromEnvironment() {
    UsbTree t;
    if (const char* s = std::getenv("PRINTERMGR_SYSFS"); s && *s) t.sysfs = s;
    if (const char* d = std::getenv("PRINTERMGR_DEV"); d && *d) t.dev = d;
    return t;
}

// A missing class directory sets ec and leaves the loop with nothing to visit, so the result is
// empty rather than an exception. The node path is built as dev/usb/lpN, not read from sysfs.
// Sorting by index makes openPrinter take the lowest lpN when two nodes carry the same IDs,
// whatever order the directory lists them in.
std::vector<PrinterNode> findPrinterNodes(const UsbTree& tree) {
    std::vector<PrinterNode> nodes;
    std::error_code ec;
    const fs::path classDir = tree.sysfs / "class" / "usbmisc";
    for (const auto& entry : fs::directory_iterator(classDir, ec)) {
        const auto n = lpIndex(entry.path().filename().string());
        if (!n) continue;
        // `device` is a relative link into the device tree; its parent is the
        // USB device that carries the IDs. A lexical ".." would climb out of
        // the link's own directory instead.
        std::error_code linkEc;
        const fs::path iface = fs::canonical(entry.path() / "device", linkEc);
        if (linkEc) continue;
        const auto vendor = readId(iface.parent_path() / "idVendor");
        const auto product = readId(iface.parent_path() / "idProduct");
        if (!vendor || !product) continue;
        nodes.push_back({*n, tree.dev / "usb" / ("lp" + std::to_string(*n)), *vendor, *product});
    }
    std::sort(nodes.begin(), nodes.end(),
              [](const PrinterNode& a, const PrinterNode& b) { return a.index < b.index; });
    return nodes;
}

// The initializer of profile_ reads options_.program after the move, so options_ must be declared
// before profile_.
UsbPrinterChannel::UsbPrinterChannel(UsbChannelOptions options)
    : options_(std::move(options)), profile_(usbProfile(options_.program)) {}

// A caller's hook replaces the debug trace entirely; both are never written.
void UsbPrinterChannel::trace(const std::string& line) const {
    if (options_.trace)
        options_.trace(line);
    else
        debugTrace(line, options_.debug);
}

// Zero or negative durations return at once, so a timing of all zeros runs without sleeping.
void UsbPrinterChannel::pause(std::chrono::milliseconds ms) const {
    if (ms.count() > 0) std::this_thread::sleep_for(ms);
}

// Walks the model rows in kUsbModels order and opens the first node with the vendor ID and that
// row's product ID. An open error does not stop the search; only the first failure is kept as
// result and message. Example: row 0's node is busy and row 3's opens, giving Opened; had row 3
// failed with EACCES, the result would still be NodeBusy. When no row finds a node, NoPrinter gets
// its own message. fd_.reset() first closes any descriptor left open.
UsbOpenResult UsbPrinterChannel::openPrinter() {
    fd_.reset();
    openMessage_.clear();
    const std::vector<PrinterNode> nodes = findPrinterNodes(options_.tree);
    UsbOpenResult firstFailure = UsbOpenResult::NoPrinter;
    for (std::size_t row = 0; row < profile_.modelRows; ++row) {
        // Checked before opening: a printer of another model is never touched.
        if (!usbRowApplies(profile_, row, options_.selectedModel)) continue;
        const auto it = std::find_if(nodes.begin(), nodes.end(), [&](const PrinterNode& n) {
            return n.vendorId == options_.ids.vendorId &&
                   n.productId == options_.ids.productIds[row];
        });
        if (it == nodes.end()) continue;
        UniqueFd fd(::open(it->node.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC));
        if (!fd) {
            const int err = errno;
            const UsbOpenResult r = err == EBUSY                      ? UsbOpenResult::NodeBusy
                                    : (err == EACCES || err == EPERM) ? UsbOpenResult::NoPermission
                                                                      : UsbOpenResult::OpenFailed;
            if (firstFailure == UsbOpenResult::NoPrinter) {
                firstFailure = r;
                openMessage_ = usbOpenMessage(r, it->node.string(), std::strerror(err));
            }
            continue;
        }
        // The printer-class driver passes bytes untouched; a tty must too.
        if (::isatty(fd.get())) {
            termios tio{};
            if (::tcgetattr(fd.get(), &tio) == 0) {
                ::cfmakeraw(&tio);
                ::tcsetattr(fd.get(), TCSANOW, &tio);
            }
        }
        fd_ = std::move(fd);
        openedNode_ = it->node;
        openedModel_ = std::string(kUsbModels[row]);
        return UsbOpenResult::Opened;
    }
    if (firstFailure == UsbOpenResult::NoPrinter) openMessage_ = usbOpenMessage(firstFailure);
    return firstFailure;
}

// Every call counts toward callLimit, including those that wrote nothing; a zero write or
// EAGAIN/EINTR waits up to readWait for room, then tries again. Only other errors give Failed;
// running out of calls returns Ok with complete false, so callers check both. Example: 256 bytes
// to a node taking 64 per call need four calls and end complete.
UsbPrinterChannel::Io UsbPrinterChannel::writeAll(std::span<const std::uint8_t> bytes,
                                                  int callLimit, bool& complete) {
    complete = false;
    std::size_t done = 0;
    for (int call = 0; call < callLimit && done < bytes.size(); ++call) {
        const ssize_t n = ::write(fd_.get(), bytes.data() + done, bytes.size() - done);
        if (n > 0) {
            done += static_cast<std::size_t>(n);
            continue;
        }
        if (n < 0 && errno != EAGAIN && errno != EINTR) return Io::Failed;
        pollfd p{fd_.get(), POLLOUT, 0};
        ::poll(&p, 1, static_cast<int>(options_.timing.readWait.count()));
    }
    complete = done == bytes.size();
    return Io::Ok;
}

// Waits up to `wait` for input, then reads once up to into.size(). Returns 0 for nothing now
// (empty span, timeout, EINTR, EAGAIN, or a read of zero bytes), nullopt for a broken link (poll
// failure, POLLERR, POLLNVAL, a hang-up without data, other read errors), otherwise the byte
// count. Callers count 0 as an empty read and nullopt as an exchange error.
std::optional<std::size_t> UsbPrinterChannel::readOnce(std::span<std::uint8_t> into,
                                                       std::chrono::milliseconds wait) {
    if (into.empty()) return 0;
    pollfd p{fd_.get(), POLLIN, 0};
    const int ready = ::poll(&p, 1, static_cast<int>(wait.count()));
    if (ready < 0) return errno == EINTR ? std::optional<std::size_t>(0) : std::nullopt;
    if (ready == 0) return 0;
    if (p.revents & (POLLERR | POLLNVAL)) return std::nullopt;
    if (!(p.revents & POLLIN)) {
        // A pty whose printer side has gone reports only a hang-up.
        return (p.revents & POLLHUP) ? std::nullopt : std::optional<std::size_t>(0);
    }
    const ssize_t n = ::read(fd_.get(), into.data(), into.size());
    if (n < 0) {
        if (errno == EAGAIN || errno == EINTR) return 0;
        return std::nullopt;
    }
    return static_cast<std::size_t>(n);
}

// The answer keeps answerLength bytes however many arrived; a tail that never came stays zero, and
// a timeout gives an all-zero answer rather than nullopt. The open check happens in send.
std::optional<std::vector<std::uint8_t>> UsbPrinterChannel::query(
    std::span<const std::uint8_t> command, std::size_t answerLength) {
    if (!send(command)) return std::nullopt;
    pause(options_.timing.queryPause);
    std::vector<std::uint8_t> answer(answerLength, 0);
    const auto n = readOnce(answer, options_.timing.readWait);
    if (!n) return std::nullopt;
    return answer;
}

// True only when every byte went out within kCommandWriteCalls calls.
bool UsbPrinterChannel::send(std::span<const std::uint8_t> bytes) {
    if (!isOpen()) return false;
    bool complete = false;
    return writeAll(bytes, kCommandWriteCalls, complete) == Io::Ok && complete;
}

// Unlike query, the answer is cut to the bytes read, so a quiet printer gives an empty vector.
std::optional<std::vector<std::uint8_t>> UsbPrinterChannel::receive(std::size_t maxBytes) {
    if (!isOpen()) return std::nullopt;
    std::vector<std::uint8_t> answer(maxBytes, 0);
    const auto n = readOnce(answer, options_.timing.readWait);
    if (!n) return std::nullopt;
    answer.resize(*n);
    return answer;
}

// SearchFirstPart: each attempt sends the read command, pauses, then makes up to `reads` reads
// sized by nextReadSize; empty reads use up the count too. A failed attempt resets the assembler
// so the next starts fresh, and in validation pauses first. Example: the mgr profile allows 2
// attempts of 5 reads, 10 when validating. Other styles send once and read until complete or until
// emptyReadLimit empty reads; reads that bring bytes are not counted. `record` is assigned only on
// Ok.
UsbReadResult UsbPrinterChannel::collectRecord(ModuleRecord& record, bool validating) {
    const UsbTiming& t = options_.timing;
    RecordAssembler assembler(profile_.readStyle);
    bool complete = false;
    std::array<std::uint8_t, kUsbChunkSize> chunk{};

    if (profile_.readStyle == RecordReadStyle::SearchFirstPart) {
        const int reads = validating ? profile_.validationReads : profile_.readsPerAttempt;
        for (int attempt = 0; attempt < profile_.attempts; ++attempt) {
            if (attempt > 0 && validating) pause(t.beforeValidationRetry);
            trace(std::string(kTraceWrite));
            if (writeAll(kReadRecordCommand, kCommandWriteCalls, complete) != Io::Ok)
                return UsbReadResult::ExchangeError;
            trace(std::string(kTraceWriteDone));
            pause(t.afterReadCommand);
            for (int r = 0; r < reads && !assembler.complete(); ++r) {
                const auto n =
                    readOnce(std::span(chunk).first(assembler.nextReadSize()), t.readWait);
                if (!n) return UsbReadResult::ExchangeError;
                pause(t.betweenChunks);
                if (assembler.take(std::span(chunk).first(*n))) trace(std::string(kTraceSearch));
            }
            if (assembler.complete()) break;
            trace(std::to_string(attempt) + " : retryCount Again");
            assembler.reset();
        }
    } else {
        if (writeAll(kReadRecordCommand, kCommandWriteCalls, complete) != Io::Ok)
            return UsbReadResult::ExchangeError;
        // DropNewPrefix pauses after the command and reads with quickReadWait; Plain reads at once
        // with readWait.
        const bool quick = profile_.readStyle == RecordReadStyle::DropNewPrefix;
        if (quick) pause(t.afterReadCommandQuick);
        int empty = 0;
        while (!assembler.complete() && empty < profile_.emptyReadLimit) {
            const auto n = readOnce(std::span(chunk).first(assembler.nextReadSize()),
                                    quick ? t.quickReadWait : t.readWait);
            if (!n) return UsbReadResult::ExchangeError;
            if (*n == 0) {
                ++empty;
                continue;
            }
            assembler.take(std::span(chunk).first(*n));
        }
    }
    if (!assembler.complete()) return UsbReadResult::Incomplete;
    record = assembler.record();
    return UsbReadResult::Ok;
}

// Reuses an open descriptor or opens one; `record` stays untouched unless the read is Ok.
// Incomplete reads are still dumped; only an exchange error skips the dump. The printer is closed
// after every attempted exchange.
UsbReadResult UsbPrinterChannel::readRecord(ModuleRecord& record) {
    if (!isOpen() && openPrinter() != UsbOpenResult::Opened) return UsbReadResult::NotOpened;
    ModuleRecord read{};
    const UsbReadResult r = collectRecord(read, false);
    if (r != UsbReadResult::ExchangeError) dumpReadData(read, true);
    closePrinter();
    if (r == UsbReadResult::Ok) record = read;
    return r;
}

// Always reopens, since openPrinter drops any open descriptor. The record bytes are sent only
// after the whole command went out; a command not fully written or a write error gives
// ExchangeError, and record bytes left over after writeCallLimit calls give Incomplete.
UsbWriteResult UsbPrinterChannel::writeRecord(const ModuleRecord& record) {
    if (openPrinter() != UsbOpenResult::Opened) return UsbWriteResult::NotOpened;
    bool complete = false;
    UsbWriteResult result = UsbWriteResult::Ok;
    if (writeAll(kWriteRecordCommand, kCommandWriteCalls, complete) != Io::Ok || !complete)
        result = UsbWriteResult::ExchangeError;
    else if (writeAll(record, profile_.writeCallLimit, complete) != Io::Ok)
        result = UsbWriteResult::ExchangeError;
    else if (!complete)
        result = UsbWriteResult::Incomplete;
    // The printer restarts its network interface now; closing at once lets
    // the next operation find it again even if it re-enumerates.
    closePrinter();
    return result;
}

// Reads the record back with the validation read count and compares it to `written` through
// firstDifference over `layout`. A read-back that never completes is reported as NotOpened, like a
// failed open.
UsbCheckResult UsbPrinterChannel::validateRecord(const ModuleRecord& written,
                                                 const RecordLayout& layout) {
    trace(std::string(kTraceValidation));
    if (openPrinter() != UsbOpenResult::Opened) return UsbCheckResult::NotOpened;
    ModuleRecord readBack{};
    const UsbReadResult r = collectRecord(readBack, true);
    if (r != UsbReadResult::ExchangeError) dumpReadData(readBack, true);
    closePrinter();
    if (r == UsbReadResult::ExchangeError) return UsbCheckResult::ExchangeError;
    if (r != UsbReadResult::Ok) return UsbCheckResult::NotOpened;
    return firstDifference(written, readBack, layout) ? UsbCheckResult::RecordDiffers
                                                      : UsbCheckResult::Ok;
}

// Connected ends with Ok and Disconnected ends with Disconnected; any other classification pauses
// and tries again, and after kLinkTries undecided rounds the result stays Disconnected. A failed
// command write or read gives ExchangeError. The printer is closed in every case.
UsbCheckResult UsbPrinterChannel::checkConnection() {
    if (!isOpen() && openPrinter() != UsbOpenResult::Opened) return UsbCheckResult::NotOpened;
    trace(std::string(kTraceLinkReady));
    UsbCheckResult result = UsbCheckResult::Disconnected;
    for (int attempt = 0; attempt < kLinkTries; ++attempt) {
        trace("(checkconnectTrace)" + std::to_string(attempt) + " Cheking connection..");
        bool complete = false;
        if (writeAll(kLinkStatusCommand, kCommandWriteCalls, complete) != Io::Ok || !complete) {
            result = UsbCheckResult::ExchangeError;
            break;
        }
        pause(options_.timing.afterLinkCommand);
        std::array<std::uint8_t, kLinkAnswerLength> answer{};
        const auto n = readOnce(answer, options_.timing.readWait);
        if (!n) {
            result = UsbCheckResult::ExchangeError;
            break;
        }
        dumpReadData(std::span(answer).first(*n), false);
        // Only the received bytes go to the dump, but the classification sees the whole
        // zero-filled buffer.
        const LinkState state = classifyLinkAnswer(answer);
        if (state == LinkState::Connected) {
            trace(std::string(kTraceLinkConnected));
            result = UsbCheckResult::Ok;
            break;
        }
        if (state == LinkState::Disconnected) {
            trace(std::string(kTraceLinkDisconnected));
            break;
        }
        pause(options_.timing.betweenLinkTries);
    }
    closePrinter();
    return result;
}

// Writes only in debug mode, appending to dumpDirectory/kUsbDumpFileName; a file that cannot be
// opened is skipped without error. Each entry starts with a local-time line, or just a newline
// when localtime_r fails; key bytes are marked only for records.
void UsbPrinterChannel::dumpReadData(std::span<const std::uint8_t> bytes, bool isRecord) {
    if (!options_.debug) return;
    std::ofstream out(options_.dumpDirectory / kUsbDumpFileName, std::ios::app);
    if (!out) return;
    const std::time_t now = std::time(nullptr);
    char timeLine[64] = "\n";
    std::tm local{};
    if (::localtime_r(&now, &local))
        std::strftime(timeLine, sizeof timeLine, "%a %b %e %H:%M:%S %Y\n", &local);
    out << formatReadDump(bytes, timeLine, isRecord ? keyBytes(bytes) : ByteRange{});
}
