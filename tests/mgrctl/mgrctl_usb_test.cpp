// mgrctl usb run as a program against simulated printer-class printers.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <grp.h>
#include <algorithm>
#include <fstream>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>

#include "devsim/usb_printer.h"
#include "net/unique_fd.h"
#include "shell/fixed_field.h"
#include "shell/site_settings.h"
#include "tests/mgrctl/program_run_fixture.h"

namespace {

namespace fs = std::filesystem;
using nlohmann::json;

class MgrctlUsb : public ::testing::Test {
  protected:
    void SetUp() override {
        // mkdtemp replaces the XXXXXX in place, so root_ takes the name it actually created.
        char tmpl[] = "/tmp/mgrctl_usb_XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        root_ = tmpl;
        // Readable for the run as an ordinary user.
        fs::permissions(root_, fs::perms::others_read | fs::perms::others_exec,
                        fs::perm_options::add);
        // This is where mgrctl looks for mgr.ini, as SettingsFileChoosesTheProductIds shows by
        // writing its settings file here.
        fs::create_directories(root_ / "config" / "printermgr");
    }
    // The printers are destroyed before their files under root_ are removed.
    void TearDown() override {
        printers_.clear();
        fs::remove_all(root_);
    }

    // Each printer gets the default vendor ID, a copy of record_, and optionally a link answer and
    // a hook that changes what a write stores. The printer is owned by printers_ through a
    // unique_ptr, so the returned reference stays valid until printers_ is cleared. Printers are
    // added in order, and the read test places the first at lp0 and the second at lp1.
    devsim::UsbPrinter& addPrinter(std::uint16_t productId, devsim::LinkAnswer link = {},
                                   std::function<void(ModuleRecord&)> alterWritten = {}) {
        devsim::UsbPrinterSetup s;
        s.vendorId = defaultSiteSettings().usbVendorId;
        s.productId = productId;
        s.record = record_;
        s.linkAnswer = std::move(link);
        s.alterWritten = std::move(alterWritten);
        printers_.push_back(std::make_unique<devsim::UsbPrinter>(root_, std::move(s)));
        return *printers_.back();
    }

    // mgrctl with the printers' tree and a settings directory of the test's
    // own; `unprivileged` runs it as user nobody.
    ProgramRun mgrctl(std::vector<std::string> args, bool unprivileged = false) {
        args.insert(args.begin(), MGRCTL_PATH);
        // The time scale goes after the caller's arguments. timeScale_ is read at call time, so a
        // test can lower it before running.
        args.insert(args.end(), {"--time-scale", timeScale_});
        ProgramLaunch launch;
        launch.argv = std::move(args);
        launch.env = deviceTreeEnvironment(root_);
        launch.workDir = root_;
        launch.unprivileged = unprivileged;
        return runProgram(launch);
    }

    // Writes text fields at fixed offsets and widths. Every byte not written stays zero because of
    // the value-initialised r{}.
    static ModuleRecord makeRecord() {
        ModuleRecord r{};
        writeField(r, 0, 16, "KT_WIFI_PRINTER");
        writeField(r, 16, 16, "Front desk");
        writeField(r, 32, 18, "00:90:E8:AB:CD:EF");
        writeField(r, 50, 16, "192.168.1.50");
        writeField(r, 86, 6, "Infra");
        writeField(r, 92, 8, "WPA2PSK");
        writeField(r, 100, 6, "AES");
        writeField(r, 106, 32, "Office");
        writeField(r, 140, 64, "correct horse battery");
        writeField(r, 206, 15, "255.255.255.0");
        writeField(r, 222, 15, "192.168.1.1");
        writeField(r, 251, 5, "1.4.0");
        return r;
    }

    fs::path root_;
    std::string timeScale_ = "0.2";
    ModuleRecord record_ = makeRecord();
    std::vector<std::unique_ptr<devsim::UsbPrinter>> printers_;
};

// Two lower-case hex digits per byte, high nibble first; for example 0x4B becomes "4b". This
// matches the form of the Record value in mgrctl's JSON.
std::string hex(const ModuleRecord& r) {
    static const char digits[] = "0123456789abcdef";
    std::string s;
    for (std::uint8_t b : r) {
        s.push_back(digits[b >> 4]);
        s.push_back(digits[b & 15]);
    }
    return s;
}

TEST_F(MgrctlUsb, ReadPrintsTheRecordsFieldsByName) {
    const auto& ids = defaultSiteSettings().usbProductIds;
    addPrinter(ids[0]);  // QX4200 at lp0
    addPrinter(ids[3]);  // KT410 at lp1
    // Each model must be read from its own printer, not from whichever printer answers first.
    for (const char* model : {"QX4200", "KT410"}) {
        SCOPED_TRACE(model);
        const ProgramRun r = mgrctl({"usb", "read", "--model", model, "--json"});
        ASSERT_EQ(r.status, 0) << r.err;
        const json j = json::parse(r.out);
        EXPECT_EQ(j.at("Printer"), model);
        EXPECT_EQ(j.at("ModelName"), "KT_WIFI_PRINTER");
        EXPECT_EQ(j.at("MacAddress"), "00:90:E8:AB:CD:EF");
        EXPECT_EQ(j.at("SSID"), "Office");
        EXPECT_EQ(j.at("WPAPSK"), "correct horse battery");
        EXPECT_EQ(j.at("Gateway"), "192.168.1.1");
        EXPECT_EQ(j.at("ModuleVersion"), "1.4.0");
        EXPECT_EQ(j.at("layout"), "new");
        EXPECT_EQ(j.at("Record"), hex(record_));
        EXPECT_FALSE(j.contains("UsingPing"));  // not in the new layout
    }
    // A model with no printer attached is not served by the others.
    const ProgramRun none = mgrctl({"usb", "read", "--model", "QX5400"});
    EXPECT_NE(none.status, 0);
    EXPECT_EQ(none.err, "Read USB config error !\n");
    // Two read commands in total across both printers: one from each successful run, and none from
    // the QX5400 lookup.
    EXPECT_EQ(printers_[0]->readCommands() + printers_[1]->readCommands(), 2);
}

TEST_F(MgrctlUsb, SettingsFileChoosesTheProductIds) {
    addPrinter(0x1234);
    EXPECT_NE(mgrctl({"usb", "read"}).status, 0);
    std::ofstream(root_ / "config" / "printermgr" / "mgr.ini")
        << "[usb]\nproduct_ids = 1234,0202,0203,0204,0205,0206,0207,0208\n";
    const ProgramRun r = mgrctl({"usb", "read", "--profile", "KT41WMgr"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("Printer: QX4200\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("MacAddress: 00:90:E8:AB:CD:EF\n"), std::string::npos) << r.out;
}

// The printer's link answer is given as raw text. Lower-case "connected" still prints CONNECTED
// and exits 0, while DISCONNECTED exits with status 3.
TEST_F(MgrctlUsb, LinkStatus) {
    struct Case {
        const char* text;
        int status;
        const char* out;
    };
    for (const Case& c :
         {Case{"connected", 0, "CONNECTED\n"}, Case{"DISCONNECTED", 3, "DISCONNECTED\n"}}) {
        SCOPED_TRACE(c.text);
        // Clearing first leaves a single printer, so each case uses the same node.
        printers_.clear();
        addPrinter(defaultSiteSettings().usbProductIds[0], {false, c.text});
        const ProgramRun r = mgrctl({"usb", "link", "--model", "QX4200"});
        EXPECT_EQ(r.status, c.status) << r.err;
        EXPECT_EQ(r.out, c.out);
    }
    // With no printers at all, link fails with the same read error that read gives.
    printers_.clear();
    const ProgramRun r = mgrctl({"usb", "link"});
    EXPECT_NE(r.status, 0);
    EXPECT_EQ(r.err, "Read USB config error !\n");
}

TEST_F(MgrctlUsb, BusyAndForbiddenNodesAreNamed) {
    auto& printer = addPrinter(defaultSiteSettings().usbProductIds[0]);
    const fs::path pty = printer.ptyPath();
    const std::string node = printer.nodePath().string();

    // The printer-class driver lets one program at a time open a node; a
    // terminal held exclusively answers an ordinary user the same EBUSY.
    ASSERT_EQ(::chmod(pty.c_str(), 0666), 0);
    {
        // The holder has the terminal open in exclusive mode until the end of this block. During
        // that time, open calls from the unprivileged run fail with EBUSY.
        UniqueFd holder(::open(pty.c_str(), O_RDWR | O_NOCTTY));
        ASSERT_TRUE(holder);
        ASSERT_EQ(::ioctl(holder.get(), TIOCEXCL), 0);
        const ProgramRun r = mgrctl({"usb", "read"}, true);
        EXPECT_NE(r.status, 0);
        EXPECT_NE(r.err.find(node + " is in use by another program"), std::string::npos) << r.err;
        EXPECT_NE(r.err.find("Read USB config error !\n"), std::string::npos) << r.err;
    }
    // Mode 0600 makes the unprivileged run's open fail with a permission error. mgrctl must name
    // the node and point to the 'lp' group.
    ASSERT_EQ(::chmod(pty.c_str(), 0600), 0);
    const ProgramRun r = mgrctl({"usb", "read"}, true);
    EXPECT_NE(r.status, 0);
    EXPECT_NE(r.err.find("cannot open " + node + ": permission denied"), std::string::npos)
        << r.err;
    EXPECT_NE(r.err.find("'lp' group"), std::string::npos) << r.err;
    // Neither run got far enough to send a read command.
    EXPECT_EQ(printer.readCommands(), 0);
}

// A save runs 33 ticks: at a twentieth of a second each it takes under two
// seconds.
TEST_F(MgrctlUsb, WriteValidatesAndChecksTheLinkLikeTheWindow) {
    timeScale_ = "0.05";
    const std::uint16_t qx4200 = defaultSiteSettings().usbProductIds[0];
    // The expected record is record_ with only the two changed fields rewritten. Every other field
    // must reach the printer exactly as it was read.
    ModuleRecord expected = record_;
    writeField(expected, 16, 16, "Back office");
    writeField(expected, 106, 32, "Warehouse");
    {
        SCOPED_TRACE("accepted");
        auto& printer = addPrinter(qx4200);
        const ProgramRun r =
            mgrctl({"usb", "write", "--model", "QX4200", "--set", "DeviceName=Back office", "--set",
                    "SSID=Warehouse", "--json"});
        EXPECT_EQ(r.status, 0) << r.err;
        const json j = json::parse(r.out);
        EXPECT_EQ(j.at("message"), "Write setting OK.");
        EXPECT_EQ(j.at("writeResult"), 0);
        // Exactly one record was written, and it matches byte for byte.
        ASSERT_EQ(printer.writtenRecords().size(), 1u);
        EXPECT_EQ(hex(printer.writtenRecords()[0]), hex(expected));
        // The record follows its command byte for byte on the wire.
        std::vector<std::uint8_t> wire(devsim::kUsbWriteRecordCommand.begin(),
                                       devsim::kUsbWriteRecordCommand.end());
        wire.insert(wire.end(), expected.begin(), expected.end());
        const auto got = printer.received();
        EXPECT_NE(std::search(got.begin(), got.end(), wire.begin(), wire.end()), got.end());
        // A successful save asks for the link status once.
        EXPECT_EQ(printer.linkCommands(), 1);
    }
    struct Case {
        const char* name;
        devsim::LinkAnswer link;
        std::function<void(ModuleRecord&)> alter;
        const char* message;
        int linkCommands;
    };
    // "read back differs" changes what the printer stores, so the record read back does not match
    // and no link query is sent. "link down" passes the read-back check, but the one link query
    // reports DISCONNECTED. Both cases exit 1 with the message on stdout.
    const Case failures[] = {
        {"read back differs",
         {},
         [](ModuleRecord& r) { writeField(r, 106, 32, "Elsewhere"); },
         "Write setting FAILED, DATA VALIDATION WRONG.",
         0},
        {"link down",
         {false, "DISCONNECTED"},
         {},
         "Link status is DISCONNECT, please check your setting.",
         1},
    };
    for (const Case& c : failures) {
        SCOPED_TRACE(c.name);
        printers_.clear();
        auto& printer = addPrinter(qx4200, c.link, c.alter);
        const ProgramRun r = mgrctl({"usb", "write", "--set", "SSID=Warehouse"});
        EXPECT_EQ(r.status, 1) << r.err;
        EXPECT_EQ(r.out, std::string(c.message) + "\n");
        EXPECT_EQ(printer.linkCommands(), c.linkCommands);
    }
}

// Every refusal exits 2 before anything is sent. WPAPSK is refused on the command line, and a MAC
// address cannot be set. Some field combinations are also refused, as the cases show. Status 2
// stays separate from the 1 that device failures give.
TEST_F(MgrctlUsb, WriteRefusesWhatTheWindowWouldNotSave) {
    auto& printer = addPrinter(defaultSiteSettings().usbProductIds[0]);
    struct Case {
        std::vector<std::string> sets;
        const char* error;
    };
    const Case cases[] = {
        {{"WPAPSK=on-the-command-line"}, "WPAPSK is not taken on the command line"},
        {{"SSID="}, "There is(are) empty field(s). Please check again. (SSID)"},
        // SHARED forces WEP, which then needs a WEP key.
        {{"AuthMode=SHARED"}, "There is(are) empty field(s). Please check again. (Key)"},
        {{"IPMode=DHCP", "WifiMode=Adhoc"}, "WifiMode cannot be changed while IPMode is DHCP"},
        {{"MacAddress=00:00:00:00:00:01"}, "MacAddress cannot be set: it comes from the printer"},
        {{"WifiMode=Adhoc", "AuthMode=WPA2PSK"},
         "AuthMode=WPA2PSK is not offered with WifiMode Adhoc"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.error);
        std::vector<std::string> args{"usb", "write"};
        for (const auto& set : c.sets) args.insert(args.end(), {"--set", set});
        const ProgramRun r = mgrctl(args);
        EXPECT_EQ(r.status, 2);
        EXPECT_NE(r.err.find(c.error), std::string::npos) << r.err;
    }
    // Not one of the refused writes reached the printer.
    EXPECT_TRUE(printer.writtenRecords().empty());
}

}  // namespace
