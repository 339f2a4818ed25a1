// The USB channel against simulated printer-class printers behind ptys.
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <memory>
#include <regex>
#include <sstream>
#include <thread>

#include "devsim/usb_printer.h"
#include "shell/fixed_field.h"
#include "usb/usb_printer_channel.h"
#include "usb/usb_record_reader.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Scaled pauses, but not so short that a busy machine (the suite runs the
// fuzzers beside these tests) starves the simulated printer past them.
constexpr double kScale = 0.2;
// A vendor id and eight product ids. addPrinter and options pair productIds[row] with
// kUsbModels[row], so one row number names the same model for the simulated printer and for the
// channel.
const UsbIds kIds{0x0dd4, {0x0201, 0x0202, 0x0203, 0x0204, 0x0205, 0x0206, 0x0207, 0x0208}};

// A KT_WIFI_PRINTER record in the new layout (version 1.4.0).
ModuleRecord wifiRecord() {
    // Value-initialised, so every byte that no field covers stays zero. Tests compare whole
    // records, so those bytes must match as well.
    ModuleRecord r{};
    const RecordLayout& l = layoutFor(Deliverable::mgr, LayoutKind::New);
    // Places each value at the offset and length that the mgr program's new layout gives its
    // field. The record used here is the mgr program's view whatever program a test reads with.
    auto put = [&](RecordField f, std::string_view v) {
        writeField(r, static_cast<std::size_t>(l[f].offset), static_cast<std::size_t>(l[f].length),
                   v);
    };
    put(RecordField::ModelName, "KT_WIFI_PRINTER");
    put(RecordField::DeviceName, "Front desk");
    put(RecordField::MacAddress, "00:90:E8:AB:CD:EF");
    put(RecordField::IPAddress, "192.168.1.50");
    put(RecordField::TcpPort, "9100");
    put(RecordField::UdpPort, "22368");
    put(RecordField::IPMode, "STATIC");
    put(RecordField::WifiMode, "Infra");
    put(RecordField::AuthMode, "WPA2PSK");
    put(RecordField::EncryType, "AES");
    put(RecordField::SSID, "Office");
    put(RecordField::WPAPSK, "correct horse battery");
    put(RecordField::SubnetMask, "255.255.255.0");
    put(RecordField::Gateway, "192.168.1.1");
    put(RecordField::ModuleVersion, "1.4.0");
    return r;
}

// Each test gets its own temporary tree. The simulated printers it adds are built on that tree,
// and the channels it builds look for their sysfs and dev nodes there.
class UsbChannel : public ::testing::Test {
  protected:
    void SetUp() override {
        char tmpl[] = "/tmp/usb_channel_XXXXXX";
        // mkdtemp replaces the X's in place, so tmpl holds the created directory's name
        // afterwards. A failed ASSERT in SetUp stops the test before root_ is used.
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        root_ = tmpl;
    }
    void TearDown() override {
        // The printers go first. They were built on root_, so they are destroyed before the tree
        // they were built on is removed.
        printers_.clear();
        fs::remove_all(root_);
    }

    // The row chooses the model name and product id. The reference points into printers_ and is
    // valid only while printers_ holds that printer, so a test that calls printers_.clear() must
    // take a fresh one.
    devsim::UsbPrinter& addPrinter(std::size_t row, devsim::RecordAnswer answer = {},
                                   devsim::LinkAnswer link = {}) {
        devsim::UsbPrinterSetup s;
        s.model = std::string(kUsbModels[row]);
        s.vendorId = kIds.vendorId;
        s.productId = kIds.productIds[row];
        s.record = wifiRecord();
        s.recordAnswer = std::move(answer);
        s.linkAnswer = std::move(link);
        printers_.push_back(std::make_unique<devsim::UsbPrinter>(root_, std::move(s)));
        return *printers_.back();
    }

    // The channel looks only under this test's sys and dev trees, uses the fixture ids and the
    // scaled pauses, and writes any dump into root_. The default selected model is the row-0
    // model.
    UsbChannelOptions options(Deliverable program = Deliverable::mgr,
                              std::string selected = "QX4200") {
        UsbChannelOptions o;
        o.program = program;
        o.selectedModel = std::move(selected);
        o.ids = kIds;
        o.tree = {root_ / "sys", root_ / "dev"};
        o.timing = UsbTiming{}.scaled(kScale);
        o.dumpDirectory = root_;
        // Every trace line the channel emits is kept in order, so traced() can count it
        // afterwards.
        o.trace = [this](const std::string& line) { trace_.push_back(line); };
        return o;
    }

    // Counts whole-line matches only; a trace line that merely contains the text does not count.
    int traced(std::string_view line) const {
        return static_cast<int>(std::count(trace_.begin(), trace_.end(), line));
    }

    fs::path root_;
    std::vector<std::unique_ptr<devsim::UsbPrinter>> printers_;
    std::vector<std::string> trace_;
};

// Printers are added in the order row 3, then row 0. The list follows the node index, which
// follows the order of adding and not the row. So index 0 is the row-3 printer and lp1 is the
// row-0 printer.
TEST_F(UsbChannel, FindsNodesInIndexOrderThroughTheCanonicalDeviceLink) {
    addPrinter(3);
    addPrinter(0);
    const auto nodes = findPrinterNodes({root_ / "sys", root_ / "dev"});
    ASSERT_EQ(nodes.size(), 2u);
    EXPECT_EQ(nodes[0].index, 0);
    EXPECT_EQ(nodes[0].productId, kIds.productIds[3]);
    EXPECT_EQ(nodes[1].node, root_ / "dev" / "usb" / "lp1");
    EXPECT_EQ(nodes[1].vendorId, kIds.vendorId);
    EXPECT_EQ(nodes[1].productId, kIds.productIds[0]);
}

TEST_F(UsbChannel, RecordInFourChunksAfterStaleBytes) {
    struct Case {
        const char* name;
        std::vector<std::uint8_t> stale;
    };
    // Two cases: a clean answer, and one 64-byte chunk of 'x' sent 20 ms before the record.
    for (const Case& c :
         {Case{"clean", {}}, Case{"stale first", std::vector<std::uint8_t>(64, 'x')}}) {
        SCOPED_TRACE(c.name);
        // Both the trace and the printers start empty for each case, so the counts below belong to
        // this case alone and the printer is at lp0 again.
        trace_.clear();
        devsim::RecordAnswer a;
        a.staleBytes = c.stale;
        a.stalePause = 20ms;
        a.chunkSize = 64;
        a.chunkPause = 5ms;
        printers_.clear();
        auto& printer = addPrinter(0, a);
        UsbPrinterChannel channel(options());
        ModuleRecord record{};
        // With 64-byte chunks the 256-byte record arrives as four pieces, after the stale chunk
        // when there is one.
        ASSERT_EQ(channel.readRecord(record), UsbReadResult::Ok);
        EXPECT_EQ(record, wifiRecord());
        EXPECT_EQ(printer.readCommands(), 1);
        // On success readRecord closes the device itself.
        EXPECT_FALSE(channel.isOpen());
        EXPECT_EQ(traced("Do WriteFile"), 1);
        EXPECT_EQ(traced("Do WriteFile Finished"), 1);
        // The stale chunk makes the reader search for the record's start once more: one search for
        // a clean answer, two when junk comes first.
        EXPECT_EQ(traced("Search first part"), c.stale.empty() ? 1 : 2);
    }
}

TEST_F(UsbChannel, ShortRecordFailsAfterBothAttemptsAndTheirPauses) {
    devsim::RecordAnswer a;
    // The printer answers only 200 of the record's 256 bytes, so neither attempt completes.
    a.length = 200;
    auto& printer = addPrinter(0, a);
    UsbPrinterChannel channel(options());
    ModuleRecord record{};
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(channel.readRecord(record), UsbReadResult::Incomplete);
    const auto took = std::chrono::steady_clock::now() - start;
    const UsbTiming t = UsbTiming{}.scaled(kScale);
    // This is only a lower bound. Each of the two attempts waits at least its pause after the read
    // command plus five chunk pauses before giving up, and a busy machine can only make that
    // longer.
    EXPECT_GE(took, 2 * (t.afterReadCommand + 5 * t.betweenChunks));
    EXPECT_EQ(printer.readCommands(), 2);
    // Each attempt leaves its own numbered retry line, first 0 and then 1.
    EXPECT_EQ(traced("0 : retryCount Again"), 1);
    EXPECT_EQ(traced("1 : retryCount Again"), 1);
}

TEST_F(UsbChannel, OtherProgramsReads) {
    struct Case {
        const char* name;
        Deliverable program;
        devsim::RecordAnswer answer;
        UsbReadResult expected;
    };
    // The restart notice "NEW" arrives alone, 20 ms before the record, which then comes in 64-byte
    // chunks.
    devsim::RecordAnswer restarted;
    restarted.staleBytes = {'N', 'E', 'W'};
    restarted.stalePause = 20ms;
    restarted.chunkSize = 64;
    devsim::RecordAnswer joined;  // the notice and the record in one burst
    joined.staleBytes = {'N', 'E', 'W'};
    devsim::RecordAnswer silent;
    silent.silent = true;
    devsim::RecordAnswer shortAnswer;
    shortAnswer.length = 100;
    const Case cases[] = {
        {"KT41 NEW alone", Deliverable::KT41WMgr, restarted, UsbReadResult::Ok},
        {"KT41 NEW joined", Deliverable::KT41WMgr, joined, UsbReadResult::Ok},
        {"KT41 silent", Deliverable::KT41WMgr, silent, UsbReadResult::Incomplete},
        {"QX41 plain", Deliverable::QX41WMgr, {}, UsbReadResult::Ok},
        {"QX41 short", Deliverable::QX41WMgr, shortAnswer, UsbReadResult::Incomplete},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        printers_.clear();
        auto& printer = addPrinter(0, c.answer);
        // Each program reads with an empty selected model.
        UsbPrinterChannel channel(options(c.program, ""));
        ModuleRecord record{};
        EXPECT_EQ(channel.readRecord(record), c.expected);
        if (c.expected == UsbReadResult::Ok) {
            EXPECT_EQ(record, wifiRecord());
        }
        // Unlike the mgr program's two attempts, these programs send one read command per case,
        // even when the read fails.
        EXPECT_EQ(printer.readCommands(), 1);
    }
}

TEST_F(UsbChannel, OnlyThePrinterOfTheSelectedModelIsOpened) {
    auto& qx = addPrinter(0);    // QX4200 at lp0
    auto& kt = addPrinter(3);    // KT410 at lp1
    auto& qx31 = addPrinter(4);  // QX3100 at lp2
    struct Case {
        Deliverable program;
        const char* selected;
        devsim::UsbPrinter* opened;
    };
    // In the last case the program has no model rule, so the first row found is opened even though
    // the KT410 row is selected.
    const Case cases[] = {
        {Deliverable::mgr, "KT410", &kt},
        {Deliverable::mgr, "QX4200", &qx},
        {Deliverable::mgr, "QX3100X", &qx31},   // also accepted by the QX3100 row
        {Deliverable::KT41WMgr, "KT410", &qx},  // no model rule: first row found
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.selected);
        // The printers persist across cases, so their read counts are taken as a baseline and
        // their received bytes are cleared first.
        std::vector<int> before;
        for (auto& p : printers_) {
            p->clearReceived();
            before.push_back(p->readCommands());
        }
        UsbPrinterChannel channel(options(c.program, c.selected));
        ModuleRecord record{};
        ASSERT_EQ(channel.readRecord(record), UsbReadResult::Ok);
        EXPECT_EQ(channel.openedNode(), c.opened->nodePath());
        // Only the opened printer's read count grows, and by exactly one.
        for (std::size_t i = 0; i < printers_.size(); ++i)
            EXPECT_EQ(printers_[i]->readCommands() - before[i],
                      printers_[i].get() == c.opened ? 1 : 0)
                << printers_[i]->nodePath();
        // The opened printer receives exactly four bytes. No other printer receives any, so
        // picking the right node sends nothing to the others.
        EXPECT_EQ(c.opened->received().size(), 4u);
        for (auto& p : printers_)
            if (p.get() != c.opened) {
                EXPECT_TRUE(p->received().empty());
            }
    }
    // A selected model without a printer finds nothing, even with others present.
    UsbPrinterChannel channel(options(Deliverable::mgr, "QX5400"));
    EXPECT_EQ(channel.openPrinter(), UsbOpenResult::NoPrinter);
    EXPECT_EQ(channel.openMessage(), "no supported USB printer found");
}

TEST_F(UsbChannel, WriteThenValidate) {
    struct Case {
        const char* name;
        std::function<void(ModuleRecord&)> alter;
        UsbCheckResult expected;
    };
    const RecordLayout& layout = layoutFor(Deliverable::mgr, LayoutKind::New);
    // This gives field offsets only. The lengths 18 and 15 passed to writeField below are written
    // out by hand.
    const auto at = [&](RecordField f) { return static_cast<std::size_t>(layout[f].offset); };
    const Case cases[] = {
        {"as written", {}, UsbCheckResult::Ok},
        {"MAC in lower case",
         [&](ModuleRecord& r) {
             writeField(r, at(RecordField::MacAddress), 18, "00:90:e8:ab:cd:ef");
         },
         UsbCheckResult::Ok},
        {"other gateway",
         [&](ModuleRecord& r) { writeField(r, at(RecordField::Gateway), 15, "192.168.1.254"); },
         UsbCheckResult::RecordDiffers},
        {"other MAC",
         [&](ModuleRecord& r) {
             writeField(r, at(RecordField::MacAddress), 18, "00:90:E8:AB:CD:EE");
         },
         UsbCheckResult::RecordDiffers},
        // Not compared: WirelessMode.
        {"wireless mode", [&](ModuleRecord& r) { r[238] = 2; }, UsbCheckResult::Ok},
    };
    // This record differs from the one the printer holds in its SSID, so a matching written record
    // can only have come from this write.
    ModuleRecord written = wifiRecord();
    writeField(written, at(RecordField::SSID), 32, "Warehouse");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        printers_.clear();
        // The printer is built directly instead of through addPrinter so that alterWritten can be
        // set. alterWritten changes what the printer holds after the write, which is what
        // validateRecord reads back and compares.
        devsim::UsbPrinterSetup s;
        s.vendorId = kIds.vendorId;
        s.productId = kIds.productIds[0];
        s.record = wifiRecord();
        s.alterWritten = c.alter;
        printers_.push_back(std::make_unique<devsim::UsbPrinter>(root_, s));
        UsbPrinterChannel channel(options());
        ASSERT_EQ(channel.writeRecord(written), UsbWriteResult::Ok);
        // The printer must receive 260 bytes: the four-byte write command plus the 256-byte
        // record.
        ASSERT_TRUE(printers_[0]->waitForReceived(260, 2s));
        // The bytes are logged as they arrive, the record once they are taken.
        for (int i = 0; i < 200 && printers_[0]->writtenRecords().empty(); ++i)
            std::this_thread::sleep_for(10ms);
        // Exactly one record is taken from the bytes. The test then waits until the simulated
        // printer has parsed it, not just received it.
        ASSERT_EQ(printers_[0]->writtenRecords().size(), 1u);
        EXPECT_EQ(printers_[0]->writtenRecords()[0], written);
        // The results are compared as numbers, so a mismatch prints both values. A lower-case MAC
        // and a changed byte 238 still count as Ok.
        EXPECT_EQ(resultNumber(channel.validateRecord(written, layout)), resultNumber(c.expected));
    }
    // Pins the number that RecordDiffers is shown as.
    EXPECT_EQ(resultNumber(UsbCheckResult::RecordDiffers), 2);

    // Silent in both attempts: cannot be read back.
    devsim::RecordAnswer silent;
    silent.silent = true;
    // The last case's printer is still attached and from now on never answers.
    printers_[0]->setRecordAnswer(silent);
    UsbPrinterChannel channel(options());
    EXPECT_EQ(channel.validateRecord(written, layout), UsbCheckResult::NotOpened);
    EXPECT_EQ(printers_[0]->readCommands(), 3);  // one read-back above, two here
    // With no printer left, both validateRecord and writeRecord report NotOpened.
    printers_.clear();
    EXPECT_EQ(channel.validateRecord(written, layout), UsbCheckResult::NotOpened);
    EXPECT_EQ(channel.writeRecord(written), UsbWriteResult::NotOpened);
}

TEST_F(UsbChannel, LinkStatus) {
    struct Case {
        const char* name;
        devsim::LinkAnswer answer;
        UsbCheckResult expected;
        int commands;
    };
    // The last field counts link commands. A clear answer in either state ends after one command;
    // an unreadable or missing answer is asked once more and then counts as Disconnected.
    const Case cases[] = {
        {"CONNECTED", {false, "CONNECTED"}, UsbCheckResult::Ok, 1},
        {"lower case", {false, "connected"}, UsbCheckResult::Ok, 1},
        {"DISCONNECTED", {false, "DISCONNECTED"}, UsbCheckResult::Disconnected, 1},
        {"DISCONNEC", {false, "DISCONNEC"}, UsbCheckResult::Disconnected, 1},
        {"garbage twice", {false, "LINK?"}, UsbCheckResult::Disconnected, 2},
        {"silence twice", {true, ""}, UsbCheckResult::Disconnected, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        printers_.clear();
        trace_.clear();
        auto& printer = addPrinter(0, {}, c.answer);
        UsbPrinterChannel channel(options());
        EXPECT_EQ(channel.checkConnection(), c.expected);
        EXPECT_EQ(printer.linkCommands(), c.commands);
        // checkConnection opens and closes the printer itself.
        EXPECT_FALSE(channel.isOpen());
        EXPECT_EQ(traced("(checkconnectTrace)Ready to write command..."), 1);
        // The retry's trace line appears only when a second command was sent.
        EXPECT_EQ(traced("(checkconnectTrace)1 Cheking connection.."), c.commands == 2 ? 1 : 0);
    }
    printers_.clear();
    UsbPrinterChannel channel(options());
    // With no printer at all, checkConnection's result is number 1.
    EXPECT_EQ(resultNumber(channel.checkConnection()), 1);

    // A query reads once into a zeroed buffer of the asked size.
    auto& printer = addPrinter(0, {}, {false, "CONNECTED", 0x7F});
    // query does not open the printer, so on a closed channel it returns no answer.
    EXPECT_FALSE(channel.query(std::array<std::uint8_t, 4>{0x1D, 0x67, 0x34, 0x2F}, 16));
    ASSERT_EQ(channel.openPrinter(), UsbOpenResult::Opened);
    const auto answer = channel.query(std::array<std::uint8_t, 4>{0x1D, 0x67, 0x34, 0x2F}, 20);
    ASSERT_TRUE(answer);
    // The answer is as long as the size asked for (20 bytes), not as long as what the printer
    // sent.
    ASSERT_EQ(answer->size(), 20u);
    EXPECT_EQ((*answer)[0], 0x7F);
    EXPECT_EQ(std::string(answer->begin() + 1, answer->begin() + 10), "CONNECTED");
    // The header and nine characters fill bytes 0 to 9, and the tail from byte 16 on was never
    // written, so it stays zero.
    EXPECT_TRUE(std::all_of(answer->begin() + 16, answer->end(), [](auto b) { return b == 0; }));
    EXPECT_TRUE(channel.isOpen());  // the caller's sequence closes it
    EXPECT_EQ(printer.linkCommands(), 1);
}

TEST_F(UsbChannel, DebugDumpAppendsOneMaskedBlockPerRead) {
    addPrinter(0);
    UsbChannelOptions o = options();
    // This is the file the channel writes into dumpDirectory when debug is set.
    const fs::path dump = root_ / "debuging.txt";
    {
        UsbPrinterChannel quiet(o);
        ModuleRecord record{};
        ASSERT_EQ(quiet.readRecord(record), UsbReadResult::Ok);
        // Without debug, a successful read writes no dump file.
        EXPECT_FALSE(fs::exists(dump));
    }
    o.debug = true;
    UsbPrinterChannel channel(o);
    // Two reads on one channel append two blocks to the same file.
    for (int i = 0; i < 2; ++i) {
        ModuleRecord record{};
        ASSERT_EQ(channel.readRecord(record), UsbReadResult::Ok);
    }
    std::ifstream in(dump);
    std::stringstream text;
    text << in.rdbuf();
    const std::string s = text.str();
    // "\n<weekday> <month> <day> hh:mm:ss <year>\nData length=256", the lines, "\nEND\n".
    const std::regex block(
        "\n[A-Z][a-z]{2} [A-Z][a-z]{2} [ 0-9]\\d \\d{2}:\\d{2}:\\d{2} \\d{4}\nData length=256"
        "(\nReadData\\[\\d+\\]\t\t= 0x([0-9A-F]+|\\*\\*)){256}\nEND\n");
    // sregex_iterator yields non-overlapping matches, so the count is the number of complete
    // blocks.
    std::size_t blocks = 0;
    for (auto it = std::sregex_iterator(s.begin(), s.end(), block); it != std::sregex_iterator();
         ++it)
        ++blocks;
    // On failure the first 400 characters of the file are printed.
    EXPECT_EQ(blocks, 2u) << s.substr(0, 400);
    EXPECT_NE(s.find("\nReadData[0]\t\t= 0x4B"), std::string::npos);    // 'K'
    EXPECT_NE(s.find("\nReadData[222]\t\t= 0x31"), std::string::npos);  // gateway '1'
    // The pre-shared key is masked; the SSID beside it is not.
    EXPECT_NE(s.find("\nReadData[140]\t\t= 0x**"), std::string::npos);
    EXPECT_EQ(s.find("\nReadData[140]\t\t= 0x63"), std::string::npos);  // 'c'
    EXPECT_NE(s.find("\nReadData[106]\t\t= 0x4F"), std::string::npos);  // 'O'
}

}  // namespace
