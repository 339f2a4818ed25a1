// The printer on a virtual COM port, opened as a tool opens a serial port.
#include "devsim/virtual_com_printer.h"

#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <vector>

#include "net/unique_fd.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Bytes = std::vector<std::uint8_t>;
using Kind = devsim::PrinterLogEntry::Kind;

// Unlock, SW1 = 255 in 8 bytes, lock: in one write.
const Bytes kToPrinterClass{0x1D, 0x67, 0x75, 0x6E, 0x6C, 0x00, 0x1D, 0x67, 0x38, 0x27,
                            0x32, 0x35, 0x35, 0x00, 0x1D, 0x67, 0x6C, 0x63, 0x6B, 0x00};

// Each test gets its own mkdtemp root, which TearDown removes after the printers are destroyed.
class VirtualComPrinterTest : public ::testing::Test {
  protected:
    void SetUp() override {
        char dirTemplate[] = "/tmp/vcomsim-test-XXXXXX";
        ASSERT_NE(::mkdtemp(dirTemplate), nullptr);
        root_ = dirTemplate;
    }
    void TearDown() override { fs::remove_all(root_); }

    // Opens the node at 115200 baud, raw, and writes `bytes` in one write.
    static void writeAsTheTool(const fs::path& node, const Bytes& bytes) {
        // The descriptor closes when the helper returns, right after its single write; the speed
        // set here is what lineSpeed reports later.
        UniqueFd fd(::open(node.c_str(), O_RDWR | O_NOCTTY));
        ASSERT_TRUE(fd) << node;
        termios t{};
        ASSERT_EQ(::tcgetattr(fd.get(), &t), 0);
        ::cfmakeraw(&t);
        ::cfsetispeed(&t, B115200);
        ::cfsetospeed(&t, B115200);
        ASSERT_EQ(::tcsetattr(fd.get(), TCSANOW, &t), 0);
        ASSERT_EQ(::write(fd.get(), bytes.data(), bytes.size()),
                  static_cast<ssize_t>(bytes.size()));
    }

    fs::path root_;
};

TEST_F(VirtualComPrinterTest, TakesTheSwitchToPrinterClass) {
    // With a default setup, the first printer under a fresh root gets ttyACM0 under the canonical
    // root, linked to its pty.
    devsim::VirtualComPrinter printer(root_, {});
    EXPECT_EQ(printer.nodePath(), fs::canonical(root_) / "dev/ttyACM0");
    EXPECT_EQ(fs::read_symlink(printer.nodePath()), printer.ptyPath());
    EXPECT_FALSE(printer.switchedToPrinterClass());

    writeAsTheTool(printer.nodePath(), kToPrinterClass);
    // The printer reads asynchronously, so the test waits for all 6 + 8 + 6 = 20 bytes before
    // checking its state.
    ASSERT_TRUE(printer.waitForReceived(kToPrinterClass.size(), 2s));
    EXPECT_EQ(printer.received(), kToPrinterClass);
    EXPECT_TRUE(printer.switchedToPrinterClass());
    EXPECT_EQ(printer.printerState().switches[0], 255);
    EXPECT_EQ(printer.lineSpeed(), B115200);
    std::vector<Kind> kinds;
    for (const auto& e : printer.printerLog()) kinds.push_back(e.kind);
    EXPECT_EQ(kinds, (std::vector<Kind>{Kind::Unlock, Kind::SetValue, Kind::Lock}));
}

TEST_F(VirtualComPrinterTest, StaysAVirtualComPortUnlessSw1_6GoesOffInABlock) {
    const std::vector<Bytes> writes = {
        // SW1 = 255 without an unlock: dropped.
        {0x1D, 0x67, 0x38, 0x27, 0x32, 0x35, 0x35, 0x00, 0x1D, 0x67, 0x6C, 0x63, 0x6B, 0x00},
        // SW1 = 223: every switch "OFF" but SW1-6.
        {0x1D, 0x67, 0x75, 0x6E, 0x6C, 0x00, 0x1D, 0x67, 0x38, 0x27,
         0x32, 0x32, 0x33, 0x00, 0x1D, 0x67, 0x6C, 0x63, 0x6B, 0x00},
    };
    // A fresh printer for each write, each reusing index 0; a set without an unlock is dropped,
    // and 223 differs from 255 by only 32, a single bit, yet in both cases the switch to printer
    // class must not happen.
    for (const Bytes& w : writes) {
        devsim::VirtualComPrinter printer(root_, {});
        writeAsTheTool(printer.nodePath(), w);
        ASSERT_TRUE(printer.waitForReceived(w.size(), 2s));
        EXPECT_FALSE(printer.switchedToPrinterClass());
        EXPECT_EQ(printer.printerLog().back().kind, Kind::Lock);
    }
}

TEST_F(VirtualComPrinterTest, PrintersUnderOneRootTakeTheirOwnNumber) {
    devsim::VirtualComPrinter first(root_, {});
    devsim::VirtualComPrinter second(root_, {});
    EXPECT_EQ(first.index(), 0);
    EXPECT_EQ(second.index(), 1);
    devsim::VirtualComPrinterSetup taken;
    taken.index = 1;
    // An explicit index already in use throws.
    EXPECT_THROW((devsim::VirtualComPrinter{root_, taken}), std::runtime_error);
    const fs::path node = second.nodePath();
    { devsim::VirtualComPrinter third(root_, {}); }
    // The third printer, destroyed at once, leaves no ttyACM2 behind, while the second's link
    // stays in place.
    EXPECT_TRUE(fs::is_symlink(node));
    EXPECT_FALSE(fs::exists(fs::symlink_status(root_ / "dev/ttyACM2")));
}

}  // namespace
