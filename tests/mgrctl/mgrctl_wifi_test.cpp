// mgrctl's Wi-Fi commands as a program, against simulated modules in the lab.
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>

#include "devsim/discovery_server.h"
#include "devsim/printer_port.h"
#include "shell/fixed_field.h"
#include "tests/netlab/far_printer_lab.h"
#include "tests/netlab/fleet_lab.h"

namespace {

using devsim::Generation;
using devsim::Request;
using nlohmann::json;
using Bytes = std::vector<std::uint8_t>;

constexpr const char* kKt = "198.51.100.20";       // framed protocol, takes writes
constexpr const char* kOld = "198.51.100.22";      // old firmware: legacy only
constexpr const char* kRefuses = "198.51.100.24";  // answers 0xFE
constexpr const char* kMute = "198.51.100.25";     // takes writes, never answers
constexpr const char* kOdd = "198.51.100.26";      // answers a status nobody knows
constexpr const char* kEarly = "198.51.100.27";    // firmware 1.3: the window shows no mask

// The window refuses a MAC text with colons; these modules write theirs with hyphens.
class MgrctlWifi : public ::testing::Test {
  protected:
    // The six modules keep the order addSubnet gets them in, and that index is what record() and
    // address() take: 0 is kKt, 1 kOld, 5 kEarly.
    void SetUp() override {
        auto kt =
            wifiDevice(kKt, Generation::VersionAndFramed, "KT_WIFI_PRINTER", "00-1B-2C-10-00-20");
        // Old modules carry no firmware version.
        auto old =
            wifiDevice(kOld, Generation::BareOld, "QX_WIFI_IFBOARD", "00-1B-2C-10-00-22", "");
        auto refuses = wifiDevice(kRefuses, Generation::VersionAndFramed, "KT_WIFI_PRINTER",
                                  "00-1B-2C-10-00-24");
        // A write to this module is answered with status 0xFE, which the tests expect as
        // UNSUPPORTED COMMAND, or writeResult 7 for mgr.
        refuses.writeFaults.status = 0xFE;
        auto mute =
            wifiDevice(kMute, Generation::VersionAndFramed, "KT_WIFI_PRINTER", "00-1B-2C-10-00-25");
        // This one takes the write and sends no reply. The tests expect NO RESPONSE, or
        // writeResult 11 for mgr.
        mute.writeFaults.reply = devsim::WriteFaults::Reply::None;
        auto odd =
            wifiDevice(kOdd, Generation::VersionAndFramed, "KT_WIFI_PRINTER", "00-1B-2C-10-00-26");
        // 0x42 is a status no message names, so the save ends with "unknown error".
        odd.writeFaults.status = 0x42;
        auto early = wifiDevice(kEarly, Generation::VersionAndFramed, "KT_WIFI_PRINTER",
                                "00-1B-2C-10-00-27", "1.3");
        server_ = &fleet_.addSubnet("h0", "198.51.100.1/24", {kt, old, refuses, mute, odd, early});
    }

    // Every run gets --time-scale 0.05 appended after the caller's arguments, even after a
    // trailing file name, and runs in the lab's host namespace.
    CommandResult mgrctl(std::vector<std::string> args) {
        args.insert(args.begin(), MGRCTL_PATH);
        args.insert(args.end(), {"--time-scale", "0.05"});
        return fleet_.lab.run(fleet_.lab.host(), args);
    }

    // The settings writes the modules received, in order.
    std::vector<devsim::DiscoveryServer::Received> writes() const {
        // Only the three write requests are kept. server_ keeps everything it received across the
        // test, so callers count writes() before a run and look only at what follows.
        std::vector<devsim::DiscoveryServer::Received> out;
        for (auto& r : server_->received())
            if (r.request == Request::FramedWrite || r.request == Request::LegacyWrite ||
                r.request == Request::LegacyRecord)
                out.push_back(r);
        return out;
    }

    FleetLab fleet_;
    // Owned by fleet_, which made it in SetUp; null until then.
    devsim::DiscoveryServer* server_ = nullptr;
};

TEST_F(MgrctlWifi, FramedWriteRoundTripsThroughTheModule) {
    const auto r = mgrctl({"wifi", "write", "--ip", kKt, "--set", "SSID=backroom", "--set",
                           "DeviceName=Back", "--json", "--verify"});
    ASSERT_EQ(r.status, 0) << r.output;
    EXPECT_EQ(json::parse(r.output),
              (json{{"message", "Save to Module OK"}, {"status", 0}, {"verified", true}}));

    // Record 0 is kKt's. In its framed layout the SSID sits at 106 and the device name at 16, and
    // the PSK at 140 keeps the value the module started with.
    const ModuleRecord stored = server_->record(0);
    EXPECT_EQ(readField(stored, 106, 32), "backroom");
    EXPECT_EQ(readField(stored, 16, 16), "Back");
    EXPECT_EQ(readField(stored, 140, 64), "secret-psk");  // untouched settings stay
    // One datagram: the 261-byte request from port 6000 that carries it.
    const auto w = writes();
    ASSERT_EQ(w.size(), 1u);
    EXPECT_EQ(w[0].request, Request::FramedWrite);
    EXPECT_EQ(w[0].fromPort, 6000);
    // The datagram must be these five header bytes followed by the whole stored record, 5 + 256 =
    // 261 bytes. Any byte of the record that differs from what was sent fails the test.
    Bytes expected{0x05, 0x01, 0x00, 0x00, 0x02};
    expected.insert(expected.end(), stored.begin(), stored.end());
    EXPECT_EQ(w[0].bytes, expected);
}

TEST_F(MgrctlWifi, EachProfileWritesTheWayItsProgramDoes) {
    struct Case {
        const char* profile;
        const char* ip;
        std::size_t device;
        std::vector<Request> sent;
    };
    // Only QX41WMgr is listed; against the old module it sends a legacy write followed by a legacy
    // record.
    const Case cases[] = {
        {"QX41WMgr", kOld, 1, {Request::LegacyWrite, Request::LegacyRecord}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.profile) + " " + c.ip);
        const std::size_t before = writes().size();
        const std::string ssid = std::string("by") + c.profile;
        const auto r = mgrctl({"wifi", "write", "--ip", c.ip, "--profile", c.profile, "--set",
                               "SSID=" + ssid, "--json", "--verify"});
        ASSERT_EQ(r.status, 0) << r.output;
        const json j = json::parse(r.output);
        EXPECT_EQ(j.at("message"), "Save to Module OK");
        EXPECT_EQ(j.at("verified"), true);
        const auto w = writes();
        std::vector<Request> sent;
        // Every write of the run, not just the first, must come from port 6000.
        for (std::size_t i = before; i < w.size(); ++i) {
            sent.push_back(w[i].request);
            EXPECT_EQ(w[i].fromPort, 6000);
        }
        EXPECT_EQ(sent, c.sent);
        // status is 0 only when the first write was framed; a legacy write gives null.
        EXPECT_EQ(j.at("status"), c.sent[0] == Request::FramedWrite ? json(0) : json(nullptr));
        const ModuleRecord stored = server_->record(c.device);
        // The SSID offset depends on the layout: 106 in the framed one of device 0, 122 in the
        // legacy one.
        EXPECT_EQ(readField(stored, c.device == 0 ? 106 : 122, 32), ssid);
    }
}

// mgr saves as its settings window does: framed to a module that answered in
// the framed protocol, else the legacy write, then the window's ticks to the
// end (25 of them, at a twentieth of a second each).
TEST_F(MgrctlWifi, MgrSavesLikeItsSettingsWindow) {
    struct Case {
        const char* ip;
        std::size_t device;
        std::vector<Request> sent;
        const char* message;
        int writeResult;
    };
    // These runs have no --verify, and their JSON carries writeResult instead of status and
    // verified. The exit status is 1 whenever writeResult is not 0, as with 7 for the refusal and
    // 11 for silence.
    const Case cases[] = {
        {kKt, 0, {Request::FramedWrite}, "Write setting OK.", 0},
        {kOld, 1, {Request::LegacyWrite, Request::LegacyRecord}, "Write setting OK.", 0},
        {kRefuses, 2, {Request::FramedWrite}, "Write setting FAILED, UNSUPPORTED COMMAND.", 7},
        {kMute, 3, {Request::FramedWrite}, "Write setting FAILED, WITHOUT RESPONSE", 11},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.ip);
        const std::size_t before = writes().size();
        const auto r = mgrctl(
            {"wifi", "write", "--ip", c.ip, "--profile", "mgr", "--set", "SSID=bymgr", "--json"});
        EXPECT_EQ(r.status, c.writeResult == 0 ? 0 : 1) << r.output;
        EXPECT_EQ(json::parse(r.output),
                  (json{{"message", c.message}, {"writeResult", c.writeResult}}));
        const auto w = writes();
        std::vector<Request> sent;
        for (std::size_t i = before; i < w.size(); ++i) {
            sent.push_back(w[i].request);
            EXPECT_EQ(w[i].fromPort, 6000);
        }
        EXPECT_EQ(sent, c.sent);
        // Only a success is checked in the record; the refusing and mute modules are not read
        // back.
        if (c.writeResult == 0) {
            EXPECT_EQ(readField(server_->record(c.device), c.device == 0 ? 106 : 122, 32), "bymgr");
        }
    }
}

// Saves through mgr's cross-subnet path.
CommandResult crossSubnetSave(FarPrinterLab& f) {
    // The target is FarPrinterLab::kFar, reached through the mgr profile's --cross-subnet path.
    return f.lab.run(f.lab.host(),
                     {MGRCTL_PATH, "wifi", "write", "--ip", FarPrinterLab::kFar, "--profile", "mgr",
                      "--cross-subnet", "--set", "SSID=far", "--json", "--time-scale", "0.05"});
}

TEST(MgrctlCrossSubnet, SavesToAPrinterOnAnotherSubnetAndLeavesNothingBehind) {
    // true gives a printer the save can reach, false one it cannot, as the next test's name says.
    // A good save opens exactly one connection to the printer port, and leftovers() must be empty
    // afterwards in both cases.
    FarPrinterLab f(true);
    const CommandResult r = crossSubnetSave(f);
    ASSERT_EQ(r.status, 0) << r.output;
    EXPECT_EQ(json::parse(r.output), (json{{"message", "Write setting OK."}, {"writeResult", 0}}));
    EXPECT_EQ(readField(f.server->record(0), 122, 32), "far");
    EXPECT_EQ(f.printerPort->connections(), 1);
    EXPECT_EQ(f.leftovers(), "");
}

TEST(MgrctlCrossSubnet, APrinterThatCannotBeReachedGetsNothing) {
    FarPrinterLab f(false);
    const CommandResult r = crossSubnetSave(f);
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.output.find("TCP CONNECTING FAIL\n"), std::string::npos) << r.output;
    EXPECT_NE(r.output.find("\"message\": \"Save setting FAIL, TCP CONNECTING FAIL\""),
              std::string::npos)
        << r.output;
    // The module keeps shopnet, the SSID it started with. The output holds both the progress line
    // TCP CONNECTING FAIL and the JSON message.
    EXPECT_EQ(readField(f.server->record(0), 122, 32), "shopnet");
    EXPECT_EQ(f.leftovers(), "");
}

TEST_F(MgrctlWifi, KeysComeOnStandardInputOnly) {
    // printf's output goes to mgrctl's standard input; the key is not in argv.
    auto r = fleet_.lab.run(
        fleet_.lab.host(), {"/bin/sh", "-c", "printf 'fresh-psk-42\\n' | \"$@\"", "sh", MGRCTL_PATH,
                            "wifi", "write", "--ip", kKt, "--set", "AuthMode=WPAPSK", "--set",
                            "EncryType=TKIP", "--key-stdin", "WPAPSK", "--time-scale", "0.05"});
    ASSERT_EQ(r.status, 0) << r.output;
    EXPECT_EQ(r.output, "Save to Module OK\n");
    EXPECT_EQ(readField(server_->record(0), 140, 64), "fresh-psk-42");
    // EncryType lands at offset 100 as TKIP, alongside the new PSK at 140.
    EXPECT_EQ(readField(server_->record(0), 100, 6), "TKIP");

    const std::size_t before = writes().size();
    // Giving the key through --set is refused before anything is sent, so the write count stays
    // where it was.
    r = mgrctl({"wifi", "write", "--ip", kKt, "--set", "WPAPSK=on-the-command-line"});
    EXPECT_NE(r.status, 0);
    EXPECT_EQ(r.output,
              "WPAPSK is not taken on the command line: give --key-stdin WPAPSK and the key on "
              "standard input\n");
    EXPECT_EQ(writes().size(), before);
}

TEST_F(MgrctlWifi, MgrKeepsWhatItsLayoutCarriesBeyondTheWindow) {
    // mgr reads a 1.3 module in the new layout, whose mask and gateway the
    // window does not show: they are written back as the module had them.
    const auto r =
        mgrctl({"wifi", "write", "--ip", kEarly, "--profile", "mgr", "--set", "SSID=early"});
    ASSERT_EQ(r.status, 0) << r.output;
    // Record 5 is kEarly's. Its mask at 206 and gateway at 222 still hold the module's values,
    // though the write named only SSID.
    const ModuleRecord stored = server_->record(5);
    EXPECT_EQ(readField(stored, 106, 32), "early");
    EXPECT_EQ(readField(stored, 206, 15), "255.255.255.0");
    EXPECT_EQ(readField(stored, 222, 15), "198.51.100.254");
}

TEST_F(MgrctlWifi, FailedChecksSendNothing) {
    // A hyphen in the SSID, a MAC with colons and this Key value each fail the checks with a
    // message and a non-zero status. No write reaches any module across the whole test.
    for (const char* set : {"SSID=back-room", "MacAddress=00:1B:2C:10:00:99", "Key=A1B2"}) {
        const auto r = mgrctl({"wifi", "write", "--ip", kKt, "--set", set});
        EXPECT_NE(r.status, 0) << set;
        EXPECT_NE(r.output, "") << set;
    }
    const auto r = mgrctl({"wifi", "write", "--ip", kKt, "--set", "SSID=back-room"});
    EXPECT_EQ(r.output, "invalid SSID config!\n");
    EXPECT_TRUE(writes().empty());
}

TEST_F(MgrctlWifi, ModuleAnswersEndTheSaveWithTheirMessage) {
    struct Case {
        const char* ip;
        const char* message;
        json status;
    };
    const Case cases[] = {
        {kRefuses, "Save to Module FAILED, UNSUPPORTED COMMAND", 0xFE},
        {kMute, "Save to Module FAILED, NO RESPONSE, please try again!", nullptr},
        {kOdd, "Save to Module FAILED, unknown error", 0x42},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.ip);
        auto r = mgrctl(
            {"wifi", "write", "--ip", c.ip, "--set", "SSID=elsewhere", "--json", "--verify"});
        EXPECT_NE(r.status, 0);
        // stdout's JSON first, then the message on stderr.
        const auto end = r.output.find("}\n");
        ASSERT_NE(end, std::string::npos) << r.output;
        EXPECT_EQ(json::parse(r.output.substr(0, end + 1)),
                  (json{{"message", c.message}, {"status", c.status}, {"verified", nullptr}}));
        EXPECT_EQ(r.output.substr(end + 2), std::string(c.message) + "\n");
    }
}

TEST_F(MgrctlWifi, VerifyFollowsTheModuleToItsNewAddress) {
    const auto r = mgrctl(
        {"wifi", "write", "--ip", kKt, "--set", "IPAddress=198.51.100.30", "--json", "--verify"});
    ASSERT_EQ(r.status, 0) << r.output;
    EXPECT_EQ(json::parse(r.output),
              (json{{"message", "Save to Module OK"}, {"status", 0}, {"verified", true}}));
    // The module moved to the new address, and the verify found it there.
    EXPECT_EQ(server_->address(0), devsim::parseAddress("198.51.100.30"));
}

TEST_F(MgrctlWifi, VerifySaysWhenTheModuleDoesNotShowTheWrite) {
    // The address of another module: the simulated one keeps its own, and what
    // answers at the written address is that other module.
    const auto r = mgrctl(
        {"wifi", "write", "--ip", kKt, "--set", "IPAddress=198.51.100.22", "--json", "--verify"});
    EXPECT_NE(r.status, 0);
    const auto end = r.output.find("}\n");
    ASSERT_NE(end, std::string::npos) << r.output;
    EXPECT_EQ(json::parse(r.output.substr(0, end + 1)),
              (json{{"message", "Save to Module OK"}, {"status", 0}, {"verified", false}}));
    EXPECT_EQ(r.output.substr(end + 2),
              "not verified: the module did not answer at 198.51.100.22 with the written "
              "settings in time\n");
    EXPECT_EQ(readField(server_->record(0), 50, 16), "198.51.100.22");
    EXPECT_EQ(server_->address(0), devsim::parseAddress(kKt));
}

TEST_F(MgrctlWifi, ExportWritesTheFileOnceUnlessForced) {
    // The directory is named by pid so that separate test processes do not share the file.
    const auto dir =
        std::filesystem::temp_directory_path() / ("mgrctl-wifi-" + std::to_string(getpid()));
    std::filesystem::create_directories(dir);
    const std::string file = (dir / "front.bin").string();
    auto read = [&] {
        std::ifstream in(file, std::ios::binary);
        return Bytes(std::istreambuf_iterator<char>(in), {});
    };

    auto r = mgrctl({"wifi", "export", "--ip", kOld, "--set", "SSID=exported", file});
    ASSERT_EQ(r.status, 0) << r.output;
    EXPECT_EQ(r.output, "export configuration file finished\n");
    Bytes bytes = read();
    // An export is a 256-byte file in the legacy layout: name at 0, SSID at 122, key at 184.
    ASSERT_EQ(bytes.size(), 256u);
    EXPECT_EQ(readField(bytes, 0, 24), "QX_WIFI_IFBOARD");
    EXPECT_EQ(readField(bytes, 122, 34), "exported");
    EXPECT_EQ(readField(bytes, 184, 72), "secret-psk");
    struct stat st {};
    ASSERT_EQ(stat(file.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600);  // it holds the Wi-Fi key

    // Without --force, a second export fails and leaves the file byte for byte as it was.
    r = mgrctl({"wifi", "export", "--ip", kOld, "--set", "SSID=again", file});
    EXPECT_NE(r.status, 0);
    EXPECT_EQ(r.output, file + " exists: give --force to overwrite it\n");
    EXPECT_EQ(read(), bytes);

    r = mgrctl({"wifi", "export", "--ip", kOld, "--set", "SSID=again", "--force", file});
    ASSERT_EQ(r.status, 0) << r.output;
    bytes = read();
    ASSERT_EQ(bytes.size(), 256u);
    EXPECT_EQ(readField(bytes, 122, 34), "again");

    // A failing check writes nothing.
    std::filesystem::remove(file);
    // A blank SSID fails the check, and the removed file is not recreated. writes() stays empty
    // over the whole test, so no export sent anything to the module.
    r = mgrctl({"wifi", "export", "--ip", kOld, "--set", "SSID=", file});
    EXPECT_NE(r.status, 0);
    EXPECT_EQ(r.output, "invalid SSID config! can't be blank.\n");
    EXPECT_FALSE(std::filesystem::exists(file));
    EXPECT_TRUE(writes().empty());
    std::filesystem::remove_all(dir);
}

}  // namespace
