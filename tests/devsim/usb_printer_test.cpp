/*
 * Each test builds a simulated USB printer under its own temporary root: a sysfs-like tree in
 * which class/usbmisc/lpN/device resolves to an interface directory whose parent holds idVendor
 * and idProduct, and a dev/usb/lpN link to a raw pty. Node plays the tool's side of that pty,
 * writing commands and reading answers, while the printer side reports what it received, its
 * command counters, stored records and printer log. A write-record command followed by a 256-byte
 * record replaces the record. The read-record command returns it, shaped by the recordAnswer
 * options (stale bytes, chunks, length, silence), and link-status and printer value commands get
 * answers of their own. The config tests turn JSON entries into UsbPrinterSetup values and check
 * which entries are rejected.
 */
#include "devsim/usb_printer.h"

#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "devsim/simulated_device.h"
#include "devsim/usb_printer_config.h"
#include "discovery/module_record.h"
#include "net/unique_fd.h"
#include "shell/fixed_field.h"
#include "shell/site_settings.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Bytes = std::vector<std::uint8_t>;

// Reaches the Gateway field of a LayoutKind::New record through readField and writeField; 222 + 15
// = 237 stays inside the 256-byte record.
constexpr int kGatewayOffset = 222;  // new layout
constexpr int kGatewayLength = 15;

// Tests write a record with a different gateway, so reading back can tell the written record from
// the built-in one.
ModuleRecord kt410Record(const std::string& gateway = "198.51.100.254") {
    return devsim::buildRecord(LayoutKind::New, {{"ModelName", "KT_WIFI_PRINTER"},
                                                 {"DeviceName", "Front counter"},
                                                 {"MacAddress", "00-1B-2C-10-00-20"},
                                                 {"IPAddress", "198.51.100.20"},
                                                 {"Gateway", gateway},
                                                 {"ModuleVersion", "1.4.0"}});
}

ModuleRecord qx4200Record() {
    return devsim::buildRecord(
        LayoutKind::New,
        {{"ModelName", "QX4200 WI-FI"}, {"DeviceName", "Kitchen"}, {"ModuleVersion", "1.3.3"}});
}

Bytes bytesOf(const ModuleRecord& r) {
    return {r.begin(), r.end()};
}

std::string readText(const fs::path& p) {
    std::ifstream in(p);
    return {std::istreambuf_iterator<char>(in), {}};
}

// The reader's side of the node, as a tool opens /dev/usb/lpN.
class Node {
  public:
    // O_NOCTTY keeps the pty from becoming the test process's controlling terminal; ADD_FAILURE is
    // used because a fatal assertion cannot stop a constructor, and later calls then fail on the
    // invalid descriptor.
    explicit Node(const fs::path& path) : fd_(::open(path.c_str(), O_RDWR | O_NOCTTY)) {
        if (!fd_) ADD_FAILURE() << "cannot open " << path;
    }

    void write(const Bytes& bytes) {
        ASSERT_EQ(::write(fd_.get(), bytes.data(), bytes.size()),
                  static_cast<ssize_t>(bytes.size()));
    }
    // Lets command constants held as std::array go through the same checked write.
    template <std::size_t N>
    void write(const std::array<std::uint8_t, N>& bytes) {
        write(Bytes(bytes.begin(), bytes.end()));
    }

    // One read of at most `max` bytes, once something arrived; empty when
    // nothing arrives within `wait`.
    Bytes readOnce(std::size_t max, std::chrono::milliseconds wait = 2000ms) {
        pollfd p{fd_.get(), POLLIN, 0};
        if (::poll(&p, 1, static_cast<int>(wait.count())) <= 0) return {};
        // One read returns only what the pty has buffered, so a chunked answer can arrive in
        // several calls; a failed read yields an empty result.
        Bytes buf(max);
        const ssize_t n = ::read(fd_.get(), buf.data(), max);
        buf.resize(n > 0 ? static_cast<std::size_t>(n) : 0);
        return buf;
    }

    // Reads until `count` bytes came or nothing more arrives within `wait`.
    Bytes readAll(std::size_t count, std::chrono::milliseconds wait = 2000ms) {
        // Unlike Connection::receive, each step asks only for the missing bytes, so the result
        // never exceeds count; the first wait with nothing arriving ends it.
        Bytes all;
        while (all.size() < count) {
            const Bytes got = readOnce(count - all.size(), wait);
            if (got.empty()) break;
            all.insert(all.end(), got.begin(), got.end());
        }
        return all;
    }

    int fd() const { return fd_.get(); }

  private:
    UniqueFd fd_;
};

class UsbPrinterTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // mkdtemp fills in the Xs in place, giving each test a fresh root; the printers are
        // destroyed at the end of the test body, before TearDown removes the rest.
        char dirTemplate[] = "/tmp/usbsim-test-XXXXXX";
        ASSERT_NE(::mkdtemp(dirTemplate), nullptr);
        root_ = dirTemplate;
    }
    void TearDown() override { fs::remove_all(root_); }

    devsim::UsbPrinterSetup kt410() {
        devsim::UsbPrinterSetup s;
        s.model = "KT410";
        s.productId = 0x0208;
        s.record = kt410Record();
        return s;
    }

    fs::path root_;
};

TEST_F(UsbPrinterTest, TreeLeadsFromTheClassNodeToTheIdsAndARawPty) {
    devsim::UsbPrinterSetup setup = kt410();
    // 0x0DD4 must appear as "0dd4\n": four lower-case hex digits and a newline.
    setup.vendorId = 0x0DD4;  // written in lower case, as the kernel does
    setup.productId = 0x020A;
    devsim::UsbPrinter printer(root_, setup);
    ASSERT_EQ(printer.index(), 0);
    // Compared with the canonical root, so the printer reports resolved paths even when root_
    // passes through a symlink.
    EXPECT_EQ(printer.sysfsRoot(), fs::canonical(root_) / "sys");
    EXPECT_EQ(printer.devRoot(), fs::canonical(root_) / "dev");

    // Lexically device/.. is the class directory; only the resolved path
    // reaches the USB device that holds the IDs.
    const fs::path device = printer.sysfsRoot() / "class/usbmisc/lp0/device";
    ASSERT_TRUE(fs::is_symlink(device));
    const fs::path interface = fs::canonical(device);
    EXPECT_EQ(interface, printer.interfacePath());
    EXPECT_EQ(readText(interface.parent_path() / "idVendor"), "0dd4\n");
    EXPECT_EQ(readText(interface.parent_path() / "idProduct"), "020a\n");
    EXPECT_FALSE(fs::exists(device.parent_path() / "idVendor"));

    EXPECT_EQ(printer.nodePath(), printer.devRoot() / "usb/lp0");
    ASSERT_TRUE(fs::is_symlink(printer.nodePath()));
    // The node is a symlink straight to the pty, so opening it opens the pty.
    EXPECT_EQ(fs::read_symlink(printer.nodePath()), printer.ptyPath());

    EXPECT_EQ(printer.opens(), 0);  // its own hold on the pty does not count
    {
        Node node(printer.nodePath());
        EXPECT_EQ(printer.opens(), 1);
        EXPECT_TRUE(printer.heldOpen());
    }
    // Closing the only reader's descriptor is noticed, and heldOpen drops back to false.
    EXPECT_FALSE(printer.heldOpen());
    Node node(printer.nodePath());
    // Opens accumulate across descriptors: one earlier, one now.
    EXPECT_EQ(printer.opens(), 2);
    ASSERT_TRUE(isatty(node.fd()));
    termios t{};
    ASSERT_EQ(tcgetattr(node.fd(), &t), 0);
    // Raw mode: no line editing, echo, signals, output processing, CR-to-NL mapping or XON/XOFF
    // flow control, so record bytes pass through unchanged and nothing is echoed back to the
    // reader.
    EXPECT_EQ(t.c_lflag & (ICANON | ECHO | ISIG), 0u);
    EXPECT_EQ(t.c_oflag & OPOST, 0u);
    EXPECT_EQ(t.c_iflag & (ICRNL | IXON), 0u);
}

TEST_F(UsbPrinterTest, RemovesItsPartOfTheTreeWhenDestroyed) {
    fs::path node, interface;
    {
        devsim::UsbPrinter printer(root_, kt410());
        node = printer.nodePath();
        interface = printer.interfacePath();
    }
    // symlink_status is used so that a dangling link would still count as existing.
    EXPECT_FALSE(fs::exists(fs::symlink_status(node)));
    EXPECT_FALSE(fs::exists(interface.parent_path()));
    EXPECT_FALSE(fs::exists(root_ / "sys/class/usbmisc/lp0"));
    // The number is free again.
    devsim::UsbPrinter again(root_, kt410());
    EXPECT_EQ(again.index(), 0);
}

TEST_F(UsbPrinterTest, WrittenRecordIsReadBackThroughThePty) {
    devsim::UsbPrinter printer(root_, kt410());
    Node node(printer.nodePath());
    const ModuleRecord written = kt410Record("198.51.100.1");

    // Noise and a broken command first, then the write split at awkward
    // places: inside the command and twice inside the record.
    Bytes sent{0x00, 0x1B, 0x1D, 0x67, 0x00};
    sent.insert(sent.end(), devsim::kUsbWriteRecordCommand.begin(),
                devsim::kUsbWriteRecordCommand.end());
    sent.insert(sent.end(), written.begin(), written.end());
    const std::size_t cuts[] = {0, 7, 100, 257, sent.size()};
    for (std::size_t i = 0; i + 1 < std::size(cuts); ++i) {
        node.write(Bytes(sent.begin() + cuts[i], sent.begin() + cuts[i + 1]));
        // Waiting for the running total before each next write keeps the pieces from merging into
        // one read on the printer side.
        ASSERT_TRUE(printer.waitForReceived(cuts[i + 1], 2s));
    }
    EXPECT_EQ(printer.received(), sent);
    // The write-record command is not counted among the read commands.
    EXPECT_EQ(printer.readCommands(), 0);
    // A write is not answered.
    EXPECT_TRUE(node.readOnce(16, 200ms).empty());

    node.write(devsim::kUsbReadRecordCommand);
    // The read returns the written record, not the one in the setup, and the written record
    // replaces it.
    EXPECT_EQ(node.readAll(256), bytesOf(written));
    ASSERT_EQ(printer.writtenRecords().size(), 1u);
    EXPECT_EQ(printer.writtenRecords()[0], written);
    EXPECT_EQ(printer.record(), written);
    EXPECT_EQ(printer.readCommands(), 1);
}

TEST_F(UsbPrinterTest, StoresAChangedRecordWhenAskedTo) {
    devsim::UsbPrinterSetup setup = kt410();
    // The hook changes only the stored copy: the read-back shows the new gateway, while
    // writtenRecords keeps the bytes as they arrived.
    setup.alterWritten = [](ModuleRecord& r) {
        writeField(r, kGatewayOffset, kGatewayLength, "10.9.9.9");
    };
    devsim::UsbPrinter printer(root_, setup);
    Node node(printer.nodePath());
    const ModuleRecord written = kt410Record("198.51.100.1");
    // Three writes without waiting in between; the parser has to split the record and the read
    // command out of whatever grouping arrives.
    node.write(devsim::kUsbWriteRecordCommand);
    node.write(bytesOf(written));
    node.write(devsim::kUsbReadRecordCommand);

    const Bytes back = node.readAll(256);
    ASSERT_EQ(back.size(), 256u);
    EXPECT_EQ(readField(back, kGatewayOffset, kGatewayLength), "10.9.9.9");
    EXPECT_EQ(readField(back, 0, 16), "KT_WIFI_PRINTER");
    EXPECT_EQ(printer.writtenRecords().at(0), written);  // logged as received
}

TEST_F(UsbPrinterTest, ChunkedAnswerArrivesPieceByPiece) {
    devsim::UsbPrinterSetup setup = kt410();
    // 256 / 64 = 4 pieces with 3 pauses between them, so reading everything takes at least 600 ms
    // and no single read sees more than 64 bytes.
    setup.recordAnswer.chunkSize = 64;
    setup.recordAnswer.chunkPause = 200ms;
    devsim::UsbPrinter printer(root_, setup);
    Node node(printer.nodePath());
    node.write(devsim::kUsbReadRecordCommand);

    Bytes all;
    std::vector<std::size_t> sizes;
    const auto first = std::chrono::steady_clock::now();
    while (all.size() < 256) {
        // Asks for up to 256, yet gets at most one piece, because the rest has not been sent yet;
        // the 2 s poll outlasts each 200 ms pause.
        const Bytes got = node.readOnce(256);
        ASSERT_FALSE(got.empty()) << "stopped after " << all.size() << " bytes";
        sizes.push_back(got.size());
        all.insert(all.end(), got.begin(), got.end());
    }
    const auto spread = std::chrono::steady_clock::now() - first;
    EXPECT_EQ(all, bytesOf(printer.record()));
    EXPECT_EQ(readField(all, 0, 16), "KT_WIFI_PRINTER");
    // Each read sees at most one piece, and the pauses lie between them.
    for (const std::size_t n : sizes) EXPECT_LE(n, 64u);
    EXPECT_GE(sizes.size(), 4u);
    EXPECT_GE(spread, 3 * 200ms);
}

TEST_F(UsbPrinterTest, StaleBytesComeBeforeTheRecord) {
    struct Case {
        const char* name;
        Bytes stale;
        std::chrono::milliseconds pause;
    };
    const Case cases[] = {
        {"64 bytes of noise", Bytes(64, 'x'), 0ms},
        {"NEW of a restarted printer", Bytes{'N', 'E', 'W'}, 300ms},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        devsim::UsbPrinterSetup setup = kt410();
        setup.recordAnswer.staleBytes = c.stale;
        setup.recordAnswer.stalePause = c.pause;
        // Each iteration destroys its printer before the next is built, so both use index 0 under
        // the same root.
        devsim::UsbPrinter printer(root_, setup);
        Node node(printer.nodePath());
        node.write(devsim::kUsbReadRecordCommand);
        if (c.pause > 0ms) {
            // The pause lets a reader see the stale bytes alone.
            EXPECT_EQ(node.readOnce(64), c.stale);
            EXPECT_EQ(node.readAll(256), bytesOf(kt410Record()));
        } else {
            Bytes expected = c.stale;
            const ModuleRecord r = kt410Record();
            expected.insert(expected.end(), r.begin(), r.end());
            // Without a pause the 64 stale bytes and the record may arrive together, so all 320
            // are read as one stream.
            EXPECT_EQ(node.readAll(expected.size()), expected);
        }
    }
}

TEST_F(UsbPrinterTest, ShortOrSilentAnswerSendsNoMore) {
    struct Case {
        const char* name;
        bool silent;
        std::size_t length;
    };
    // Expected lengths: 200 for "short", 0 for "nothing", and 0 for "silent" even though its
    // length is 256.
    const Case cases[] = {{"short", false, 200}, {"nothing", false, 0}, {"silent", true, 256}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        devsim::UsbPrinterSetup setup = kt410();
        setup.recordAnswer.silent = c.silent;
        setup.recordAnswer.length = c.length;
        devsim::UsbPrinter printer(root_, setup);
        Node node(printer.nodePath());
        for (int attempt = 0; attempt < 2; ++attempt) {
            node.write(devsim::kUsbReadRecordCommand);
            // The short 200 ms wait both ends the read and shows that nothing trails the cut
            // answer; a silent answer still counts as a read command.
            const Bytes got = node.readAll(256, 200ms);
            const Bytes record = bytesOf(kt410Record());
            EXPECT_EQ(got, Bytes(record.begin(), record.begin() + (c.silent ? 0 : c.length)));
        }
        EXPECT_EQ(printer.readCommands(), 2);
    }
}

TEST_F(UsbPrinterTest, AnswersTheLinkStatus) {
    struct Case {
        devsim::LinkAnswer answer;
        // kUsbLinkAnswerLength is 16 (the record starts at offset 4 + 16 = 20 further down): one
        // header byte, then 15 bytes of text.
        std::string expectedText;  // after the header byte, NUL-padded to 15
    };
    const Case cases[] = {
        {{}, "CONNECTED"},
        {{false, "connected"}, "connected"},
        {{false, "DISCONNECTED"}, "DISCONNECTED"},
        {{false, "DISCONNEC"}, "DISCONNEC"},
        {{false, "A TEXT LONGER THAN FIFTEEN"}, "A TEXT LONGER T"},
    };
    devsim::UsbPrinter printer(root_, kt410());
    Node node(printer.nodePath());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.expectedText);
        printer.setLinkAnswer(c.answer);
        node.write(devsim::kUsbLinkStatusCommand);
        Bytes expected(devsim::kUsbLinkAnswerLength, 0);
        expected[0] = devsim::kUsbLinkHeaderByte;
        std::copy(c.expectedText.begin(), c.expectedText.end(), expected.begin() + 1);
        EXPECT_EQ(node.readAll(devsim::kUsbLinkAnswerLength), expected);
    }

    // With the first member true the query goes unanswered but is still counted: 5 answered plus 2
    // silent makes 7.
    printer.setLinkAnswer({true, "CONNECTED"});
    for (int i = 0; i < 2; ++i) {
        node.write(devsim::kUsbLinkStatusCommand);
        EXPECT_TRUE(node.readOnce(16, 300ms).empty());
    }
    EXPECT_EQ(printer.linkCommands(), static_cast<int>(std::size(cases)) + 2);
}

TEST_F(UsbPrinterTest, AnswersPrinterCommandsBesideTheRecordCommands) {
    devsim::UsbPrinterSetup setup = kt410();
    setup.printer.state.switches[0] = 5;
    setup.printer.state.codePage = 19;
    devsim::UsbPrinter printer(root_, setup);
    Node node(printer.nodePath());

    // The configured first switch 5 comes back in the same lead-byte, text, NUL frame as on the
    // network port.
    node.write(Bytes{0x1D, 0x67, 0x34, 0x27});
    EXPECT_EQ(node.readAll(3), (Bytes{'_', '5', 0x00}));

    // A read value, the link query and the record read in one write, and a
    // GS g split from its code: each command gets its own answer, in order.
    node.write(Bytes{0x1D, 0x67, 0x34, 0x21, 0x1D, 0x67, 0x34, 0x2F, 0x1D, 0x67});
    node.write(Bytes{0x57, 0x47});
    // 4 bytes for the code page 19, 16 for the link answer, and 256 for the record: 276 in order,
    // with the record starting at offset 20.
    const Bytes got = node.readAll(4 + devsim::kUsbLinkAnswerLength + 256);
    ASSERT_EQ(got.size(), 4 + devsim::kUsbLinkAnswerLength + 256);
    EXPECT_EQ(Bytes(got.begin(), got.begin() + 4), (Bytes{'_', '1', '9', 0x00}));
    EXPECT_EQ(got[4], devsim::kUsbLinkHeaderByte);
    EXPECT_EQ(Bytes(got.begin() + 20, got.end()), bytesOf(kt410Record()));
    EXPECT_EQ(printer.linkCommands(), 1);
    EXPECT_EQ(printer.readCommands(), 1);

    node.write(Bytes{0x1D, 0x67, 0x75, 0x6E, 0x6C, 0x00, 0x1D, 0x67, 0x38, 0x28, '9',
                     0x00, 0x00, 0x00, 0x00, 0x1D, 0x67, 0x6C, 0x63, 0x6B, 0x00});
    // The two earlier value reads, plus unlock, set and lock, make 5 entries; code 0x28 sets the
    // second switch to 9.
    ASSERT_TRUE(printer.waitForPrinterLog(5, 2s));
    EXPECT_EQ(printer.printerState().switches[1], 9);
    EXPECT_EQ(printer.printerLog().size(), 5u);  // the record and link commands are not in it
}

TEST_F(UsbPrinterTest, PrintersOfDifferentModelsShareOneRoot) {
    devsim::UsbPrinterSetup qx;
    qx.model = "QX4200";
    qx.productId = 0x0205;
    qx.record = qx4200Record();
    devsim::UsbPrinter first(root_, qx);
    // Indexes follow creation order within a root, whatever the model.
    devsim::UsbPrinter second(root_, kt410());
    ASSERT_EQ(first.index(), 0);
    ASSERT_EQ(second.index(), 1);
    EXPECT_NE(first.ptyPath(), second.ptyPath());
    EXPECT_NE(first.interfacePath().parent_path(), second.interfacePath().parent_path());

    const fs::path usbmisc = root_ / "sys/class/usbmisc";
    EXPECT_EQ(readText(fs::canonical(usbmisc / "lp0/device").parent_path() / "idProduct"),
              "0205\n");
    EXPECT_EQ(readText(fs::canonical(usbmisc / "lp1/device").parent_path() / "idProduct"),
              "0208\n");

    Node kt(root_ / "dev/usb/lp1");
    kt.write(devsim::kUsbReadRecordCommand);
    EXPECT_EQ(readField(kt.readAll(256), 0, 16), "KT_WIFI_PRINTER");
    Node qxNode(root_ / "dev/usb/lp0");
    qxNode.write(devsim::kUsbReadRecordCommand);
    EXPECT_EQ(readField(qxNode.readAll(256), 0, 16), "QX4200 WI-FI");
    // Each printer received only its own 4-byte read command.
    EXPECT_EQ(first.received().size(), 4u);
    EXPECT_EQ(second.received().size(), 4u);
    EXPECT_EQ(first.opens(), 1);
    // qxNode is still open, so the first printer stays held.
    EXPECT_TRUE(first.heldOpen());

    // A number asked for explicitly must be free.
    devsim::UsbPrinterSetup taken = kt410();
    taken.index = 1;
    EXPECT_THROW((devsim::UsbPrinter{root_, taken}), std::runtime_error);
    taken.index = 5;
    // An explicit index need not follow the taken ones: 5 is free even though 2 to 4 are unused.
    devsim::UsbPrinter fifth(root_, taken);
    EXPECT_EQ(fifth.nodePath(), fs::canonical(root_) / "dev/usb/lp5");
}

TEST(UsbPrinterConfig, EntryBecomesASetup) {
    // recordHex has 4 + 508 = 512 hex digits, making 256 bytes; the IDs accept an 0x prefix, upper
    // case, or neither, and staleHex allows spaces.
    const auto setups = devsim::parseUsbPrinters(R"({"devices": [], "usbPrinters": [
      {"model": "KT410", "vendorId": "0x0DD4", "productId": "020a", "index": 3, "layout": "new",
       "record": {"ModelName": "KT_WIFI_PRINTER", "Gateway": "198.51.100.254"},
       "recordAnswer": {"staleHex": "4e 45 57", "stalePauseMs": 80, "length": 200,
                        "chunkSize": 64, "chunkPauseMs": 30, "delayMs": 5},
       "linkAnswer": {"text": "connected"},
       "alterWritten": {"Gateway": "10.9.9.9"},
       "printer": {"switches": [5, 130], "modelName": "KT410-W", "cutPaperCount": 4500,
                   "codePage": 19, "density": 2},
       "printerFaults": {"silentCodes": ["0x27", 40], "silentIdCodes": ["0x43"],
                         "answers": {"0x29": "_300"}}},
      {"model": "QX4200", "recordHex": "5158)" + std::string(508, '0') +
                                                 R"("}
    ]})");
    ASSERT_EQ(setups.size(), 2u);
    const auto& kt = setups[0];
    EXPECT_EQ(kt.vendorId, 0x0dd4);
    EXPECT_EQ(kt.productId, 0x020a);
    EXPECT_EQ(kt.index, 3);
    EXPECT_EQ(readField(kt.record, kGatewayOffset, kGatewayLength), "198.51.100.254");
    EXPECT_EQ(kt.recordAnswer.staleBytes, (Bytes{'N', 'E', 'W'}));
    EXPECT_EQ(kt.recordAnswer.stalePause, 80ms);
    EXPECT_EQ(kt.recordAnswer.length, 200u);
    EXPECT_EQ(kt.recordAnswer.chunkSize, 64u);
    EXPECT_EQ(kt.recordAnswer.chunkPause, 30ms);
    EXPECT_EQ(kt.recordAnswer.delay, 5ms);
    EXPECT_EQ(kt.linkAnswer.text, "connected");
    ASSERT_TRUE(kt.alterWritten);
    ModuleRecord r = kt.record;
    kt.alterWritten(r);
    EXPECT_EQ(readField(r, kGatewayOffset, kGatewayLength), "10.9.9.9");
    EXPECT_EQ(readField(r, 0, 16), "KT_WIFI_PRINTER");
    const devsim::PrinterState& state = kt.printer.state;
    // Two given switches are padded with zeros, and the fifth keeps its default of kThaiOnePass.
    EXPECT_EQ(state.switches, (std::array<std::uint8_t, 5>{5, 130, 0, 0, devsim::kThaiOnePass}));
    EXPECT_EQ(state.modelName, "KT410-W");
    // A numeric cutPaperCount is stored as text.
    EXPECT_EQ(state.cutPaperCount, "4500");
    EXPECT_EQ(state.codePage, 19);
    EXPECT_EQ(state.density, 2);
    // Codes may be hex strings or plain numbers: 40 is 0x28.
    EXPECT_EQ(kt.printer.faults.silentValueCodes, (std::set<std::uint8_t>{0x27, 0x28}));
    EXPECT_EQ(kt.printer.faults.silentIdCodes, (std::set<std::uint8_t>{0x43}));
    EXPECT_EQ(kt.printer.faults.valueAnswers.at(0x29), "_300");

    // Without IDs of its own a printer shows the managers' IDs for its model.
    const auto& qx = setups[1];
    // An entry without IDs takes the vendor ID and the first product ID from siteSettings, and an
    // absent alterWritten leaves the function empty.
    EXPECT_EQ(readField(qx.record, 0, 16), "QX");
    EXPECT_EQ(qx.vendorId, siteSettings().usbVendorId);
    EXPECT_EQ(qx.productId, siteSettings().usbProductIds[0]);
    EXPECT_FALSE(qx.alterWritten);
}

TEST(UsbPrinterConfig, RejectsBadEntries) {
    // Each string is one entry for parseUsbPrinter; the limits exercised are four-digit hex IDs, a
    // 256-byte record, an even number of stale hex digits, a length of at most 256, at most five
    // switches each within a byte, density 3, codes within a byte, and alterWritten naming a field
    // that the new layout has.
    const char* bad[] = {
        R"({"model": "QX9999"})",                     // no product ID known
        R"({"model": "KT410", "productId": "20a"})",  // not four digits
        R"({"model": "KT410", "vendorId": "0dz4"})",
        R"({"model": "KT410", "recordHex": "00"})",  // not 256 bytes
        R"({"model": "KT410", "recordAnswer": {"staleHex": "4e4"}})",
        R"({"model": "KT410", "recordAnswer": {"length": 257}})",
        R"({"model": "KT410", "layout": "newer"})",
        R"({"model": "KT410", "alterWritten": {"Gateway2": "1.2.3.4"}})",
        R"({"model": "KT410", "layout": "old", "alterWritten": {"Gateway": "1.2.3.4"}})",
        R"({"model": "KT410", "printer": {"switches": [0, 256]}})",
        R"({"model": "KT410", "printer": {"switches": [0, 0, 0, 0, 0, 0]}})",
        R"({"model": "KT410", "printer": {"density": 3}})",
        R"({"model": "KT410", "printer": {"modelName": ["KT410"]}})",
        R"({"model": "KT410", "printerFaults": {"silentCodes": ["0x100"]}})",
        R"({"model": "KT410", "printerFaults": {"answers": {"two": "_2"}}})",
    };
    for (const char* entry : bad) {
        SCOPED_TRACE(entry);
        EXPECT_THROW(devsim::parseUsbPrinter(entry), std::runtime_error);
    }
}

}  // namespace
