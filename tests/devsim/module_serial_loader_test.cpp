// The LAN module's serial loader on its pty, driven by a small XMODEM sender
// of the test's own; and started by "$SYCS" on the command port of a module
// served by a fleet inside a NetLab namespace.
#include "devsim/module_serial_loader.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "devsim/fleet.h"
#include "devsim/fleet_server.h"
#include "net/unique_fd.h"
#include "tests/devsim/xmodem_test_sender.h"
#include "tests/netlab/netlab.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using devsim::LoaderBlock;
using devsim::LoaderLogEntry;
using devsim::LoaderPhase;
using devsim::ModuleSerialLoader;
using devsim::SerialLoaderFaults;
using devsim::SerialLoaderSetup;
using xmodemtest::Bytes;
using xmodemtest::kAck;
using xmodemtest::kEot;
using xmodemtest::kNak;
using Verdict = LoaderBlock::Verdict;

std::string textOf(const Bytes& b) {
    return {b.begin(), b.end()};
}

class TempRoot {
  public:
    TempRoot() {
        // mkdtemp rewrites the trailing XXXXXX in place, so the template has to be a writable char
        // array and not a string literal.
        char dirTemplate[] = "/tmp/loadersim-test-XXXXXX";
        if (!::mkdtemp(dirTemplate)) throw std::runtime_error("mkdtemp");
        path_ = dirTemplate;
    }
    ~TempRoot() {
        std::error_code ec;
        // The error_code overload of remove_all reports failure through ec and does not throw, so
        // the destructor cannot throw while a failed test is unwinding.
        fs::remove_all(path_, ec);
    }
    const fs::path& path() const { return path_; }

  private:
    fs::path path_;
};

// The menu comes at once; the start NAKs are far enough apart that the one
// the sender answers is the only one on the line; a silence of a second in a
// transfer makes the loader NAK.
SerialLoaderSetup quickSetup(SerialLoaderFaults faults = {}) {
    SerialLoaderSetup s;
    s.timing.menuDelay = 0ms;
    s.timing.startInterval = 300ms;
    // One second is what the lost-ACK and cut-short cases have to wait out before the loader's NAK
    // comes.
    s.timing.blockTimeout = 1000ms;
    s.faults = faults;
    return s;
}

// Each test gets its own TempRoot, so node paths never clash between tests; cases in a loop build
// a new loader on the same root each time.
class ModuleSerialLoaderTest : public ::testing::Test {
  protected:
    // "$SYCS", the menu, "U" and the answer to it.
    static void enterDownload(ModuleSerialLoader& loader, xmodemtest::Port& port) {
        // startLoader stands for a "$SYCS" arriving: the loader then writes its menu to the pty,
        // which is read up to the prompt.
        loader.startLoader();
        const std::string menu = port.readUntil("Select: ");
        EXPECT_NE(menu.find("Update"), std::string::npos) << menu;
        port.write("U");
        const std::string answer = port.readUntil("Downloading");
        EXPECT_NE(answer.find("Downloading"), std::string::npos) << answer;
        // Reading the rest of the "Downloading" line means the next byte read is the loader's
        // first start NAK, which awaitStart and sendFile expect.
        port.readUntil("\r\n");  // the rest of its line
        EXPECT_EQ(loader.phase(), LoaderPhase::Receiving);
    }

    // Waits for the NAK that starts the transfer.
    static void awaitStart(xmodemtest::Port& port) { ASSERT_EQ(port.readByte(), kNak); }

    // Block verdicts in the order the loader logged them, so ElementsAre can check the whole
    // sequence, repeats and rejects included.
    static std::vector<Verdict> verdicts(const ModuleSerialLoader& loader) {
        std::vector<Verdict> v;
        for (const auto& b : loader.blocks()) v.push_back(b.verdict);
        return v;
    }

    TempRoot root_;
};

// Sizes 1 and 128 give one block, 129 gives two with 127 bytes of padding, and 70 000 gives 547
// blocks.
TEST_F(ModuleSerialLoaderTest, StoresTheWholeImageWithItsPaddingAndRestartsOnTheFinalU) {
    // 547 blocks for 70 000 bytes: the block number wraps through 0 twice.
    for (const std::size_t size : {1u, 128u, 129u, 70000u}) {
        SCOPED_TRACE(size);
        ModuleSerialLoader loader(root_.path(), quickSetup());
        // The node is a symlink under the canonical root that points at the pty; the default name
        // with index 0 gives dev/ttyS0.
        EXPECT_EQ(loader.nodePath(), fs::canonical(root_.path()) / "dev/ttyS0");
        EXPECT_EQ(fs::read_symlink(loader.nodePath()), loader.ptyPath());
        xmodemtest::Port port(loader.nodePath());
        EXPECT_EQ(loader.phase(), LoaderPhase::Off);

        enterDownload(loader, port);
        const Bytes file = xmodemtest::firmwareOf(size);
        ASSERT_TRUE(port.sendFile(file));
        EXPECT_EQ(loader.phase(), LoaderPhase::Transferred);
        EXPECT_NE(port.readUntil("restart\r\n"), "");

        const Bytes image = loader.image();
        // The image is always a whole number of 128-byte blocks: for 129 bytes that is 2 blocks,
        // or 256 bytes.
        EXPECT_EQ(image.size(), xmodemtest::blockCount(file) * 128);
        EXPECT_TRUE(image == xmodemtest::padded(file));
        const auto blocks = loader.blocks();
        ASSERT_EQ(blocks.size(), xmodemtest::blockCount(file));
        for (std::size_t i = 0; i < blocks.size(); ++i) {
            ASSERT_EQ(blocks[i].verdict, Verdict::Stored) << i;
            // The cast wraps the expected number the way the 8-bit block number does: block 256,
            // at i = 255, is numbered 0.
            ASSERT_EQ(blocks[i].number, static_cast<std::uint8_t>(i + 1)) << i;
            ASSERT_EQ(blocks[i].answer, kAck) << i;
        }

        // The "U" sent after the transfer restarts the module; loaderStarts stays at 1 because it
        // counts only startLoader calls, and the line is left at B19200.
        port.write("U");
        EXPECT_TRUE(loader.waitForPhase(LoaderPhase::Restarted, 3s));
        EXPECT_EQ(loader.loaderStarts(), 1u);
        EXPECT_EQ(loader.lineSpeed(), B19200);
    }
}

// Only the first transmission of block 2 is replaced. After the loader's answer, blocks 2 and 3
// are sent again in order, so every case logs four entries, and the image equals the file because
// 384 bytes need no padding.
TEST_F(ModuleSerialLoaderTest, ChecksEveryBlockAndAnswersItsVerdict) {
    const Bytes file = xmodemtest::firmwareOf(3 * 128);
    const Bytes second = xmodemtest::block(file, 1);
    struct Case {
        const char* name;
        Bytes sent;  // in place of the second block's first transmission
        Verdict verdict;
        std::uint8_t answer;
    };
    Bytes badSum = second;
    // In the XMODEM checksum layout, byte 0 is SOH, byte 1 the block number, byte 2 its
    // complement, bytes 3 to 130 the data and the last byte the checksum, so this changes only the
    // checksum.
    ++badSum.back();
    Bytes badComplement = second;
    badComplement[2] ^= 0x01;
    Bytes dataChanged = second;  // a flipped data bit the checksum catches
    // Flipping bit 4 of one data byte changes the arithmetic sum by 16 modulo 256, so the stored
    // checksum no longer matches.
    dataChanged[40] ^= 0x10;
    Bytes ahead = xmodemtest::block(file, 2);  // block 3 where 2 is due
    // Sixty bytes of a 132-byte block: the loader only rejects it as Short once blockTimeout
    // passes with nothing more arriving.
    Bytes cut(second.begin(), second.begin() + 60);
    const Case cases[] = {
        {"bad checksum", badSum, Verdict::BadChecksum, kNak},
        {"changed data", dataChanged, Verdict::BadChecksum, kNak},
        {"bad complement", badComplement, Verdict::BadComplement, kNak},
        {"out of sequence", ahead, Verdict::OutOfSequence, kNak},
        {"first block again", xmodemtest::block(file, 0), Verdict::Repeat, kAck},
        // Nothing more comes: the loader throws the piece away after its time-out.
        {"cut short", cut, Verdict::Short, kNak},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        ModuleSerialLoader loader(root_.path(), quickSetup());
        xmodemtest::Port port(loader.nodePath());
        enterDownload(loader, port);
        awaitStart(port);
        port.write(xmodemtest::block(file, 0));
        ASSERT_EQ(port.answer(), kAck);
        port.write(k.sent);
        EXPECT_EQ(port.answer(), k.answer);
        // Sends blocks 2 and 3 (indexes 1 and 2), which covers the block resent after the faulty
        // transmission.
        for (std::size_t i = 1; i < 3; ++i) {
            port.write(xmodemtest::block(file, i));
            ASSERT_EQ(port.answer(), kAck) << i;
        }
        // EOT ends the transfer, and the loader ACKs it like a block.
        port.write(Bytes{kEot});
        EXPECT_EQ(port.answer(), kAck);

        EXPECT_THAT(verdicts(loader), ::testing::ElementsAre(Verdict::Stored, k.verdict,
                                                             Verdict::Stored, Verdict::Stored));
        EXPECT_TRUE(loader.image() == file);
    }
}

// Every transmission of block 1 is refused, so the number never moves past 1; the sender stops
// after 12 tries and sendFile reports failure.
TEST_F(ModuleSerialLoaderTest, NakEveryBlockRefusesAllTwelveTransmissions) {
    ModuleSerialLoader loader(root_.path(), quickSetup({.nakEveryBlock = true}));
    xmodemtest::Port port(loader.nodePath());
    enterDownload(loader, port);
    const Bytes file = xmodemtest::firmwareOf(129);
    EXPECT_FALSE(port.sendFile(file));  // the first and eleven more, then the sender gives up
    const auto blocks = loader.blocks();
    ASSERT_EQ(blocks.size(), 12u);
    for (const auto& b : blocks) {
        EXPECT_EQ(b.verdict, Verdict::Refused);
        EXPECT_EQ(b.number, 1);
        EXPECT_EQ(b.answer, kNak);
    }
    // After the sender has given up, the loader is still Receiving and still refuses a correct
    // block, and nothing is stored.
    port.write(xmodemtest::block(file, 0));  // a good block is refused all the same
    EXPECT_EQ(port.answer(), kNak);
    EXPECT_TRUE(loader.image().empty());
    EXPECT_EQ(loader.phase(), LoaderPhase::Receiving);
}

TEST_F(ModuleSerialLoaderTest, StartWithCAsksForTheCrcVariantAndNeverNaks) {
    ModuleSerialLoader loader(root_.path(), quickSetup({.startWithC = true}));
    xmodemtest::Port port(loader.nodePath());
    enterDownload(loader, port);
    // The count starts here so that only bytes sent after the download answer are checked for
    // NAKs; the three reads then take the 'C' requests, spaced by startInterval.
    const std::size_t before = loader.sent().size();
    for (int i = 0; i < 3; ++i) EXPECT_EQ(port.readByte(), 'C') << i;
    const Bytes sent = loader.sent();
    EXPECT_EQ(std::count(sent.begin() + static_cast<std::ptrdiff_t>(before), sent.end(), kNak), 0);
    // No block is ever written in this test, so the block log has to stay empty.
    EXPECT_TRUE(loader.blocks().empty());
}

// Faults that change only the menu: with noMenu nothing is written and the "U" leaves the phase at
// Off; with menuWithoutUpdate the menu lacks the Update line, so "U" gets no answer and the phase
// stays at Menu.
TEST_F(ModuleSerialLoaderTest, MenuFaults) {
    struct Case {
        const char* name;
        SerialLoaderFaults faults;
        LoaderPhase phase;  // after "U"
        const char* menu;   // what the loader sent: its whole output
    };
    const Case cases[] = {
        {"no menu", {.noMenu = true}, LoaderPhase::Off, ""},
        {"menu without Update",
         {.menuWithoutUpdate = true},
         LoaderPhase::Menu,
         "\r\n\r\nQX-5100LAN serial loader\r\n  R: Run firmware\r\nSelect: "},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        ModuleSerialLoader loader(root_.path(), quickSetup(k.faults));
        xmodemtest::Port port(loader.nodePath());
        loader.startLoader();
        // When no menu is expected, reading for "Select: " would only wait, so the read is
        // skipped.
        if (*k.menu) {
            EXPECT_EQ(port.readUntil("Select: "), k.menu);
        }
        port.write("U");
        // The menu is due at once, so by the time the "U" is taken it would
        // have gone out, and so would the answer to "U".
        ASSERT_TRUE(loader.waitForReceived(1, 3s));
        EXPECT_EQ(textOf(loader.sent()), k.menu);
        EXPECT_EQ(loader.phase(), k.phase);
        EXPECT_EQ(loader.loaderStarts(), 1u);
    }
}

// The loader stores block 2 but does not answer it. The sender, hearing nothing, gets the loader's
// NAK only when blockTimeout runs out, and the resent block 2 is logged as a Repeat and ACKed.
TEST_F(ModuleSerialLoaderTest, ALostAckIsMadeGoodByTheLoadersNakAfterItsTimeOut) {
    ModuleSerialLoader loader(root_.path(), quickSetup({.dropAckOfBlock = 2}));
    xmodemtest::Port port(loader.nodePath());
    enterDownload(loader, port);
    awaitStart(port);
    // 379 bytes give three blocks, the last padded with 5 bytes, so the image is compared with the
    // padded file.
    const Bytes file = xmodemtest::firmwareOf(3 * 128 - 5);
    port.write(xmodemtest::block(file, 0));
    ASSERT_EQ(port.answer(), kAck);
    port.write(xmodemtest::block(file, 1));
    // No ACK: the loader, waiting for block 3, times out and asks again.
    EXPECT_EQ(port.answer(), kNak);
    port.write(xmodemtest::block(file, 1));
    EXPECT_EQ(port.answer(), kAck);
    port.write(xmodemtest::block(file, 2));
    EXPECT_EQ(port.answer(), kAck);
    port.write(Bytes{kEot});
    EXPECT_EQ(port.answer(), kAck);

    EXPECT_THAT(verdicts(loader), ::testing::ElementsAre(Verdict::Stored, Verdict::Stored,
                                                         Verdict::Repeat, Verdict::Stored));
    // An answer of 0 records that no answer byte went out for the block whose ACK was dropped.
    EXPECT_EQ(loader.blocks()[1].answer, 0);
    EXPECT_TRUE(loader.image() == xmodemtest::padded(file));
}

TEST_F(ModuleSerialLoaderTest, SlowAnswersLeaveNoEarlierThanTheirDelay) {
    constexpr auto kDelay = 120ms;
    ModuleSerialLoader loader(root_.path(), quickSetup({.answerDelay = kDelay}));
    xmodemtest::Port port(loader.nodePath());
    enterDownload(loader, port);
    // 300 bytes give three blocks, so three delayed ACKs are expected besides the one for EOT.
    const Bytes file = xmodemtest::firmwareOf(300);
    ASSERT_TRUE(port.sendFile(file));
    EXPECT_TRUE(loader.image() == xmodemtest::padded(file));

    // Each block's ACK, in the loader's own log, against the bytes that
    // completed the block. The EOT's ACK is not held back.
    const auto log = loader.log();
    int acks = 0;
    // For each ACK the loader sent, the walk goes back to the nearest received entry, the bytes
    // that completed what is being answered. The ASSERT catches a walk that stops at index 0 on a
    // sent entry.
    for (std::size_t i = 0; i < log.size(); ++i) {
        if (log[i].direction != LoaderLogEntry::Direction::Sent || log[i].bytes != Bytes{kAck})
            continue;
        auto last = i;
        while (last > 0 && log[last].direction != LoaderLogEntry::Direction::Received) --last;
        ASSERT_EQ(log[last].direction, LoaderLogEntry::Direction::Received);
        if (log[last].bytes == Bytes{kEot}) continue;
        ++acks;
        // The timestamps in the log have to be at least kDelay apart.
        EXPECT_GE(log[i].at - log[last].at, kDelay) << i;
    }
    EXPECT_EQ(acks, 3);
}

// With startTries at 2 and 20 ms between tries, the loader sends two NAKs, gives up and prints the
// menu again; a node name of "ttyUSB" takes index 0 as "ttyUSB0".
TEST_F(ModuleSerialLoaderTest, AWaitInVainEndsInTheMenuAndSycsStartsAfresh) {
    SerialLoaderSetup setup = quickSetup();
    setup.timing.startInterval = 20ms;
    setup.timing.startTries = 2;
    setup.nodeName = "ttyUSB";
    ModuleSerialLoader loader(root_.path(), setup);
    EXPECT_EQ(loader.nodeName(), "ttyUSB0");
    xmodemtest::Port port(loader.nodePath());
    enterDownload(loader, port);
    EXPECT_EQ(port.readByte(), kNak);
    EXPECT_EQ(port.readByte(), kNak);
    EXPECT_NE(port.readUntil("Select: ").find("Update"), std::string::npos);
    EXPECT_EQ(loader.phase(), LoaderPhase::Menu);

    loader.startLoader();  // "$SYCS" again: the menu again
    EXPECT_NE(port.readUntil("Select: ").find("Update"), std::string::npos);
    EXPECT_EQ(loader.loaderStarts(), 2u);
    SerialLoaderSetup printerNode;
    printerNode.nodeName = "lp";
    // The extra parentheses keep the braced construction as a single macro argument, since the
    // comma inside the braces would otherwise split it; a node name of "lp" makes the constructor
    // throw.
    EXPECT_THROW((ModuleSerialLoader{root_.path(), printerNode}), std::runtime_error);
}

// "$SYCS" on the command port of a fleet's LAN module, in its namespace.
class SerialLoaderFleetTest : public ::testing::Test {
  protected:
    SerialLoaderFleetTest() : dev_(lab_.addDevice("module")) {
        lab_.link(lab_.host(), "h0", dev_, "d0");
        lab_.addAddress(lab_.host(), "h0", "192.0.2.1/24");
        lab_.addAddress(dev_, "d0", std::string(kModule) + "/24");
    }

    static constexpr const char* kModule = "192.0.2.10";

    // One command and its reply on a fresh connection or the given one.
    static std::string exchange(int fd, const std::string& command) {
        ::send(fd, command.data(), command.size(), MSG_NOSIGNAL);
        // A poll timeout of 3 seconds or an error gives an empty reply, which the EXPECT_EQ checks
        // then report.
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, 3000) <= 0) return {};
        char buf[256];
        // Only what one recv returns, at most 256 bytes, is taken as the reply.
        const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
        return n > 0 ? std::string(buf, static_cast<std::size_t>(n)) : std::string();
    }

    static UniqueFd connectToModule() {
        UniqueFd fd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_port = htons(devsim::kLanCommandPort);
        inet_pton(AF_INET, kModule, &to.sin_addr);
        // A failed connect throws, so a test never goes on with an unconnected descriptor.
        if (::connect(fd.get(), reinterpret_cast<sockaddr*>(&to), sizeof to) != 0)
            throw std::runtime_error("connect to the module failed");
        return fd;
    }

    NetLab lab_;
    NetLab::Ns& dev_;
    TempRoot root_;
};

// Three modules share the namespace. .10 names its own root and index 2, so it gets ttyS2 under
// "own". .11 has no key and takes the server's root with index 0. .12 refuses a loader, which
// leaves two in all.
TEST_F(SerialLoaderFleetTest, SycsAfterTheLoginStartsTheLoaderThatTakesTheImage) {
    lab_.addAddress(dev_, "d0", "192.0.2.11/24");
    lab_.addAddress(dev_, "d0", "192.0.2.12/24");
    const std::string ns = dev_.path();
    const std::string fleet = R"({"devices": [
      {"netns": ")" + ns + R"(", "address": ")" +
                              kModule +
                              R"(", "kind": "lan", "mac": "00:90:E8:00:00:10",
       "serialLoader": {"root": ")" +
                              (root_.path() / "own").string() +
                              R"(", "index": 2, "menuDelayMs": 0, "startIntervalMs": 300}},
      {"netns": ")" + ns + R"(", "address": "192.0.2.11", "kind": "lan",
       "mac": "00:90:E8:00:00:11"},
      {"netns": ")" + ns + R"(", "address": "192.0.2.12", "kind": "lan",
       "mac": "00:90:E8:00:00:12", "serialLoader": false}
    ]})";
    // Every LAN module has a serial side under the server's root unless its
    // entry names its own or refuses one.
    devsim::FleetServer server(devsim::parseFleet(fleet), XteaKey{}, root_.path() / "all");
    ModuleSerialLoader* loader = server.serialLoader(devsim::parseAddress(kModule));
    ASSERT_NE(loader, nullptr);
    EXPECT_EQ(loader->nodePath(), fs::canonical(root_.path()) / "own/dev/ttyS2");
    const ModuleSerialLoader* other = server.serialLoader(devsim::parseAddress("192.0.2.11"));
    ASSERT_NE(other, nullptr);
    EXPECT_EQ(other->nodePath(), fs::canonical(root_.path()) / "all/dev/ttyS0");
    EXPECT_EQ(server.serialLoader(devsim::parseAddress("192.0.2.12")), nullptr);
    EXPECT_EQ(server.serialLoaders().size(), 2u);
    xmodemtest::Port port(loader->nodePath());

    const std::string command = "$SYCS\r\n";
    UniqueFd c = connectToModule();
    // Not logged in: refused, and the loader stays off.
    EXPECT_EQ(exchange(c.get(), command), "%NOLOG\r\n");
    EXPECT_EQ(loader->loaderStarts(), 0u);
    EXPECT_EQ(exchange(c.get(), "$LOG\r\n"), "%LOGOK\r\n");
    EXPECT_EQ(exchange(c.get(), command), "%SYCSOK\r\n");
    EXPECT_EQ(loader->loaderStarts(), 1u);
    // The $SYCS reaches only the loader of the module that was addressed; the other module's
    // loader stays unstarted.
    EXPECT_EQ(other->loaderStarts(), 0u);

    // The session stays open through the transfer, as the upgrade keeps it.
    EXPECT_NE(port.readUntil("Select: ").find("Update"), std::string::npos);
    port.write("U");
    EXPECT_NE(port.readUntil("Downloading").find("Downloading"), std::string::npos);
    // 129 bytes are sent as two blocks, the second padded.
    const Bytes file = xmodemtest::firmwareOf(129);
    EXPECT_TRUE(port.sendFile(file));
    EXPECT_TRUE(loader->image() == xmodemtest::padded(file));
}

// parseFleet maps the full object onto the setup, with the ...Ms keys as millisecond durations.
// true gives a default setup and an empty root, false sets noSerialLoader and no setup, and a
// missing key sets neither; the fleet test above shows such a module still getting a loader under
// the server's root.
TEST(SerialLoaderFleet, FleetKeysDescribeTheSerialSideAndItsFaults) {
    const auto groups = devsim::parseFleet(R"({"devices": [
      {"address": "203.0.113.9", "kind": "lan", "mac": "00:90:E8:00:00:0A",
       "serialLoader": {"root": "/tmp/x", "node": "ttyUSB", "index": 3, "menuDelayMs": 50,
                        "startIntervalMs": 500, "blockTimeoutMs": 4000},
       "loaderFaults": {"nakEveryBlock": true, "startWithC": true, "noMenu": true,
                        "menuWithoutUpdate": true, "dropAckOfBlock": 7, "answerDelayMs": 900}},
      {"address": "203.0.113.10", "kind": "lan", "mac": "00:90:E8:00:00:0B", "serialLoader": true},
      {"address": "203.0.113.11", "kind": "lan", "mac": "00:90:E8:00:00:0C", "serialLoader": false},
      {"address": "203.0.113.12", "kind": "lan", "mac": "00:90:E8:00:00:0D"}
    ]})");
    const auto& m = groups.at(0).lanModules;
    ASSERT_EQ(m.size(), 4u);
    ASSERT_TRUE(m[0].serialLoader);
    const SerialLoaderSetup& s = *m[0].serialLoader;
    EXPECT_EQ(m[0].serialLoaderRoot, "/tmp/x");
    EXPECT_EQ(s.nodeName, "ttyUSB");
    EXPECT_EQ(s.index, 3);
    EXPECT_EQ(s.timing.menuDelay, 50ms);
    EXPECT_EQ(s.timing.startInterval, 500ms);
    EXPECT_EQ(s.timing.blockTimeout, 4000ms);
    EXPECT_TRUE(s.faults.nakEveryBlock && s.faults.startWithC && s.faults.noMenu &&
                s.faults.menuWithoutUpdate);
    EXPECT_EQ(s.faults.dropAckOfBlock, 7);
    EXPECT_EQ(s.faults.answerDelay, 900ms);

    ASSERT_TRUE(m[1].serialLoader);
    EXPECT_EQ(m[1].serialLoaderRoot, "");
    EXPECT_EQ(m[1].serialLoader->timing.startInterval, SerialLoaderSetup{}.timing.startInterval);
    EXPECT_FALSE(m[1].serialLoader->faults.noMenu);
    EXPECT_FALSE(m[2].serialLoader);
    EXPECT_TRUE(m[2].noSerialLoader);
    EXPECT_FALSE(m[3].serialLoader);
    EXPECT_FALSE(m[3].noSerialLoader);
}

}  // namespace
