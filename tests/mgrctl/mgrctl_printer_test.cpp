// mgrctl printer run as a program against simulated printers: on USB (the
// printer-class tree), behind a module's port 9100 in the lab, and as a
// virtual COM port.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <filesystem>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>
#include <vector>

#include "devsim/printer_port.h"
#include "devsim/usb_printer.h"
#include "devsim/virtual_com_printer.h"
#include "shell/fixed_field.h"
#include "shell/site_settings.h"
#include "tests/mgrctl/program_run_fixture.h"
#include "tests/netlab/netlab.h"

namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using Bytes = std::vector<std::uint8_t>;
using Entry = devsim::PrinterLogEntry;

// mgrctl in the calling thread's network namespace, with `root` as its
// sysfs, /dev and settings tree.
ProgramRun mgrctl(const fs::path& root, std::vector<std::string> args) {
    // Runs the mgrctl binary's printer verbs as a child process against simulated printers and
    // checks its exit status, its output, and what the printer logged, stored and received. The
    // USB fixture builds a temporary root holding a simulated printer and its settings directory,
    // and every run appends --time-scale. The network fixture puts a PrinterPortServer in a lab
    // namespace with one working address and one that refuses. A further test drives
    // switch-printer-class over a VirtualComPrinter. setCommand, joined, kUnlock and kLock rebuild
    // the exact bytes a write should send, and kReadEntries and kWriteKinds give the expected
    // shape of the printer's log.
    args.insert(args.begin(), MGRCTL_PATH);
    ProgramLaunch launch;
    launch.argv = std::move(args);
    launch.env = deviceTreeEnvironment(root);
    launch.workDir = root;
    return runProgram(launch);
}

// A set-value command as the printer receives it: GS g 8 n, the text, zeros
// up to the command's fixed length.
Bytes setCommand(std::uint8_t code, const std::string& text, std::size_t length) {
    // Zero-filling to the full length supplies the trailing zeros; for example, setCommand(0x28,
    // "7", 9) gives 1D 67 38 28 '7' followed by four zeros.
    Bytes b(length, 0);
    b[0] = 0x1D;
    b[1] = 0x67;
    b[2] = 0x38;
    b[3] = code;
    for (std::size_t i = 0; i < text.size(); ++i) b[4 + i] = static_cast<std::uint8_t>(text[i]);
    return b;
}
// kUnlock and kLock bracket each group of set commands in the expected write stream.
const Bytes kUnlock{0x1D, 0x67, 0x75, 0x6E, 0x6C, 0x00};
const Bytes kLock{0x1D, 0x67, 0x6C, 0x63, 0x6B, 0x00};

Bytes joined(std::initializer_list<Bytes> parts) {
    // The parts are appended in the order given, so the result matches the order the printer
    // receives them.
    Bytes all;
    for (const Bytes& p : parts) all.insert(all.end(), p.begin(), p.end());
    return all;
}

// The kinds of the log entries from `from` on.
std::vector<Entry::Kind> kindsFrom(const std::vector<Entry>& log, std::size_t from) {
    std::vector<Entry::Kind> kinds;
    // Returns an empty vector when from is at or past the end of the log.
    for (std::size_t i = from; i < log.size(); ++i) kinds.push_back(log[i].kind);
    return kinds;
}

// Used to show that a refused write changed nothing: neither an Unlock nor a SetValue entry may
// appear. Reads and Locks are not counted.
bool anySet(const std::vector<Entry>& log) {
    for (const Entry& e : log)
        if (e.kind == Entry::Kind::SetValue || e.kind == Entry::Kind::Unlock) return true;
    return false;
}

// The 17 reads of one whole read, as the printer logs them.
constexpr std::size_t kReadEntries = 17;

using K = Entry::Kind;
// Unlock, SW2, SW3, code page, its name, character set, density, 8x16 font,
// lock; SW4 in a block; SW1 in a block.
const std::vector<K> kWriteKinds{K::Unlock,   K::SetValue, K::SetValue, K::SetValue, K::SetValue,
                                 K::SetValue, K::SetValue, K::SetValue, K::Lock,     K::Unlock,
                                 K::SetValue, K::Lock,     K::Unlock,   K::SetValue, K::Lock};

devsim::PrinterState sampleState() {
    devsim::PrinterState s;
    // SW5 is kThaiThreePass, which a read reports back as SW5 and as ThaiMode "3 Pass".
    s.switches = {0x05, 0x10, 0xF0, 0x42, devsim::kThaiThreePass};
    s.modelName = "KT410";
    s.firmwareRevision = "2.05";
    s.hoursPowered = "1234";
    s.cutPaperCount = "567";
    s.languageModel = "Cyrillic";
    s.fontRom = "ANK 12x24";
    s.codePage = 17;
    s.characterSet = 15;
    s.density = 2;
    s.font8x16 = 0;
    return s;
}

// What a read of sampleState() shows, apart from the descriptions.
void expectSampleValues(const json& j, const char* modelName = "KT410") {
    // A switch shows ON when its bit is clear. With SW1 = 5 (binary 101), bits 0 and 2 are set, so
    // SW1-1 and SW1-3 are OFF and SW1-2 is ON.
    EXPECT_EQ(j.at("SW1"), 5);
    EXPECT_EQ(j.at("SW2"), 16);
    EXPECT_EQ(j.at("SW3"), 240);
    EXPECT_EQ(j.at("SW4"), 66);
    EXPECT_EQ(j.at("SW5"), 249);
    const json& sw = j.at("switches");
    // 32 entries: eight switches for each of SW1 to SW4. SW5 has no per-switch entries.
    EXPECT_EQ(sw.size(), 32u);
    EXPECT_EQ(sw.at("SW1-1"), "OFF");
    EXPECT_EQ(sw.at("SW1-2"), "ON");
    EXPECT_EQ(sw.at("SW1-3"), "OFF");
    EXPECT_EQ(sw.at("SW2-5"), "OFF");
    EXPECT_EQ(sw.at("SW4-2"), "OFF");
    EXPECT_EQ(sw.at("SW4-7"), "OFF");
    EXPECT_EQ(sw.at("SW4-8"), "ON");
    EXPECT_EQ(j.at("ModelName"), modelName);
    EXPECT_EQ(j.at("FirmwareRevision"), "2.05");
    EXPECT_EQ(j.at("HoursPowered"), "1234");
    EXPECT_EQ(j.at("CutPaperCount"), "567");
    EXPECT_EQ(j.at("PrinterID"), "2");  // the density's answer
    EXPECT_EQ(j.at("LanguageModel"), "Cyrillic");
    EXPECT_EQ(j.at("FontROM"), "ANK 12x24");
    EXPECT_EQ(j.at("CodePage"), 17);
    EXPECT_EQ(j.at("CharSet"), 15);
    EXPECT_EQ(j.at("Density"), 2);
    EXPECT_EQ(j.at("Font8x16"), 0);
    EXPECT_EQ(j.at("ThaiMode"), "3 Pass");
}

// ---- USB ------------------------------------------------------------------------

class MgrctlPrinterUsb : public ::testing::Test {
  protected:
    void SetUp() override {
        char tmpl[] = "/tmp/mgrctl_printer_XXXXXX";
        // ASSERT in SetUp ends the test if no unique directory could be made.
        ASSERT_NE(::mkdtemp(tmpl), nullptr);
        root_ = tmpl;
        // Gives mgrctl its settings directory under the temporary root.
        fs::create_directories(root_ / "config" / "printermgr");
    }
    void TearDown() override {
        // The simulated printer is dropped before its tree under root_ is removed.
        printer_.reset();
        fs::remove_all(root_);
    }

    // A printer of `row` of the model table whose settings record names
    // `recordModel`.
    devsim::UsbPrinter& attach(std::size_t row, const devsim::PrinterState& state,
                               const std::string& recordModel = "KT_WIFI_PRINTER") {
        // The vendor and product IDs come from the default site settings, with row indexing
        // usbProductIds, and the record model fills the record's first 16-byte field. A new
        // make_unique replaces and destroys any printer attached earlier.
        devsim::UsbPrinterSetup s;
        s.vendorId = defaultSiteSettings().usbVendorId;
        s.productId = defaultSiteSettings().usbProductIds[row];
        writeField(s.record, 0, 16, recordModel);
        s.printer.state = state;
        printer_ = std::make_unique<devsim::UsbPrinter>(root_, std::move(s));
        return *printer_;
    }

    ProgramRun run(std::vector<std::string> args, const char* timeScale = "0.1") {
        // The time scale is appended after the verb's arguments, and defaults to 0.1.
        args.insert(args.end(), {"--time-scale", timeScale});
        return mgrctl(root_, std::move(args));
    }

    // Rows of usbProductIds that attach uses for these two models.
    static constexpr std::size_t kKt410 = 3;
    static constexpr std::size_t kQx5400 = 6;
    fs::path root_;
    std::unique_ptr<devsim::UsbPrinter> printer_;
};

TEST_F(MgrctlPrinterUsb, ReadShowsThePrintersValues) {
    auto& p = attach(kKt410, sampleState());
    for (const char* profile : {"KT41WMgr", "mgr"}) {
        SCOPED_TRACE(profile);
        // Counting from before lets each pass check only its own 17 entries.
        const std::size_t before = p.printerLog().size();
        // The mgr profile runs with the shorter time scale.
        const ProgramRun r = run({"printer", "read", "--usb", "--profile", profile, "--json"},
                                 profile == std::string("mgr") ? "0.02" : "0.1");
        ASSERT_EQ(r.status, 0) << r.err;
        const json j = json::parse(r.out);
        expectSampleValues(j);
        // The record names the KT410 Wi-Fi printer: the descriptions load.
        const json& d = j.at("descriptions");
        EXPECT_EQ(d.at("SW1-1"), "Baud Rate");
        EXPECT_EQ(d.at("SW1-4"), "Paper width - 58mm");
        EXPECT_EQ(d.at("SW2-5"), "Busy condition - Cut and without paper feed");
        EXPECT_EQ(d.at("SW3-5"), "Print Density - 100%");
        EXPECT_EQ(d.at("SW4-6"), "Line Feed Reduction - Reduce 25%");
        const auto log = p.printerLog();
        // One whole read adds exactly kReadEntries entries, and every one must be answered.
        ASSERT_EQ(log.size() - before, kReadEntries);
        for (std::size_t i = before; i < log.size(); ++i)
            EXPECT_EQ(log[i].outcome, Entry::Outcome::Answered) << describe(log[i]);
    }

    // Another record model: no descriptions; the text form names every value.
    p.setRecord([] {
        ModuleRecord r{};
        writeField(r, 0, 16, "QX_WIFI_IFBOARD");
        return r;
    }());
    const ProgramRun text = run({"printer", "read", "--usb", "--model", "KT410"});
    ASSERT_EQ(text.status, 0) << text.err;
    EXPECT_NE(text.out.find("SW1: 5\n"), std::string::npos) << text.out;
    EXPECT_NE(text.out.find("SW1-1: OFF\n"), std::string::npos) << text.out;
    EXPECT_NE(text.out.find("CodePage: 17\n"), std::string::npos) << text.out;
    EXPECT_NE(text.out.find("ThaiMode: 3 Pass\n"), std::string::npos) << text.out;
    const json j = json::parse(run({"printer", "read", "--usb", "--json"}).out);
    EXPECT_FALSE(j.contains("descriptions"));
}

TEST_F(MgrctlPrinterUsb, WriteSendsTheWholeSequenceWithTheGivenValues) {
    devsim::PrinterState start;
    // SW1 starts at 0x20; setting SW1-5 to OFF sets bit 4, which gives 0x30. That is 48 in decimal
    // and is sent as the text "48".
    start.switches = {0x20, 0x01, 0x02, 0x03, 0xFF};
    start.density = 1;
    auto& p = attach(kKt410, start);
    const ProgramRun r = run({"printer", "write", "--usb", "--set", "SW2=7", "--set", "SW1-5=OFF",
                              "--set", "CodePage=19", "--set", "CharSet=15", "--json"});
    ASSERT_EQ(r.status, 0) << r.err;
    const json j = json::parse(r.out);
    EXPECT_EQ(j.at("message"), "Write software switch OK");
    EXPECT_EQ(j.at("SW1"), 0x30);
    EXPECT_EQ(j.at("switches").at("SW1-5"), "OFF");
    EXPECT_EQ(j.at("CodePage"), 19);
    EXPECT_EQ(j.at("CharSet"), 15);

    const devsim::PrinterState now = p.printerState();
    EXPECT_EQ(now.switches, (std::array<std::uint8_t, 5>{0x30, 7, 2, 3, 0xFF}));
    EXPECT_EQ(now.codePage, 19);
    EXPECT_EQ(now.characterSet, 15);
    // 21 characters plus the 4-byte header fill the 25-byte command.
    EXPECT_EQ(now.languageModel, "Multilingual (Latin+E");  // 21 characters fill the command
    EXPECT_EQ(now.density, 1);
    EXPECT_EQ(now.font8x16, 1);
    EXPECT_FALSE(now.unlocked);

    const auto log = p.printerLog();
    // The write first does a whole read, then sends the 15 entries of kWriteKinds, each of which
    // must be applied.
    ASSERT_EQ(log.size(), kReadEntries + kWriteKinds.size());
    EXPECT_EQ(kindsFrom(log, kReadEntries), kWriteKinds);
    for (std::size_t i = kReadEntries; i < log.size(); ++i)
        EXPECT_EQ(log[i].outcome, Entry::Outcome::Applied) << describe(log[i]);
    // The write is the last thing the printer received, byte for byte.
    const Bytes write = joined(
        {kUnlock, setCommand(0x28, "7", 9), setCommand(0x29, "2", 9), setCommand(0x21, "19", 8),
         setCommand(0x24, "Multilingual (Latin+E", 25), setCommand(0x22, "15", 7),
         setCommand(0x30, "1", 8), setCommand(0x25, "1", 8), kLock, kUnlock,
         setCommand(0x2A, "3", 9), kLock, kUnlock, setCommand(0x27, "48", 9), kLock});
    const Bytes rx = p.received();
    ASSERT_GE(rx.size(), write.size());
    // Bytes from the preceding read come first, so only the tail of what was received is compared.
    EXPECT_EQ(Bytes(rx.end() - static_cast<std::ptrdiff_t>(write.size()), rx.end()), write);
}

TEST_F(MgrctlPrinterUsb, RefusedSetsSendNothing) {
    auto& p = attach(kKt410, sampleState());
    struct Case {
        const char* set;
        const char* says;
    };
    // Each case is rejected while mgrctl parses its arguments: it exits with status 2, and its
    // error names the offending input or the expected FIELD=VALUE form.
    for (const Case& c : {Case{"CodePage=20", "CodePage=20"}, Case{"CharSet=14", "CharSet=14"},
                          Case{"SW5=1", "SW5 cannot be set"}, Case{"SW1=256", "SW1=256"},
                          Case{"SW2=-1", "SW2=-1"}, Case{"SW3-4=HALF", "SW3-4=HALF"},
                          Case{"SW1-9=ON", "unknown field SW1-9"}, Case{"Density=3", "Density=3"},
                          Case{"Font8x16=2", "Font8x16=2"}, Case{"SW1", "FIELD=VALUE"}}) {
        SCOPED_TRACE(c.set);
        const ProgramRun r = run({"printer", "write", "--usb", "--set", c.set});
        EXPECT_EQ(r.status, 2);
        EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
    }
    // No case gets as far as opening the printer.
    EXPECT_EQ(p.opens(), 0);
    EXPECT_TRUE(p.received().empty());
}

// A bank the printer answers with nonsense is not written as all "ON" unless
// it is given whole.
TEST_F(MgrctlPrinterUsb, UnreadBankIsWrittenOnlyWhenGivenWhole) {
    auto& p = attach(kKt410, sampleState());
    devsim::PrinterFaults f;
    // The fault garbles the answer to the 0x28 query. That is SW2's code in the write sequence, so
    // SW2 cannot be read.
    f.valueAnswers[0x28] = "_300";
    p.setPrinterFaults(f);
    // Changing one switch of SW2 would need SW2's current value, so the write fails with status 1
    // before anything is set.
    const ProgramRun refused = run({"printer", "write", "--usb", "--set", "SW2-1=OFF"});
    EXPECT_EQ(refused.status, 1);
    EXPECT_NE(refused.err.find("SW2 could not be read"), std::string::npos) << refused.err;
    EXPECT_FALSE(anySet(p.printerLog()));

    const json read = json::parse(run({"printer", "read", "--usb", "--json"}).out);
    // The unread bank shows as null, with no per-switch entries.
    EXPECT_EQ(read.at("SW2"), nullptr);
    EXPECT_FALSE(read.at("switches").contains("SW2-1"));

    // Giving the whole bank does not depend on reading it, so the write goes ahead.
    const ProgramRun written = run({"printer", "write", "--usb", "--set", "SW2=9"});
    ASSERT_EQ(written.status, 0) << written.err;
    EXPECT_EQ(written.out, "Write software switch OK\n");
    EXPECT_EQ(p.printerState().switches[1], 9);
    // SW1 keeps sampleState's value of 5.
    EXPECT_EQ(p.printerState().switches[0], 5);
}

TEST_F(MgrctlPrinterUsb, ReadAndWriteWithoutAPrinterFail) {
    const ProgramRun read = run({"printer", "read", "--usb"});
    EXPECT_EQ(read.status, 1);
    EXPECT_NE(read.err.find("no supported USB printer"), std::string::npos) << read.err;
    // The error also points to the switch-printer-class verb.
    EXPECT_NE(read.err.find("switch-printer-class"), std::string::npos) << read.err;
    const ProgramRun write = run({"printer", "write", "--usb", "--set", "SW1=1"});
    EXPECT_EQ(write.status, 1);
    EXPECT_NE(write.err.find("no supported USB printer"), std::string::npos) << write.err;
    // Neither carrier, both, or a model KT41WMgr's window does not know.
    EXPECT_EQ(run({"printer", "read"}).status, 2);
    EXPECT_NE(run({"printer", "read", "--usb", "--ip", "198.51.100.40"}).status, 0);
    const ProgramRun model = run({"printer", "read", "--usb", "--model", "QX5400"});
    EXPECT_EQ(model.status, 2);
    EXPECT_NE(model.err.find("KT41WMgr knows QX4200, QX5200, QX5300, KT410"), std::string::npos)
        << model.err;
}

// --model narrows KT41WMgr's search: a printer of another model is not opened.
TEST_F(MgrctlPrinterUsb, ModelLeavesOtherPrintersAlone) {
    auto& p = attach(kKt410, sampleState());
    // Only a KT410 is attached, so asking for QX4200 finds nothing and exits with 1.
    const ProgramRun r = run({"printer", "read", "--usb", "--model", "QX4200"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(p.opens(), 0);
}

TEST_F(MgrctlPrinterUsb, SwitchEthernet) {
    struct Case {
        std::uint8_t sw1;
        std::uint8_t after;
        const char* out;
        int restarts;
    };
    // In the first case, 0x09 becomes 0x11: bit 3 is cleared, bit 4 is set, and the printer
    // restarts once. In the second case SW1 is already 0x10, and nothing changes.
    for (const Case& c : {Case{0x08 | 0x01, 0x10 | 0x01,
                               "Please wait the beep!\nSwitch to Ethernet, please wait to "
                               "reset.\n",
                               1},
                          Case{0x10, 0x10, "It has been switched to Ethernet\n", 0}}) {
        SCOPED_TRACE(static_cast<int>(c.sw1));
        devsim::PrinterState s;
        s.switches[0] = c.sw1;
        auto& p = attach(kQx5400, s);
        // The run without --model changes SW1 first, so the run with --model QX5400 always finds
        // the printer already switched. This is why restarts is at most 1.
        for (const char* model : {"", "QX5400"}) {
            std::vector<std::string> args{"printer", "switch-ethernet"};
            if (*model) args.insert(args.end(), {"--model", model});
            const ProgramRun r = run(args);
            EXPECT_EQ(r.status, 0) << r.err;
            EXPECT_EQ(r.out, *model ? "It has been switched to Ethernet\n" : c.out);
        }
        EXPECT_EQ(p.printerState().switches[0], c.after);
        EXPECT_EQ(p.printerState().restarts, c.restarts);
    }

    // A printer that cannot switch is left alone; none at all fails.
    auto& kt = attach(kKt410, {});
    const ProgramRun other = run({"printer", "switch-ethernet"});
    EXPECT_EQ(other.status, 1);
    EXPECT_NE(other.err.find("KT410"), std::string::npos) << other.err;
    EXPECT_EQ(run({"printer", "switch-ethernet", "--model", "KT410"}).status, 2);
    EXPECT_TRUE(kt.printerLog().empty());
    // When no printer of the named model is present, the switch exits with 1.
    const ProgramRun absent = run({"printer", "switch-ethernet", "--model", "QX3100X"});
    EXPECT_EQ(absent.status, 1);
    EXPECT_NE(absent.err.find("Switch FAILED\n"), std::string::npos) << absent.err;
}

TEST_F(MgrctlPrinterUsb, SwitchPrinterClassOverTheVirtualComPort) {
    // Sets SW1 to 255, sent as decimal text with code 0x27 and bracketed by an unlock and a lock.
    const Bytes expected = joined({kUnlock, {0x1D, 0x67, 0x38, 0x27, '2', '5', '5', 0x00}, kLock});
    for (const bool byNode : {true, false}) {
        SCOPED_TRACE(byNode);
        devsim::VirtualComPrinter com(root_, {});
        const std::string port =
            byNode ? com.nodePath().string() : com.nodePath().filename().string();
        const ProgramRun r = mgrctl(root_, {"printer", "switch-printer-class", "--port", port});
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.out, "Switch to Printer Class OK\n");
        ASSERT_TRUE(com.waitForReceived(expected.size(), std::chrono::seconds(5)));
        EXPECT_EQ(com.received(), expected);
        EXPECT_TRUE(com.switchedToPrinterClass());
        // After the switch the simulated port runs at 115200 baud.
        EXPECT_EQ(com.lineSpeed(), static_cast<speed_t>(B115200));
        EXPECT_EQ(com.printerState().switches[0], 255);
    }
    const ProgramRun missing =
        mgrctl(root_, {"printer", "switch-printer-class", "--port", "ttyACM7"});
    EXPECT_EQ(missing.status, 1);
    EXPECT_NE(missing.err.find("Switch to Printer Class FAIL\n"), std::string::npos) << missing.err;
}

// ---- Port 9100 ------------------------------------------------------------------

constexpr const char* kPrinterAddress = "198.51.100.40";
// This second address on the same interface is served in Refused mode.
constexpr const char* kRefusedAddress = "198.51.100.41";

class MgrctlPrinterNetwork : public ::testing::Test {
  protected:
    // lab_ is declared before device_, so it is built first, which device_'s initializer relies
    // on. In destruction, thread_ stops and joins before server_ is destroyed.
    MgrctlPrinterNetwork() : device_(lab_.addDevice("module")) {
        lab_.link(lab_.host(), "h0", device_, "d0");
        lab_.addAddress(lab_.host(), "h0", "198.51.100.1/24");
        lab_.addAddress(device_, "d0", std::string(kPrinterAddress) + "/24");
        lab_.addAddress(device_, "d0", std::string(kRefusedAddress) + "/24");
        devsim::PrinterPortSetup open;
        open.address = ::inet_addr(kPrinterAddress);
        open.printer.state = sampleState();
        // With this model name, the printer itself decides which descriptions load.
        open.printer.state.modelName = "KT_WIFI_PRINTER";
        devsim::PrinterPortSetup refused;
        refused.address = ::inet_addr(kRefusedAddress);
        refused.mode = devsim::PrinterPortMode::Refused;
        lab_.runIn(device_, [&] {
            server_ = std::make_unique<devsim::PrinterPortServer>(
                std::vector<devsim::PrinterPortSetup>{open, refused});
        });
        // The server is built through runIn and run by a thread spawned in the same namespace.
        thread_ = lab_.spawn(device_, [this](std::stop_token st) { server_->run(st); });
    }

    ProgramRun run(std::vector<std::string> args) {
        args.insert(args.end(), {"--time-scale", "0.2"});
        // Uses /tmp as the root tree, since there is no USB tree to simulate here.
        return mgrctl("/tmp", std::move(args));
    }
    // Only the working address's log is checked.
    std::vector<Entry> log() const { return server_->printerLog(::inet_addr(kPrinterAddress)); }

    NetLab lab_;
    NetLab::Ns& device_;
    std::unique_ptr<devsim::PrinterPortServer> server_;
    std::jthread thread_;
};

TEST_F(MgrctlPrinterNetwork, ReadAndWriteThroughTheModulesPort) {
    const ProgramRun r = run({"printer", "read", "--ip", kPrinterAddress, "--json"});
    ASSERT_EQ(r.status, 0) << r.err;
    const json j = json::parse(r.out);
    // The printer's own model name decides the descriptions here.
    expectSampleValues(j, "KT_WIFI_PRINTER");
    EXPECT_EQ(j.at("descriptions").at("SW3-5"), "Print Density - 100%");
    ASSERT_EQ(log().size(), kReadEntries);

    // SW1 is set whole, so no switch bits are merged; the other banks and SW5's 249 stay as they
    // were read.
    const ProgramRun w = run({"printer", "write", "--ip", kPrinterAddress, "--set", "SW1=128",
                              "--set", "Density=0", "--set", "Font8x16=1"});
    ASSERT_EQ(w.status, 0) << w.err;
    // Over the network, the success message ends with a full stop, unlike the USB one.
    EXPECT_EQ(w.out, "Write software switch OK.\n");
    const auto entries = log();
    // Two reads, one by the read command and one at the start of the write, then the write's 15
    // entries.
    ASSERT_EQ(entries.size(), 2 * kReadEntries + kWriteKinds.size());
    EXPECT_EQ(kindsFrom(entries, 2 * kReadEntries), kWriteKinds);
    const auto state = server_->printerState(::inet_addr(kPrinterAddress));
    EXPECT_EQ(state.switches, (std::array<std::uint8_t, 5>{128, 0x10, 0xF0, 0x42, 249}));
    EXPECT_EQ(state.codePage, 17);
    EXPECT_EQ(state.characterSet, 15);
    EXPECT_EQ(state.languageModel, "Cyrillic");
    EXPECT_EQ(state.density, 0);
    EXPECT_EQ(state.font8x16, 1);
}

TEST_F(MgrctlPrinterNetwork, RefusedPortFailsWithTheWindowsMessage) {
    for (const char* verb : {"read", "write"}) {
        SCOPED_TRACE(verb);
        std::vector<std::string> args{"printer", verb, "--ip", kRefusedAddress};
        // Write needs a --set, or it would be refused as a usage error instead of reaching the
        // port.
        if (verb == std::string("write")) args.insert(args.end(), {"--set", "SW1=0"});
        const ProgramRun r = run(args);
        EXPECT_EQ(r.status, 1);
        EXPECT_NE(r.err.find("198.51.100.41:9100"), std::string::npos) << r.err;
        // Both verbs fail at the read stage, so even write reports the read failure message, and
        // stdout stays empty.
        EXPECT_NE(r.err.find("Read software switch FAIL!\n"), std::string::npos) << r.err;
        EXPECT_TRUE(r.out.empty());
    }
}

}  // namespace
