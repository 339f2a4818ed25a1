// mgrctl wifi scan as a program, against NetworkManager's stand-in on a
// private bus.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "tests/netlab/netlab.h"
#include "tests/netlab/nm_standin.h"

namespace {

using nlohmann::json;
using Security = NmStandIn::Security;

// Runs mgrctl wifi scan in the lab's host namespace; CommandResult carries a single output, so the
// failure messages are checked there too.
CommandResult wifiScan(NetLab& lab, std::vector<std::string> args) {
    args.insert(args.begin(), {MGRCTL_PATH, "wifi", "scan"});
    return lab.run(lab.host(), args);
}

class MgrctlWifiScan : public ::testing::Test {
  protected:
    void SetUp() override {
        if (nm_.toolsMissing()) GTEST_SKIP() << nm_.error();
        ASSERT_TRUE(nm_.ok()) << nm_.error();
    }

    // Added as Cafe, Office, Lab with qualities 45, 80, 62. The expected lists run 80, 62, 45, so
    // the results come sorted by quality, highest first, not in the order added.
    void addThreeNetworks() {
        const auto device = nm_.addWifiDevice("wlan0");
        nm_.addAccessPoint(device, "cafe", "Cafe", 45, Security::Open);
        nm_.addAccessPoint(device, "office", "Office", 80, Security::Wpa2Psk);
        nm_.addAccessPoint(device, "lab", "Lab", 62, Security::Wep);
    }

    NetLab lab_;
    NmStandIn nm_;
};

TEST_F(MgrctlWifiScan, JsonListsEachNetworkWithQualityAndSecurityNames) {
    addThreeNetworks();
    const auto r = wifiScan(lab_, {"--json"});
    ASSERT_EQ(r.status, 0) << r.output;
    // WEP maps to auth OPEN with cipher WEP, WPA2-PSK to WPA2PSK with AES, and an open network to
    // OPEN with NONE.
    const json expected = json::parse(R"([
        {"SSID": "Office", "quality": 80, "auth": "WPA2PSK", "cipher": "AES"},
        {"SSID": "Lab", "quality": 62, "auth": "OPEN", "cipher": "WEP"},
        {"SSID": "Cafe", "quality": 45, "auth": "OPEN", "cipher": "NONE"}])");
    EXPECT_EQ(json::parse(r.output), expected);
}

TEST_F(MgrctlWifiScan, TextShowsTheApListLines) {
    addThreeNetworks();
    const auto r = wifiScan(lab_, {});
    ASSERT_EQ(r.status, 0) << r.output;
    // Each line is the SSID, " , ", the quality with a percent sign, two spaces, the auth, a space
    // and the cipher.
    EXPECT_EQ(r.output,
              "Office , 80%  WPA2PSK AES\n"
              "Lab , 62%  OPEN WEP\n"
              "Cafe , 45%  OPEN NONE\n");
}

TEST_F(MgrctlWifiScan, NoWifiDeviceFailsWithTheReason) {
    // No device was added. The command fails with status 1 and prints the plain reason, not JSON,
    // even with --json.
    const auto r = wifiScan(lab_, {"--json"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.output, "no Wi-Fi device\n");
}

TEST(MgrctlWifiScanWithoutDaemon, SaysNetworkManagerIsNotRunning) {
    NetLab lab;
    NmStandIn nm(NmStandIn::Daemon::Absent);
    if (nm.toolsMissing()) GTEST_SKIP() << nm.error();
    ASSERT_TRUE(nm.ok()) << nm.error();
    const auto r = wifiScan(lab, {});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.output, "NetworkManager is not running\n");
}

}  // namespace
