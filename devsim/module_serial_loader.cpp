/*
 * Simulates a module's serial firmware loader on a pty, served by one thread on the master side
 * while clients open the ROOT/dev node, a symlink to the pty. startLoader() wakes that thread
 * through an eventfd. After menuDelay the thread prints the menu. "U" switches to XMODEM
 * receiving, which sends start requests, checks and stores each block, answers ACK or NAK, and on
 * EOT reports completion. Every field the accessors read is guarded by one mutex and copied out
 * under it. After each loop pass the thread notifies `changed`, so the waitFor* calls can block
 * until a phase or byte count is reached. The destructor stops and joins the thread, then removes
 * the node.
 */
#include "devsim/module_serial_loader.h"
#include "devsim/raw_pty.h"

#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <mutex>
#include <numeric>
#include <optional>
#include <stdexcept>
#include <string_view>
#include <system_error>
#include <thread>

#include "net/unique_fd.h"

namespace devsim {
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

// errno is read when the exception is built, so call this right after the failing system call,
// before anything else can change errno.
[[noreturn]] void fail(const std::string& what) {
    throw std::runtime_error("serial loader: " + what + ": " + std::strerror(errno));
}

// What the loader prints. The PC side looks only for "Update" in the menu and
// for "Downloading" in the answer to "U".
constexpr std::string_view kMenu =
    "\r\n\r\nQX-5100LAN serial loader\r\n  U: Update firmware\r\nSelect: ";
constexpr std::string_view kMenuWithoutUpdate =
    "\r\n\r\nQX-5100LAN serial loader\r\n  R: Run firmware\r\nSelect: ";
constexpr std::string_view kDownloading = "U\r\nDownloading: send the image by XMODEM\r\n";
constexpr std::string_view kComplete = "\r\nDownload complete, image written\r\nU: restart\r\n";

constexpr std::uint8_t kUpdateKey = 'U';
// A pty whose reader went away fills up; what does not fit in this long is
// lost, as on a serial line with nobody listening.
constexpr int kWriteWaitMs = 200;

// Only these three prefixes are accepted. The check runs in the constructor before any directory,
// pty or link is made.
bool validNodeName(const std::string& n) {
    return n == "ttyS" || n == "ttyUSB" || n == "ttyACM";
}

}  // namespace

// Names for the reports devsim prints. A value outside the enum gets "?".
const char* loaderPhaseName(LoaderPhase p) {
    switch (p) {
        case LoaderPhase::Off:
            return "off";
        case LoaderPhase::Menu:
            return "menu";
        case LoaderPhase::Receiving:
            return "receiving";
        case LoaderPhase::Transferred:
            return "transferred";
        case LoaderPhase::Restarted:
            return "restarted";
    }
    return "?";
}

const char* verdictName(LoaderBlock::Verdict v) {
    using V = LoaderBlock::Verdict;
    switch (v) {
        case V::Stored:
            return "stored";
        case V::Repeat:
            return "repeat";
        case V::BadComplement:
            return "bad complement";
        case V::BadChecksum:
            return "bad checksum";
        case V::OutOfSequence:
            return "out of sequence";
        case V::Refused:
            return "refused";
        case V::Short:
            return "short";
    }
    return "?";
}

// The serving thread holds a reference to this object, so it lives behind a unique_ptr and must
// outlive the thread; the destructor joins the thread before the object is freed.
struct ModuleSerialLoader::State {
    SerialLoaderSetup setup;
    fs::path root, node, pty;
    std::string nodeName;
    UniqueFd master;
    // Held open so the pty keeps its settings and the master sees no hang-up
    // between two openers of the node.
    UniqueFd slave;
    UniqueFd wake;
    std::atomic<bool> stopping{false};
    std::thread thread;

    mutable std::mutex mutex;
    mutable std::condition_variable changed;
    // Shared with the accessors, under the mutex.
    std::size_t starts = 0;
    bool startRequested = false;
    LoaderPhase phase = LoaderPhase::Off;
    std::vector<std::uint8_t> image;
    std::vector<LoaderBlock> blocks;
    std::vector<LoaderLogEntry> log;
    std::vector<std::uint8_t> sentBytes, receivedBytes;
    // Stays B0 until a read arrives while tcgetattr on the slave succeeds; after that it holds the
    // output speed of the line settings at the moment of that read.
    speed_t speed = B0;

    // The loader's own state, also under the mutex (taken by the serving
    // thread while it works).
    struct Answer {
        Clock::time_point due;
        std::uint8_t byte;
    };
    // Set only between start() and the showing of the menu; empty when the noMenu fault keeps the
    // loader silent.
    std::optional<Clock::time_point> menuDue;
    std::deque<Answer> answers;
    std::vector<std::uint8_t> input;  // an XMODEM frame being gathered
    bool blocksStarted = false;
    Clock::time_point nextStart, lastActivity;
    int startTriesLeft = 0;
    int timeoutsInRow = 0;
    // XMODEM numbers its first block 1, and each transfer starts counting here again.
    std::uint8_t expected = 1;
    int fileBlocks = 0;  // blocks stored in this transfer
    // Makes dropAckOfBlock drop a single ACK per transfer, so the ACK the sender gets for the
    // repeat of that block does go out.
    bool ackDropped = false;

    void makePty() {
        RawPty opened = openRawPty("serial loader");
        master = std::move(opened.master);
        slave = std::move(opened.slave);
        pty = std::move(opened.path);
        wake.reset(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
        if (!wake) fail("eventfd");
    }

    // create_symlink fails when the name already exists, so the search takes the lowest free n.
    // For example, with ttyS0 and ttyS1 present it gets ttyS2. A wanted index that is taken throws
    // instead of falling back.
    void makeNode(const std::string& prefix, int wanted) {
        fs::create_directories(root / "dev");
        // Making the link claims the name, so loaders made at once under one
        // root never take the same n.
        const auto claim = [&](int n) {
            std::error_code ec;
            fs::create_symlink(pty, root / "dev" / (prefix + std::to_string(n)), ec);
            return !ec;
        };
        int index = -1;
        if (wanted >= 0) {
            if (!claim(wanted))
                throw std::runtime_error("serial loader: " + prefix + std::to_string(wanted) +
                                         " is taken under " + root.string());
            index = wanted;
        } else {
            for (int n = 0; index < 0; ++n)
                if (claim(n)) index = n;
        }
        nodeName = prefix + std::to_string(index);
        node = root / "dev" / nodeName;
    }

    void send(std::string_view text) { send(std::vector<std::uint8_t>(text.begin(), text.end())); }

    void send(const std::vector<std::uint8_t>& bytes) {
        // Only the bytes writeToMaster reports as written are logged and counted, so sent() shows
        // what reached the pty, not what was meant to be sent.
        const std::size_t at = writeToMaster(master.get(), bytes, -1, kWriteWaitMs);
        if (at == 0) return;
        const std::vector<std::uint8_t> out(bytes.begin(),
                                            bytes.begin() + static_cast<std::ptrdiff_t>(at));
        sentBytes.insert(sentBytes.end(), out.begin(), out.end());
        log.push_back({LoaderLogEntry::Direction::Sent, out, Clock::now()});
        lastActivity = Clock::now();
    }

    // Resets the loader to Off and schedules the menu. The image and blocks of an earlier transfer
    // are kept until the next "U" clears them.
    void start(Clock::time_point now) {
        answers.clear();
        input.clear();
        menuDue.reset();
        phase = LoaderPhase::Off;
        // A module whose loader does not come up stays silent on its serial side.
        if (!setup.faults.noMenu) menuDue = now + setup.timing.menuDelay;
    }

    void showMenu() {
        send(setup.faults.menuWithoutUpdate ? kMenuWithoutUpdate : kMenu);
        phase = LoaderPhase::Menu;
        input.clear();
    }

    void beginReceiving(Clock::time_point now) {
        send(kDownloading);
        phase = LoaderPhase::Receiving;
        image.clear();
        blocks.clear();
        input.clear();
        answers.clear();
        blocksStarted = false;
        // The first NAK waits one interval: the sender is still reading the
        // answer to "U" and would take an early one for part of it.
        nextStart = now + setup.timing.startInterval;
        startTriesLeft = setup.timing.startTries;
        timeoutsInRow = 0;
        expected = 1;
        fileBlocks = 0;
        ackDropped = false;
        lastActivity = now;
    }

    // Answers queue in arrival order, each due answerDelay after its block. onTime sends them
    // oldest first.
    void answer(std::uint8_t byte, Clock::time_point now) {
        answers.push_back({now + setup.faults.answerDelay, byte});
    }

    // Requires input to start with SOH and hold at least kBlockSize bytes. The checks run in
    // order: forced refusal, complement, checksum, then sequence. For example, block 3 needs
    // complement 0xFC (3 + 0xFC = 0xFF), and the checksum is the data bytes summed mod 256. An
    // answer of 0 means nothing is sent.
    void takeBlock(Clock::time_point now) {
        using V = LoaderBlock::Verdict;
        LoaderBlock b;
        b.number = input[1];
        b.complement = input[2];
        b.checksum = input[kBlockSize - 1];
        const auto dataBegin = input.begin() + 3;
        const auto dataEnd = dataBegin + static_cast<std::ptrdiff_t>(kDataSize);
        const auto sum = static_cast<std::uint8_t>(std::accumulate(dataBegin, dataEnd, 0u));
        b.answer = kNak;
        if (setup.faults.nakEveryBlock) {
            b.verdict = V::Refused;
        } else if (b.number + b.complement != 0xFF) {
            b.verdict = V::BadComplement;
        } else if (sum != b.checksum) {
            b.verdict = V::BadChecksum;
        } else if (b.number == expected) {
            b.verdict = V::Stored;
            image.insert(image.end(), dataBegin, dataEnd);
            ++expected;  // wraps after 255 to 0, as the sender's does
            ++fileBlocks;
            b.answer = kAck;
            if (fileBlocks == setup.faults.dropAckOfBlock && !ackDropped) {
                ackDropped = true;
                b.answer = 0;
            }
        } else if (fileBlocks > 0 && b.number == static_cast<std::uint8_t>(expected - 1)) {
            b.verdict = V::Repeat;
            b.answer = kAck;
        } else {
            b.verdict = V::OutOfSequence;
        }
        blocks.push_back(b);
        if (b.answer) answer(b.answer, now);
        // Removing only this frame leaves any following bytes in input for the next pass of
        // receive()'s loop.
        input.erase(input.begin(), input.begin() + static_cast<std::ptrdiff_t>(kBlockSize));
    }

    void receive(Clock::time_point now) {
        // An incomplete frame returns and waits for more bytes. EOT ends the loop by leaving the
        // Receiving phase.
        while (!input.empty() && phase == LoaderPhase::Receiving) {
            const std::uint8_t first = input.front();
            if (first == kSoh) {
                if (input.size() < kBlockSize) return;
                blocksStarted = true;
                timeoutsInRow = 0;
                takeBlock(now);
            } else if (first == kEot) {
                input.clear();
                // Dropping the queued answers keeps a delayed ACK or NAK from arriving after the
                // completion text.
                answers.clear();
                send(std::vector<std::uint8_t>{kAck});
                send(kComplete);
                phase = LoaderPhase::Transferred;
            } else {
                input.erase(input.begin());  // line noise between frames
            }
        }
    }

    void take(const std::uint8_t* data, std::size_t n, Clock::time_point now) {
        receivedBytes.insert(receivedBytes.end(), data, data + n);
        log.push_back({LoaderLogEntry::Direction::Received, {data, data + n}, now});
        lastActivity = now;
        // Matches "U" anywhere in the chunk read, so a "U" surrounded by other bytes still counts.
        const bool hasKey = std::find(data, data + n, kUpdateKey) != data + n;
        switch (phase) {
            case LoaderPhase::Off:
            case LoaderPhase::Restarted:
                break;
            case LoaderPhase::Menu:
                if (hasKey && !setup.faults.menuWithoutUpdate) beginReceiving(now);
                break;
            case LoaderPhase::Receiving:
                input.insert(input.end(), data, data + n);
                receive(now);
                break;
            // Only "U" leaves Transferred. Restarted, like Off, ignores input until startLoader()
            // runs again.
            case LoaderPhase::Transferred:
                if (hasKey) phase = LoaderPhase::Restarted;
                break;
        }
    }

    // A receiver that waited in vain goes back to its menu.
    void giveUp() {
        answers.clear();
        showMenu();
    }

    // Runs on every loop pass. It shows a menu that is due, sends the answers that are due, then
    // handles start requests or block timeouts while receiving.
    void onTime(Clock::time_point now) {
        if (menuDue && now >= *menuDue) {
            menuDue.reset();
            showMenu();
        }
        while (!answers.empty() && answers.front().due <= now) {
            send(std::vector<std::uint8_t>{answers.front().byte});
            answers.pop_front();
        }
        if (phase != LoaderPhase::Receiving) return;
        if (!blocksStarted && input.empty()) {
            if (now < nextStart) return;
            // The post-decrement sends exactly startTries requests. With startTries 3, the counter
            // goes 3→2, 2→1, 1→0 on three requests, and the fourth due time gives up.
            if (startTriesLeft-- <= 0) return giveUp();
            send(std::vector<std::uint8_t>{setup.faults.startWithC ? kCrcRequest : kNak});
            nextStart = now + setup.timing.startInterval;
        } else if (answers.empty() && now - lastActivity >= setup.timing.blockTimeout) {
            if (!input.empty()) {
                LoaderBlock b;
                b.number = input.size() > 1 ? input[1] : 0;
                b.complement = input.size() > 2 ? input[2] : 0;
                b.verdict = LoaderBlock::Verdict::Short;
                b.answer = kNak;
                blocks.push_back(b);
                input.clear();
            }
            // Only a frame starting with SOH resets timeoutsInRow. With blockTimeouts 2, the third
            // timeout in a row returns to the menu.
            if (++timeoutsInRow > setup.timing.blockTimeouts) return giveUp();
            send(std::vector<std::uint8_t>{kNak});
        }
    }

    // Uses the same conditions as onTime, so poll wakes when onTime has work. An empty result
    // makes poll wait with no timeout.
    std::optional<Clock::time_point> nextDeadline() const {
        std::optional<Clock::time_point> next;
        const auto consider = [&](Clock::time_point t) {
            if (!next || t < *next) next = t;
        };
        if (menuDue) consider(*menuDue);
        if (!answers.empty()) consider(answers.front().due);
        if (phase == LoaderPhase::Receiving) {
            if (!blocksStarted && input.empty())
                consider(nextStart);
            else if (answers.empty())
                consider(lastActivity + setup.timing.blockTimeout);
        }
        return next;
    }

    void serve() {
        std::uint8_t buf[1024];
        while (!stopping) {
            int timeoutMs = -1;
            {
                std::lock_guard lock(mutex);
                if (const auto next = nextDeadline()) {
                    // Rounding up keeps poll from waking a millisecond before the deadline and
                    // spinning; a deadline already passed becomes 0.
                    const auto left =
                        std::chrono::ceil<std::chrono::milliseconds>(*next - Clock::now());
                    timeoutMs = static_cast<int>(std::max<long>(0, left.count()));
                }
            }
            pollfd p[2] = {{master.get(), POLLIN, 0}, {wake.get(), POLLIN, 0}};
            // EINTR just restarts the loop. Any other poll error ends the thread.
            if (::poll(p, 2, timeoutMs) < 0 && errno != EINTR) return;
            if (stopping) return;
            // The eventfd is drained so it does not stay readable and make every later poll return
            // at once.
            if (p[1].revents & POLLIN) {
                std::uint64_t count = 0;
                [[maybe_unused]] auto r = ::read(wake.get(), &count, sizeof count);
            }
            ssize_t n = 0;
            if (p[0].revents & POLLIN) {
                n = ::read(master.get(), buf, sizeof buf);
                if (n < 0 && errno != EINTR && errno != EAGAIN && errno != EIO) return;
            }
            termios t{};
            // tcgetattr is called before the mutex is taken. The speed is read from the slave, as
            // set by whoever last configured the line.
            const bool haveSpeed = n > 0 && ::tcgetattr(slave.get(), &t) == 0;
            {
                std::lock_guard lock(mutex);
                const auto now = Clock::now();
                // A start request is consumed under the mutex, so several startLoader() calls
                // before this point cause one start, though each is counted in starts.
                if (std::exchange(startRequested, false)) start(now);
                if (n > 0) {
                    if (haveSpeed) speed = ::cfgetospeed(&t);
                    take(buf, static_cast<std::size_t>(n), now);
                }
                onTime(Clock::now());
            }
            // Notifies after the lock is released, once per pass, so waiters re-check their
            // predicates against the new state.
            changed.notify_all();
        }
    }

    template <typename Pred>
    bool waitFor(std::chrono::milliseconds timeout, Pred pred) const {
        std::unique_lock lock(mutex);
        return changed.wait_for(lock, timeout, pred);
    }
};

// The thread is started last, so it only ever sees a State whose pty, eventfd and node already
// exist.
ModuleSerialLoader::ModuleSerialLoader(const fs::path& root, SerialLoaderSetup setup)
    : state_(std::make_unique<State>()) {
    State& s = *state_;
    if (!validNodeName(setup.nodeName))
        throw std::runtime_error("serial loader: \"" + setup.nodeName +
                                 "\" is not ttyS, ttyUSB or ttyACM");
    s.setup = std::move(setup);
    fs::create_directories(root);
    s.root = fs::canonical(root);
    s.makePty();
    s.makeNode(s.setup.nodeName, s.setup.index);
    s.thread = std::thread([&s] { s.serve(); });
}

// Setting the flag alone would not wake a poll with no timeout; the eventfd write does. The node
// link is removed after the join, so the thread never runs without it.
ModuleSerialLoader::~ModuleSerialLoader() {
    state_->stopping = true;
    const std::uint64_t one = 1;
    [[maybe_unused]] auto n = ::write(state_->wake.get(), &one, sizeof one);
    if (state_->thread.joinable()) state_->thread.join();
    std::error_code ec;
    fs::remove(state_->node, ec);
}

// Only marks the request and wakes the thread. The start itself happens on the serving thread,
// under the mutex.
void ModuleSerialLoader::startLoader() {
    {
        std::lock_guard lock(state_->mutex);
        ++state_->starts;
        state_->startRequested = true;
    }
    const std::uint64_t one = 1;
    [[maybe_unused]] auto n = ::write(state_->wake.get(), &one, sizeof one);
}

fs::path ModuleSerialLoader::nodePath() const {
    return state_->node;
}
fs::path ModuleSerialLoader::ptyPath() const {
    return state_->pty;
}
fs::path ModuleSerialLoader::devRoot() const {
    return state_->root / "dev";
}
std::string ModuleSerialLoader::nodeName() const {
    return state_->nodeName;
}

std::size_t ModuleSerialLoader::loaderStarts() const {
    std::lock_guard lock(state_->mutex);
    return state_->starts;
}

LoaderPhase ModuleSerialLoader::phase() const {
    std::lock_guard lock(state_->mutex);
    return state_->phase;
}

std::vector<std::uint8_t> ModuleSerialLoader::image() const {
    std::lock_guard lock(state_->mutex);
    return state_->image;
}

std::vector<LoaderBlock> ModuleSerialLoader::blocks() const {
    std::lock_guard lock(state_->mutex);
    return state_->blocks;
}

std::vector<LoaderLogEntry> ModuleSerialLoader::log() const {
    std::lock_guard lock(state_->mutex);
    return state_->log;
}

std::vector<std::uint8_t> ModuleSerialLoader::sent() const {
    std::lock_guard lock(state_->mutex);
    return state_->sentBytes;
}

std::vector<std::uint8_t> ModuleSerialLoader::received() const {
    std::lock_guard lock(state_->mutex);
    return state_->receivedBytes;
}

speed_t ModuleSerialLoader::lineSpeed() const {
    std::lock_guard lock(state_->mutex);
    return state_->speed;
}

// The predicate is evaluated under the mutex and re-checked on each notify from serve(). The
// result is false when the timeout passes first.
bool ModuleSerialLoader::waitForPhase(LoaderPhase phase, std::chrono::milliseconds timeout) const {
    return state_->waitFor(timeout, [&] { return state_->phase == phase; });
}

bool ModuleSerialLoader::waitForReceived(std::size_t count,
                                         std::chrono::milliseconds timeout) const {
    return state_->waitFor(timeout, [&] { return state_->receivedBytes.size() >= count; });
}

bool ModuleSerialLoader::waitForSent(std::size_t count, std::chrono::milliseconds timeout) const {
    return state_->waitFor(timeout, [&] { return state_->sentBytes.size() >= count; });
}

}  // namespace devsim
