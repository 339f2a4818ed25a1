// The sender against lrzsz's rx, a receiver we did not write: rx runs as a
// child process on the slave side of a pty, in checksum mode.

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>

#include <gtest/gtest.h>

#include "firmware/xmodem_sender.h"
#include "tests/serial/pty_pair.h"

namespace fs = std::filesystem;

extern char** environ;

namespace {

std::vector<std::uint8_t> randomBytes(std::size_t n, unsigned seed) {
    std::mt19937 gen(seed);
    std::vector<std::uint8_t> v(n);
    for (auto& b : v) b = static_cast<std::uint8_t>(gen());
    return v;
}

std::vector<std::uint8_t> readAll(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// A raw terminal on a pty's slave, held open for the whole transfer: a pty
// whose last slave closes drops what is still in flight, where a serial line
// keeps it.
UniqueFd openRawSlave(const std::string& slave) {
    UniqueFd tty(::open(slave.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC));
    termios tio{};
    if (!tty || ::tcgetattr(tty.get(), &tio) != 0) return {};
    // Raw before rx starts: an echoing slave would hand our bytes back.
    ::cfmakeraw(&tio);
    if (::tcsetattr(tty.get(), TCSANOW, &tio) != 0) return {};
    return tty;
}

UniqueFd nonBlockingDup(int fd) {
    UniqueFd d(::fcntl(fd, F_DUPFD_CLOEXEC, 0));
    if (d) ::fcntl(d.get(), F_SETFL, ::fcntl(d.get(), F_GETFL) | O_NONBLOCK);
    return d;
}

// rx receiving one file into `dir`. It reads the blocks from one pty and
// answers on another: on leaving, rx drains and then flushes its terminal both
// ways, which on a real line comes after its last ACK went out but on a pty
// throws that ACK away before we could read it.
class RxProcess {
  public:
    RxProcess(const PtyPair& in, const PtyPair& out, const fs::path& dir, const std::string& name)
        : in_(openRawSlave(in.slave())), out_(openRawSlave(out.slave())) {
        if (!in_ || !out_) return;
        posix_spawn_file_actions_t fa;
        posix_spawn_file_actions_init(&fa);
        posix_spawn_file_actions_adddup2(&fa, in_.get(), 0);
        posix_spawn_file_actions_adddup2(&fa, out_.get(), 1);
        posix_spawn_file_actions_addopen(&fa, 2, (dir / "rx.log").c_str(),
                                         O_WRONLY | O_CREAT | O_TRUNC, 0644);
        posix_spawn_file_actions_addchdir_np(&fa, dir.c_str());
        std::vector<std::string> args{"rx",          "--xmodem",  "--binary",
                                      "--overwrite", "--verbose", name};
        std::vector<char*> argv;
        for (auto& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        if (::posix_spawnp(&pid_, "rx", &fa, nullptr, argv.data(), environ) != 0) pid_ = -1;
        posix_spawn_file_actions_destroy(&fa);
    }
    ~RxProcess() {
        if (pid_ > 0) {
            ::kill(pid_, SIGKILL);
            wait();
        }
    }
    bool started() const { return pid_ > 0; }
    int wait() {
        int status = -1;
        if (pid_ > 0 && ::waitpid(pid_, &status, 0) == pid_) pid_ = -1;
        return status;
    }

  private:
    UniqueFd in_;
    UniqueFd out_;
    pid_t pid_ = -1;
};

// The sender's line: blocks go out on one pty, answers come back on another.
// A pty delivers at once; a serial line takes its time, and rx relies on that:
// it clears its input right after it answers a block, which on a pty can throw
// away the next block already there. Each write takes the line time it would
// take at 115200 bit/s, the Wi-Fi managers' speed.
class SplitPort : public BytePort {
  public:
    SplitPort(UniqueFd out, UniqueFd in) : out_(std::move(out)), in_(std::move(in)) {}
    long readAvailable(std::span<std::uint8_t> into) override { return in_.readAvailable(into); }
    long writeSome(std::span<const std::uint8_t> bytes) override {
        std::this_thread::sleep_for(
            std::chrono::microseconds(bytes.size() * 10 * 1'000'000 / 115200));
        return out_.writeSome(bytes);
    }
    PollResult wait(short events, std::chrono::milliseconds limit,
                    const std::stop_token& stop) override {
        return (events & POLLOUT) ? out_.wait(events, limit, stop) : in_.wait(events, limit, stop);
    }

  private:
    FdBytePort out_;
    FdBytePort in_;
};

class XmodemToRx : public ::testing::TestWithParam<std::size_t> {};

}  // namespace

TEST_P(XmodemToRx, ReceivedFileIsTheImagePaddedToWholeBlocks) {
    const std::size_t size = GetParam();
    const fs::path dir = fs::path(::testing::TempDir()) /
                         ("xmodem_rx_" + std::to_string(size) + "_" + std::to_string(::getpid()));
    if (!HasFailure()) fs::remove_all(dir);
    fs::create_directories(dir);
    const auto image = randomBytes(size, static_cast<unsigned>(size));
    {
        std::ofstream out(dir / "image.aff", std::ios::binary);
        out.write(reinterpret_cast<const char*>(image.data()),
                  static_cast<std::streamsize>(image.size()));
    }

    PtyPair toRx, fromRx;
    ASSERT_TRUE(toRx.ok() && fromRx.ok());
    RxProcess rx(toRx, fromRx, dir, "received.bin");
    ASSERT_TRUE(rx.started()) << "lrzsz's rx is missing (scripts/setup-deps installs it)";

    UniqueFd file(::open((dir / "image.aff").c_str(), O_RDONLY | O_CLOEXEC));
    ASSERT_TRUE(file);
    SplitPort port(nonBlockingDup(toRx.master()), nonBlockingDup(fromRx.master()));
    NullProgress progress;
    // The real limits but two: the pause after each write is cut, or 547
    // blocks would take a minute; and rx confirms EOT only after a second or
    // two without a further byte (its timer counts whole seconds), where the
    // modules' loader answers at once.
    FirmwareTiming timing;
    timing.writePause = std::chrono::milliseconds(1);
    timing.endLimit = std::chrono::seconds(5);
    XmodemSender sender(port, file.get(), size, progress, {}, timing);

    EXPECT_EQ(sender.run(), XmodemSender::State::Sent)
        << static_cast<int>(sender.failure()) << " after " << sender.blocksWritten() << " blocks";
    const int status = rx.wait();
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "rx status " << status;

    const int blocks = static_cast<int>((size + 127) / 128);
    EXPECT_EQ(sender.totalBlocks(), blocks);
    EXPECT_EQ(sender.blocksWritten(), blocks);
    auto expected = image;
    expected.resize(static_cast<std::size_t>(blocks) * 128, kXmodemPad);
    const auto received = readAll(dir / "received.bin");
    EXPECT_EQ(received.size(), expected.size());
    EXPECT_TRUE(received == expected);
    if (!HasFailure()) fs::remove_all(dir);
}

// 70 000 bytes are 547 blocks: the block number runs past 255 twice.
INSTANTIATE_TEST_SUITE_P(Sizes, XmodemToRx, ::testing::Values(1, 128, 129, 70000));

TEST(XmodemBlock, LastBlockIsPaddedAndItsChecksumCoversThePadding) {
    const std::vector<std::uint8_t> data{0x55, 0xAA, 0xF1};
    const XmodemBlock b = xmodemBlock(255, data);
    EXPECT_EQ(b[0], kXmodemSoh);
    EXPECT_EQ(b[1], 255);
    EXPECT_EQ(b[2], 0);
    EXPECT_EQ(b[3], 0x55);
    EXPECT_EQ(b[6], kXmodemPad);
    EXPECT_EQ(b[130], kXmodemPad);
    EXPECT_EQ(b[131], static_cast<std::uint8_t>((0x55 + 0xAA + 0xF1 + 125 * 0x1A) & 0xFF));
}
