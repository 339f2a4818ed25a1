// mgrctl wifi adhoc / wifi restore as a program: NetworkManager played by its
// stand-in on a private bus, the printer by a device namespace of the lab.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>
#include <vector>

#include "tests/mgrctl/program_run_fixture.h"
#include "tests/netlab/netlab.h"
#include "tests/netlab/nm_standin.h"
#include "wifi/adhoc_documents.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// mgrctl in the calling thread's namespace, with this process's environment
// (the stand-in's bus) and `config` as its XDG_CONFIG_HOME; `input` is its
// standard input.
ProgramRun mgrctl(const fs::path& config, std::vector<std::string> args,
                  const std::string& input = {}) {
    // MGRCTL_PATH goes in front as argv[0], which runProgram also uses as the path it executes.
    args.insert(args.begin(), MGRCTL_PATH);
    ProgramLaunch launch;
    launch.argv = std::move(args);
    // XDG_CONFIG_HOME comes first and any inherited one is dropped, so the child sees exactly one,
    // pointing at config. rfind at position 0 is a prefix test. Every other variable, the bus
    // address among them, passes through unchanged.
    launch.env = {"XDG_CONFIG_HOME=" + config.string()};
    for (char** e = environ; *e; ++e)
        if (std::string_view(*e).rfind("XDG_CONFIG_HOME=", 0) != 0) launch.env.emplace_back(*e);
    launch.input = input;
    return runProgram(launch);
}

class MgrctlWifiAdhoc : public ::testing::Test {
  protected:
    void SetUp() override {
        // The directory is made before the skip check, so TearDown has a real path to remove;
        // gtest runs TearDown even after GTEST_SKIP in SetUp.
        char tmpl[] = "/tmp/mgrctl_adhoc_XXXXXX";
        ASSERT_NE(::mkdtemp(tmpl), nullptr);
        config_ = tmpl;
        if (nm_.toolsMissing()) GTEST_SKIP() << nm_.error();
        ASSERT_TRUE(nm_.ok()) << nm_.error();
        device_ = nm_.addWifiDevice("wlan0");
        // wlan0 starts on the active connection "home". Its uuid is what the ini must name as the
        // previous connection, and its connection is what restore must put back.
        home_ = nm_.addActiveWifiConnection(device_, "home", "Home");
        nm_.setIp4Config(device_, "10.0.0.5", 24, "10.0.0.1", {"10.0.0.2"});

        // The PC on the printer's network at .33; the printer at .10.
        NetLab::Ns& printer = lab_.addDevice("printer");
        lab_.link(lab_.host(), "h0", printer, "p0");
        lab_.addAddress(lab_.host(), "h0", "192.168.1.33/24");
        lab_.addAddress(printer, "p0", "192.168.1.10/24");
    }
    void TearDown() override { fs::remove_all(config_); }

    // Returns the first connection whose wireless mode is adhoc, or nullptr. The pointer points
    // into connections_, so it stays valid until the next call refreshes that member; pointing
    // into a local would leave it dangling.
    const json* adhocConnection() {
        connections_ = nm_.connections();
        for (const auto& c : connections_)
            if (c["settings"]["802-11-wireless"].value("mode", "") == "adhoc") return &c;
        return nullptr;
    }

    NetLab lab_;
    NmStandIn nm_;
    std::string device_;
    NmStandIn::ActiveConnection home_;
    fs::path config_;
    json connections_;
};

TEST_F(MgrctlWifiAdhoc, JoinsPingsTheAnsweringPrinterAndRestores) {
    // The WEP key arrives on standard input with its newline, and the check on wep-key0 shows the
    // newline is not kept. Without --json, the progress and the result both go to standard output.
    const ProgramRun r = mgrctl(config_,
                                {"wifi", "adhoc", "--ssid", "AB", "--target", "192.168.1.10",
                                 "--wep-key-stdin", "--time-scale", "0.05"},
                                "ab12c\n");
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_EQ(r.out, "WAIT\nOK\n");

    const json* ours = adhocConnection();
    ASSERT_NE(ours, nullptr) << connections_.dump();
    const json& s = (*ours)["settings"];
    // The SSID is stored as its bytes, here those of "AB"; the profile document keeps the same
    // bytes as hex, 4142.
    EXPECT_EQ(s["802-11-wireless"]["ssid"], json::array({65, 66}));
    EXPECT_EQ(s["ipv4"]["address-data"][0]["address"], "192.168.1.33");
    EXPECT_EQ(s["802-11-wireless-security"]["wep-key0"], "ab12c");

    // The documents the dialog reads, in the same place.
    const AdhocDocuments docs = loadAdhocDocuments(config_ / "printermgr");
    ASSERT_EQ(docs.status, AdhocDocumentsStatus::Ok);
    EXPECT_EQ(docs.profile.ssidHex, "4142");
    EXPECT_EQ(docs.ini.ssidIp, "192.168.1.10");
    // The ini names home's uuid as the previous connection, and the restore below then puts
    // home_.connection back on wlan0.
    EXPECT_EQ(docs.ini.previousConnection, home_.uuid);

    const ProgramRun back = mgrctl(config_, {"wifi", "restore", "--json"});
    ASSERT_EQ(back.status, 0) << back.out << back.err;
    EXPECT_EQ(json::parse(back.out), json({{"status", "OK"}}));
    EXPECT_EQ(nm_.deviceConnection(device_), home_.connection);
}

TEST_F(MgrctlWifiAdhoc, ASilentPrinterGivesNgAfterTheEleventhPing) {
    // Nothing in the lab answers at 192.168.1.20. With --json, the progress lines go to standard
    // error and only the JSON to standard output. That is a first WAIT, then dots cycling two,
    // three, one: nine WAIT lines before NG. No key was given, so the connection carries no
    // security section.
    const ProgramRun r = mgrctl(config_, {"wifi", "adhoc", "--ssid", "CORVANTI", "--target",
                                          "192.168.1.20", "--json", "--time-scale", "0.02"});
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_EQ(r.err, "WAIT\nWAIT..\nWAIT...\nWAIT.\nWAIT..\nWAIT...\nWAIT.\nWAIT..\nWAIT...\nNG\n");
    const json out = json::parse(r.out);
    EXPECT_EQ(out["status"], "NG");
    EXPECT_EQ(out["hostIp"], "192.168.1.33");
    const json* ours = adhocConnection();
    ASSERT_NE(ours, nullptr);
    EXPECT_FALSE((*ours)["settings"].contains("802-11-wireless-security"));  // open
}

TEST_F(MgrctlWifiAdhoc, RefusesWhatItCannotUse) {
    // 192.168.1 has only three parts and ends with status 2. A key on the command line is refused
    // with any non-zero status, and neither run leaves an ad-hoc connection.
    const ProgramRun badTarget =
        mgrctl(config_, {"wifi", "adhoc", "--ssid", "AB", "--target", "192.168.1"});
    EXPECT_EQ(badTarget.status, 2);
    const ProgramRun keyOnLine = mgrctl(
        config_, {"wifi", "adhoc", "--ssid", "AB", "--target", "192.168.1.10", "--key", "x"});
    EXPECT_NE(keyOnLine.status, 0);
    EXPECT_EQ(adhocConnection(), nullptr);
}

TEST(MgrctlWifiAdhocWithoutDaemon, SaysWhyAndChangesNothing) {
    NetLab lab;
    // This test builds its own lab and directory instead of the fixture, whose SetUp adds devices.
    // With Daemon::Absent, mgrctl must report no Wi-Fi adapter and print nothing on standard
    // output.
    NmStandIn nm(NmStandIn::Daemon::Absent);
    if (nm.toolsMissing()) GTEST_SKIP() << nm.error();
    ASSERT_TRUE(nm.ok()) << nm.error();
    char tmpl[] = "/tmp/mgrctl_adhoc_XXXXXX";
    ASSERT_NE(::mkdtemp(tmpl), nullptr);
    const ProgramRun r =
        mgrctl(tmpl, {"wifi", "adhoc", "--ssid", "AB", "--target", "192.168.1.10"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "No Wi-Fi adapter found. (NetworkManager is not running)\n");
    fs::remove_all(tmpl);
}

}  // namespace
