/*
 * Simulates a printer reached as a virtual COM port: a raw pty whose slave is linked as
 * ROOT/dev/ttyACMn, with a serving thread that feeds every byte read to PrinterCommands and writes
 * back its answers. The serving thread records the line's output speed from the slave's termios on
 * each read. It sets `switched` once a Lock command leaves the interface bit set in the first
 * switch byte. As in the USB printer, a self-pipe stops the thread, and the destructor removes
 * only the node link.
 */
#include "devsim/virtual_com_printer.h"
#include "devsim/raw_pty.h"

#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <unistd.h>

#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <stdexcept>
#include <string>
#include <system_error>
#include <thread>

#include "net/unique_fd.h"

namespace devsim {
namespace fs = std::filesystem;

namespace {

[[noreturn]] void fail(const std::string& what) {
    throw std::runtime_error("virtual COM printer: " + what + ": " + std::strerror(errno));
}

// Bit 0x20 of switches[0]; once set and locked, the printer counts as switched to the printer
// class.
constexpr std::uint8_t kInterfaceSwitchBit = 0x20;  // SW1-6

}  // namespace

struct VirtualComPrinter::State {
    int index = -1;
    fs::path root, node, pty;
    UniqueFd master;
    // Held open so the pty keeps its settings and the master sees no hang-up
    // between two openers of the node.
    UniqueFd slave;
    UniqueFd wakeRead, wakeWrite;
    std::thread thread;

    mutable std::mutex mutex;
    mutable std::condition_variable receivedChanged;
    std::vector<std::uint8_t> received;
    PrinterCommands commands;
    // Only ever set to true, never cleared, so it reports whether a switch happened at any time.
    bool switched = false;
    // B0 until the first read; afterwards, the output speed of the slave's settings at the latest
    // read.
    speed_t speed = B0;

    std::vector<std::uint8_t> pending;  // serving thread only

    void makePty() {
        RawPty opened = openRawPty("virtual COM printer");
        master = std::move(opened.master);
        slave = std::move(opened.slave);
        pty = std::move(opened.path);
        int pipeFds[2];
        if (::pipe2(pipeFds, O_CLOEXEC) != 0) fail("pipe");
        wakeRead.reset(pipeFds[0]);
        wakeWrite.reset(pipeFds[1]);
    }

    void makeNode(int wanted) {
        fs::create_directories(root / "dev");
        // Making the link claims the name, so printers made at once under one
        // root never take the same n.
        const auto claim = [&](int n) {
            std::error_code ec;
            // The error_code overload fails when the name already exists, so creating the link
            // both tests and claims ttyACMn in one step.
            fs::create_symlink(pty, root / "dev" / ("ttyACM" + std::to_string(n)), ec);
            return !ec;
        };
        if (wanted >= 0) {
            if (!claim(wanted))
                throw std::runtime_error("virtual COM printer: ttyACM" + std::to_string(wanted) +
                                         " is taken under " + root.string());
            index = wanted;
        } else {
            for (int n = 0; index < 0; ++n)
                if (claim(n)) index = n;
        }
        node = root / "dev" / ("ttyACM" + std::to_string(index));
    }

    bool send(const std::vector<std::uint8_t>& bytes) {
        return writeToMaster(master.get(), bytes, wakeRead.get()) == bytes.size();
    }

    // Caller holds the mutex.
    void takePending(std::vector<std::uint8_t>& answer) {
        std::size_t at = 0;
        while (at < pending.size()) {
            const std::size_t before = commands.log().size();
            // Each take consumes one command or returns 0 when the rest has not arrived.
            // Unconsumed bytes stay in `pending` for the next read.
            const std::size_t n = commands.take(std::span(pending).subspan(at), answer);
            if (n == 0) break;
            at += n;
            const auto& log = commands.log();
            // Only a newly logged Lock entry counts. A switch bit set by some other command does
            // not mark the printer switched until it is locked.
            if (log.size() > before && log.back().kind == PrinterLogEntry::Kind::Lock &&
                (commands.state().switches[0] & kInterfaceSwitchBit))
                switched = true;
        }
        // Erased once after the loop, so the offsets into `pending` stay valid while taking.
        pending.erase(pending.begin(), pending.begin() + static_cast<std::ptrdiff_t>(at));
    }

    void serve() {
        std::uint8_t buf[512];
        for (;;) {
            pollfd p[2] = {{master.get(), POLLIN, 0}, {wakeRead.get(), POLLIN, 0}};
            if (::poll(p, 2, -1) < 0) {
                if (errno == EINTR) continue;
                return;
            }
            if (p[1].revents) return;
            if (!(p[0].revents & POLLIN)) continue;
            const ssize_t n = ::read(master.get(), buf, sizeof buf);
            if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
            if (n <= 0) return;
            termios t{};
            // The speed is read from the slave, where the opener's tcsetattr lands. If the call
            // fails, the last known speed is kept.
            const bool haveSpeed = ::tcgetattr(slave.get(), &t) == 0;
            std::vector<std::uint8_t> answer;
            {
                std::lock_guard lock(mutex);
                received.insert(received.end(), buf, buf + n);
                if (haveSpeed) speed = ::cfgetospeed(&t);
                pending.insert(pending.end(), buf, buf + n);
                // Unlike the USB printer, commands are taken while the lock is held, so state, log
                // and `switched` change together for readers.
                takePending(answer);
            }
            receivedChanged.notify_all();
            // The answer is sent outside the lock so a slow reader cannot block the accessors.
            if (!answer.empty() && !send(answer)) return;
        }
    }
};

VirtualComPrinter::VirtualComPrinter(const fs::path& root, VirtualComPrinterSetup setup)
    : state_(std::make_unique<State>()) {
    State& s = *state_;
    // PrinterCommands is built before the pty, and the node claim may throw afterwards. In that
    // case the thread has not started yet, and State's destructor closes the fds.
    s.commands = PrinterCommands(std::move(setup.printer));
    fs::create_directories(root);
    s.root = fs::canonical(root);
    s.makePty();
    s.makeNode(setup.index);
    s.thread = std::thread([&s] { s.serve(); });
}

VirtualComPrinter::~VirtualComPrinter() {
    const char stop = 1;
    (void)!::write(state_->wakeWrite.get(), &stop, 1);
    if (state_->thread.joinable()) state_->thread.join();
    std::error_code ec;
    // The node is removed only after the join, and ignoring errors keeps the destructor from
    // throwing.
    fs::remove(state_->node, ec);
}

int VirtualComPrinter::index() const {
    return state_->index;
}
fs::path VirtualComPrinter::nodePath() const {
    return state_->node;
}
fs::path VirtualComPrinter::ptyPath() const {
    return state_->pty;
}
fs::path VirtualComPrinter::devRoot() const {
    return state_->root / "dev";
}

std::vector<std::uint8_t> VirtualComPrinter::received() const {
    std::lock_guard lock(state_->mutex);
    return state_->received;
}

PrinterState VirtualComPrinter::printerState() const {
    std::lock_guard lock(state_->mutex);
    return state_->commands.state();
}

std::vector<PrinterLogEntry> VirtualComPrinter::printerLog() const {
    std::lock_guard lock(state_->mutex);
    return state_->commands.log();
}

bool VirtualComPrinter::switchedToPrinterClass() const {
    std::lock_guard lock(state_->mutex);
    return state_->switched;
}

speed_t VirtualComPrinter::lineSpeed() const {
    std::lock_guard lock(state_->mutex);
    return state_->speed;
}

bool VirtualComPrinter::waitForReceived(std::size_t count,
                                        std::chrono::milliseconds timeout) const {
    std::unique_lock lock(state_->mutex);
    return state_->receivedChanged.wait_for(lock, timeout,
                                            [&] { return state_->received.size() >= count; });
}

}  // namespace devsim
