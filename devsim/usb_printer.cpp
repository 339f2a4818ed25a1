/*
 * Simulates a printer-class USB printer: it builds a sysfs-like tree and a /dev/usb/lpN symlink
 * under a root, backed by a raw pty whose master side a serving thread reads. The serving thread
 * appends every byte to `received` and to `pending`, and handlePending peels whole commands off
 * `pending`. Record reads, record writes and link queries are answered here; every other byte goes
 * to PrinterCommands. Callers on other threads read and change the shared state under `mutex`, and
 * `receivedChanged` wakes waiters. A byte on the wake pipe stops both the serving loop and any
 * pause inside an answer, so the destructor can join and then remove the tree.
 */
#include "devsim/usb_printer.h"
#include "devsim/raw_pty.h"

#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/inotify.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <mutex>
#include <stdexcept>
#include <system_error>
#include <thread>

#include "net/unique_fd.h"

namespace devsim {
namespace fs = std::filesystem;

namespace {

// Appends strerror(errno), so it is only meaningful right after a failing system call.
[[noreturn]] void fail(const std::string& what) {
    throw std::runtime_error("usb printer: " + what + ": " + std::strerror(errno));
}

// Formats as four lower-case hex digits, zero-padded: 0x0dd4 gives "0dd4", matching how sysfs
// writes USB IDs.
std::string hex4(std::uint16_t v) {
    char text[8];
    std::snprintf(text, sizeof text, "%04x", v);
    return text;
}

void writeTextFile(const fs::path& path, const std::string& text) {
    std::ofstream out(path, std::ios::trunc);
    out << text;
    // The stream's state is checked only after the write, so a failed open and a failed write both
    // throw here.
    if (!out) throw std::runtime_error("usb printer: cannot write " + path.string());
}

// Only a prefix match: bytes after the four command bytes are left for the caller.
bool startsWith(const std::vector<std::uint8_t>& bytes, const std::array<std::uint8_t, 4>& cmd) {
    return bytes.size() >= cmd.size() && std::equal(cmd.begin(), cmd.end(), bytes.begin());
}

// Whether the bytes so far could still become one of the commands.
bool couldBeCommand(const std::vector<std::uint8_t>& bytes) {
    // True only for a strict prefix: a full four-byte match is handled by startsWith, and an empty
    // buffer matches every command but is returned early by the caller.
    for (const auto& cmd : {kUsbReadRecordCommand, kUsbWriteRecordCommand, kUsbLinkStatusCommand})
        if (bytes.size() < cmd.size() && std::equal(bytes.begin(), bytes.end(), cmd.begin()))
            return true;
    return false;
}

}  // namespace

struct UsbPrinter::State {
    UsbPrinterSetup setup;
    int index = -1;
    // `interface` holds the relative-built path until makeTree ends, then its canonical form.
    fs::path root, classDir, deviceDir, node, pty, interface;
    UniqueFd master;
    // Held open so the pty keeps its raw settings and the master never sees
    // a hang-up between two openers of the node.
    UniqueFd slave;
    // A self-pipe: writing one byte to wakeWrite makes wakeRead readable, which ends serve() and
    // every pauseFor().
    UniqueFd wakeRead, wakeWrite;
    // Watches the pty for opens and closes by others; drained by the
    // accessors, so a count is never behind the caller's own opens.
    UniqueFd openWatch;
    std::thread thread;

    mutable std::mutex mutex;
    mutable std::condition_variable receivedChanged;
    std::vector<std::uint8_t> received;
    std::vector<ModuleRecord> written;
    int readCommands = 0;
    int linkCommands = 0;
    PrinterCommands commands;
    int opens = 0;
    // opens and closes count only the events seen so far; drainOpenWatch brings them up to date
    // before they are read.
    int closes = 0;

    // Caller holds the mutex.
    void drainOpenWatch() {
        // The watch is non-blocking, so the loop ends when read fails with EAGAIN once the queue
        // is empty. Each event occupies sizeof(inotify_event) plus its name length, which is how
        // `at` steps to the next one.
        alignas(inotify_event) char buf[4096];
        for (;;) {
            const ssize_t n = ::read(openWatch.get(), buf, sizeof buf);
            if (n <= 0) return;
            for (ssize_t at = 0; at < n;) {
                const auto* e = reinterpret_cast<const inotify_event*>(buf + at);
                if (e->mask & IN_OPEN) ++opens;
                if (e->mask & IN_CLOSE) ++closes;
                at += static_cast<ssize_t>(sizeof(inotify_event) + e->len);
            }
        }
    }

    std::vector<std::uint8_t> pending;  // serving thread only
    // Set by a write-record command; while set, the next 256 bytes of `pending` are the record,
    // whatever they look like.
    bool awaitingRecord = false;

    // Waits `pause` unless the printer is being destroyed; false then.
    bool pauseFor(std::chrono::milliseconds pause) {
        // poll returns 0 only on time-out; a readable wake pipe (1) or an error (-1) both report
        // that the printer is stopping. Example: a 100 ms delay polls for 100 ms and returns true.
        if (pause.count() <= 0) return true;
        pollfd p{wakeRead.get(), POLLIN, 0};
        return ::poll(&p, 1, static_cast<int>(pause.count())) == 0;
    }

    // False when the answer could not go out whole: nobody reads it, or the
    // printer is being destroyed.
    bool send(const std::uint8_t* data, std::size_t len) {
        // A short count means writeToMaster gave up early, which the serving loop treats as a
        // reason to stop.
        return writeToMaster(master.get(), {data, len}, wakeRead.get()) == len;
    }

    bool answerRecord() {
        RecordAnswer a;
        ModuleRecord r;
        {
            // The settings are copied under the lock so setters can change them mid-answer without
            // affecting the answer already being sent.
            std::lock_guard lock(mutex);
            a = setup.recordAnswer;
            r = setup.record;
        }
        if (a.silent) return true;
        if (!pauseFor(a.delay)) return false;
        if (!a.staleBytes.empty()) {
            if (!send(a.staleBytes.data(), a.staleBytes.size())) return false;
            if (!pauseFor(a.stalePause)) return false;
        }
        // Example: length 256 with chunkSize 64 sends pieces at 0, 64, 128 and 192, with
        // chunkPause three times between them; length 100 with chunkSize 64 sends 64 then 36
        // bytes.
        const std::size_t length = std::min(a.length, r.size());
        const std::size_t piece = a.chunkSize == 0 ? length : a.chunkSize;
        for (std::size_t at = 0; at < length; at += piece) {
            if (at > 0 && !pauseFor(a.chunkPause)) return false;
            if (!send(r.data() + at, std::min(piece, length - at))) return false;
        }
        return true;
    }

    bool answerLink() {
        LinkAnswer a;
        {
            std::lock_guard lock(mutex);
            a = setup.linkAnswer;
        }
        if (a.silent) return true;
        // Zero-initialised, so a text shorter than 15 bytes is NUL-padded; one longer is cut to
        // 15. Example: "CONNECTED" fills bytes 1 to 9, and bytes 10 to 15 stay zero.
        std::array<std::uint8_t, kUsbLinkAnswerLength> answer{};
        answer[0] = a.header;
        std::copy_n(a.text.begin(), std::min(a.text.size(), answer.size() - 1), answer.begin() + 1);
        return send(answer.data(), answer.size());
    }

    void storeWritten(ModuleRecord r) {
        std::lock_guard lock(mutex);
        // `written` keeps the record exactly as received; only the stored copy that later reads
        // answer passes through alterWritten.
        written.push_back(r);
        if (setup.alterWritten) setup.alterWritten(r);
        setup.record = r;
    }

    // Takes every whole command out of `pending`; false when the printer stops.
    bool handlePending() {
        for (;;) {
            // Checked before any command match, so record bytes that happen to start like a
            // command are still taken as record data.
            if (awaitingRecord) {
                if (pending.size() < ModuleRecord{}.size()) return true;
                ModuleRecord r;
                std::copy_n(pending.begin(), r.size(), r.begin());
                pending.erase(pending.begin(), pending.begin() + r.size());
                awaitingRecord = false;
                storeWritten(r);
                continue;
            }
            if (pending.empty()) return true;
            if (startsWith(pending, kUsbReadRecordCommand)) {
                pending.erase(pending.begin(), pending.begin() + 4);
                {
                    std::lock_guard lock(mutex);
                    ++readCommands;
                }
                if (!answerRecord()) return false;
            } else if (startsWith(pending, kUsbLinkStatusCommand)) {
                pending.erase(pending.begin(), pending.begin() + 4);
                {
                    std::lock_guard lock(mutex);
                    ++linkCommands;
                }
                if (!answerLink()) return false;
            } else if (startsWith(pending, kUsbWriteRecordCommand)) {
                pending.erase(pending.begin(), pending.begin() + 4);
                awaitingRecord = true;
            } else if (couldBeCommand(pending)) {
                // Example: pending holding just 1D 67 could still become any of the three
                // commands, so it waits for more bytes instead of passing them to the interpreter.
                return true;  // the rest of the command is on its way
            } else {
                std::vector<std::uint8_t> answer;
                std::size_t taken = 0;
                {
                    std::lock_guard lock(mutex);
                    // take returns how many bytes it consumed, and 0 when it needs more. It may
                    // log even when it consumes nothing, which is why the notify comes before the
                    // zero check.
                    taken = commands.take(pending, answer);
                }
                receivedChanged.notify_all();  // the log grew
                if (taken == 0) return true;
                pending.erase(pending.begin(),
                              pending.begin() + static_cast<std::ptrdiff_t>(taken));
                if (!answer.empty() && !send(answer.data(), answer.size())) return false;
            }
        }
    }

    void serve() {
        // The received log keeps every byte read, including command bytes and record payloads.
        std::uint8_t buf[512];
        for (;;) {
            pollfd p[2] = {{master.get(), POLLIN, 0}, {wakeRead.get(), POLLIN, 0}};
            if (::poll(p, 2, -1) < 0) {
                if (errno == EINTR) continue;
                return;
            }
            // The wake pipe is checked first, so a stop request wins even when data is also
            // waiting.
            if (p[1].revents) return;
            if (!(p[0].revents & POLLIN)) continue;
            const ssize_t n = ::read(master.get(), buf, sizeof buf);
            if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
            // A read of 0 or a hard error means the pty is gone, and serving ends.
            if (n <= 0) return;
            {
                std::lock_guard lock(mutex);
                received.insert(received.end(), buf, buf + n);
            }
            receivedChanged.notify_all();
            pending.insert(pending.end(), buf, buf + n);
            if (!handlePending()) return;
        }
    }

    void makePty() {
        RawPty opened = openRawPty("usb printer");
        master = std::move(opened.master);
        slave = std::move(opened.slave);
        pty = std::move(opened.path);
        // Only after our own open, which is not a tool's.
        openWatch.reset(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC));
        if (!openWatch || ::inotify_add_watch(openWatch.get(), pty.c_str(), IN_OPEN | IN_CLOSE) < 0)
            fail("inotify " + pty.string());
        int pipeFds[2];
        if (::pipe2(pipeFds, O_CLOEXEC) != 0) fail("pipe");
        wakeRead.reset(pipeFds[0]);
        wakeWrite.reset(pipeFds[1]);
    }

    void makeTree() {
        const fs::path sys = root / "sys";
        fs::create_directories(sys / "class" / "usbmisc");
        fs::create_directories(root / "dev" / "usb");
        // Claiming the class directory is atomic, so printers made at once
        // under one root never take the same N.
        const auto claim = [&](int n) {
            // create_directory returns false when the directory already exists, so two printers
            // racing for the same N cannot both succeed. An existing /dev node also marks N as
            // taken.
            return !fs::exists(root / "dev" / "usb" / ("lp" + std::to_string(n))) &&
                   fs::create_directory(sys / "class" / "usbmisc" / ("lp" + std::to_string(n)));
        };
        if (setup.index >= 0) {
            if (!claim(setup.index))
                throw std::runtime_error("usb printer: lp" + std::to_string(setup.index) +
                                         " is taken under " + root.string());
            // An explicitly asked N that is taken throws before classDir is set, so removeTree
            // will not delete another printer's directory.
            index = setup.index;
        } else {
            for (int n = 0; index < 0; ++n)
                if (claim(n)) index = n;
        }
        const std::string name = "lp" + std::to_string(index);
        classDir = sys / "class" / "usbmisc" / name;
        // A USB device directory named for its bus and port, holding the
        // interface directory that the printer-class node belongs to.
        const std::string port = "1-" + std::to_string(index + 1);
        deviceDir = sys / "devices" / "usbsim" / port;
        interface = deviceDir / (port + ":1.0");
        fs::create_directories(interface);
        writeTextFile(deviceDir / "idVendor", hex4(setup.vendorId) + "\n");
        writeTextFile(deviceDir / "idProduct", hex4(setup.productId) + "\n");
        writeTextFile(deviceDir / "product", setup.model + "\n");
        writeTextFile(classDir / "dev", "180:" + std::to_string(index) + "\n");
        // A relative link from sys/class/usbmisc/lpN up three levels to sys, so the tree stays
        // valid if the root is moved or bind-mounted.
        fs::create_directory_symlink(fs::path("../../../devices/usbsim") / port / (port + ":1.0"),
                                     classDir / "device");
        node = root / "dev" / "usb" / name;
        fs::create_symlink(pty, node);
        // root is already canonical, so this yields the same path a reader gets by resolving
        // `device` canonically.
        interface = fs::canonical(interface);
    }

    void removeTree() noexcept {
        // The error_code overloads never throw, which the destructor and the constructor's catch
        // both rely on. Empty paths mark parts that were never made.
        std::error_code ec;
        if (!node.empty()) fs::remove(node, ec);
        if (!deviceDir.empty()) fs::remove_all(deviceDir, ec);
        if (!classDir.empty()) fs::remove_all(classDir, ec);
    }
};

UsbPrinter::UsbPrinter(const fs::path& root, UsbPrinterSetup setup)
    : state_(std::make_unique<State>()) {
    State& s = *state_;
    s.setup = std::move(setup);
    s.commands = PrinterCommands(s.setup.printer);
    fs::create_directories(root);
    // Canonical root so the pty symlink and the interface path compare equal to what readers
    // resolve.
    s.root = fs::canonical(root);
    // The pty comes first because makeTree links the node to its path. A failure here throws
    // before any tree exists.
    s.makePty();
    try {
        s.makeTree();
    } catch (...) {
        s.removeTree();
        throw;
    }
    // Started last, once every field it reads is set. Capturing `s` by reference is fine because
    // State lives on the heap behind state_ and outlives the join in the destructor.
    s.thread = std::thread([&s] { s.serve(); });
}

UsbPrinter::~UsbPrinter() {
    const char stop = 1;
    (void)!::write(state_->wakeWrite.get(), &stop, 1);
    if (state_->thread.joinable()) state_->thread.join();
    // The tree is removed after the join, so no answer is still being written when the node
    // disappears. The fds close later, with State.
    state_->removeTree();
}

int UsbPrinter::index() const {
    return state_->index;
}
fs::path UsbPrinter::nodePath() const {
    return state_->node;
}
fs::path UsbPrinter::ptyPath() const {
    return state_->pty;
}
fs::path UsbPrinter::sysfsRoot() const {
    return state_->root / "sys";
}
fs::path UsbPrinter::devRoot() const {
    return state_->root / "dev";
}
fs::path UsbPrinter::interfacePath() const {
    return state_->interface;
}

std::vector<std::uint8_t> UsbPrinter::received() const {
    std::lock_guard lock(state_->mutex);
    return state_->received;
}

ModuleRecord UsbPrinter::record() const {
    std::lock_guard lock(state_->mutex);
    return state_->setup.record;
}

std::vector<ModuleRecord> UsbPrinter::writtenRecords() const {
    std::lock_guard lock(state_->mutex);
    return state_->written;
}

int UsbPrinter::readCommands() const {
    std::lock_guard lock(state_->mutex);
    return state_->readCommands;
}

int UsbPrinter::linkCommands() const {
    std::lock_guard lock(state_->mutex);
    return state_->linkCommands;
}

int UsbPrinter::opens() const {
    std::lock_guard lock(state_->mutex);
    // The watch is drained under the lock, so every open that finished before this call is
    // counted.
    state_->drainOpenWatch();
    return state_->opens;
}

bool UsbPrinter::heldOpen() const {
    std::lock_guard lock(state_->mutex);
    state_->drainOpenWatch();
    // More opens than closes means some opener still holds the node.
    return state_->opens > state_->closes;
}

void UsbPrinter::setRecord(const ModuleRecord& record) {
    std::lock_guard lock(state_->mutex);
    state_->setup.record = record;
}

void UsbPrinter::setRecordAnswer(const RecordAnswer& answer) {
    std::lock_guard lock(state_->mutex);
    state_->setup.recordAnswer = answer;
}

void UsbPrinter::setLinkAnswer(const LinkAnswer& answer) {
    std::lock_guard lock(state_->mutex);
    state_->setup.linkAnswer = answer;
}

void UsbPrinter::clearReceived() {
    std::lock_guard lock(state_->mutex);
    state_->received.clear();
}

PrinterState UsbPrinter::printerState() const {
    std::lock_guard lock(state_->mutex);
    return state_->commands.state();
}

std::vector<PrinterLogEntry> UsbPrinter::printerLog() const {
    std::lock_guard lock(state_->mutex);
    return state_->commands.log();
}

void UsbPrinter::setPrinterState(const PrinterState& state) {
    std::lock_guard lock(state_->mutex);
    state_->commands.setState(state);
}

void UsbPrinter::setPrinterFaults(const PrinterFaults& faults) {
    std::lock_guard lock(state_->mutex);
    state_->commands.setFaults(faults);
}

bool UsbPrinter::waitForPrinterLog(std::size_t entries, std::chrono::milliseconds timeout) const {
    std::unique_lock lock(state_->mutex);
    // receivedChanged is also notified after each interpreter command, so this predicate is
    // rechecked whenever the log may have grown.
    return state_->receivedChanged.wait_for(
        lock, timeout, [&] { return state_->commands.log().size() >= entries; });
}

bool UsbPrinter::waitForReceived(std::size_t count, std::chrono::milliseconds timeout) const {
    std::unique_lock lock(state_->mutex);
    return state_->receivedChanged.wait_for(lock, timeout,
                                            [&] { return state_->received.size() >= count; });
}

}  // namespace devsim
