/*
 * Tests UsbPrinterTransport against devsim::UsbPrinter, which builds a simulated device tree in a
 * fresh temporary directory. The options point the transport's sysfs and dev paths at that
 * directory, so only the simulated printer can be found. Without a simulated printer, open reports
 * Absent and send fails. With one, the sent bytes reach the printer unchanged and the answer is
 * read back in 16-byte reads.
 */
#include "printer/usb_printer_transport.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "devsim/usb_printer.h"

namespace fs = std::filesystem;
using ::testing::ElementsAreArray;

namespace {

// One vendor id and eight product ids to match; the second test's device uses the fourth product
// id.
const UsbIds kIds{0x0dd4, {0x0201, 0x0202, 0x0203, 0x0204, 0x0205, 0x0206, 0x0207, 0x0208}};

class UsbTransportTest : public ::testing::Test {
  protected:
    void SetUp() override {
        char tmpl[] = "/tmp/printer_usb_XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        root_ = tmpl;
    }
    void TearDown() override {
        // Ends the simulated printer before its directory tree is deleted.
        printer_.reset();
        fs::remove_all(root_);
    }
    UsbChannelOptions options() const {
        UsbChannelOptions o;
        o.program = Deliverable::KT41WMgr;
        o.ids = kIds;
        o.tree = {root_ / "sys", root_ / "dev"};
        o.trace = [](const std::string&) {};
        return o;
    }

    fs::path root_;
    std::unique_ptr<devsim::UsbPrinter> printer_;
};

TEST_F(UsbTransportTest, AbsentPrinterIsReportedAsAbsent) {
    UsbPrinterTransport t(options());
    EXPECT_EQ(t.open(), TransportOpen::Absent);
    // A transport whose open failed refuses to send.
    EXPECT_FALSE(t.send(std::array<std::uint8_t, 1>{0x1D}));
}

TEST_F(UsbTransportTest, SendsTheBytesAsTheyAreAndReadsTheAnswer) {
    devsim::UsbPrinterSetup s;
    s.model = "KT410";
    s.vendorId = kIds.vendorId;
    s.productId = kIds.productIds[3];
    s.linkAnswer.text = "CONNECTED";
    printer_ = std::make_unique<devsim::UsbPrinter>(root_, s);

    UsbPrinterTransport t(options());
    ASSERT_EQ(t.open(), TransportOpen::Opened);
    ASSERT_TRUE(t.send(devsim::kUsbLinkStatusCommand));
    // The answer needs the printer's time; the read itself waits only briefly.
    std::vector<std::uint8_t> answer;
    // Up to 50 reads of 100 ms; a read whose first byte is zero is taken as no answer yet.
    for (int tries = 0; tries < 50 && answer.empty(); ++tries) {
        const auto got = t.receive(16, std::chrono::milliseconds(100));
        ASSERT_TRUE(got.has_value());
        if ((*got)[0] != 0) answer = *got;
    }
    ASSERT_EQ(answer.size(), 16u);
    // The answer text starts after the first byte, so bytes 1 to 9 hold "CONNECTED".
    EXPECT_EQ(std::string(answer.begin() + 1, answer.begin() + 10), "CONNECTED");
    EXPECT_THAT(printer_->received(), ElementsAreArray(devsim::kUsbLinkStatusCommand));
    t.close();
    // After close, send fails again.
    EXPECT_FALSE(t.send(devsim::kUsbLinkStatusCommand));
}

}  // namespace
