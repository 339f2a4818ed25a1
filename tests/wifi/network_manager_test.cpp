// The PC's Wi-Fi through NetworkManager, against python3-dbusmock's
// NetworkManager on a private bus.
#include "wifi/network_manager.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "tests/netlab/nm_standin.h"
#include "wifi/nm_security.h"

namespace {

using Security = NmStandIn::Security;
using nlohmann::json;

// The one scan timing used by most tests here; it keeps each scan's wait short, which matters
// where LastScan never moves. The stop test passes 60 seconds instead, so only the stop can end
// that call quickly.
constexpr WifiScanTiming kShortWait{std::chrono::milliseconds(300)};

#define START_STAND_IN(nm)                                     \
    do {                                                       \
        if ((nm).toolsMissing()) GTEST_SKIP() << (nm).error(); \
        ASSERT_TRUE((nm).ok()) << (nm).error();                \
    } while (false)

std::vector<std::uint8_t> bytesOf(const std::string& text) {
    return {text.begin(), text.end()};
}

// Returns a pointer into connections, so the caller's json must outlive it. Gives null when no
// connection has that id, and a connection without an id counts as "". A second match records a
// non-fatal failure and the last match is returned, which is how the join tests catch a duplicate
// saved connection.
const json* connectionWithId(const json& connections, const std::string& id) {
    const json* found = nullptr;
    for (const auto& c : connections) {
        if (c["settings"]["connection"].value("id", "") == id) {
            EXPECT_EQ(found, nullptr) << "two connections named " << id;
            found = &c;
        }
    }
    return found;
}

class NetworkManagerTest : public ::testing::Test {
  protected:
    void SetUp() override {
        START_STAND_IN(nm_);
        device_ = nm_.addWifiDevice("wlan0");
    }

    NmStandIn nm_;
    std::string device_;
};

// The access points are not added in strength order, so the result must come back sorted by
// quality: 80, 62, 45. A WEP network reports open authentication with the WEP cipher, and an open
// one reports no cipher.
TEST_F(NetworkManagerTest, ScanListsNetworksStrongestFirstWithTheirSecurity) {
    nm_.addAccessPoint(device_, "cafe", "Cafe", 45, Security::Open);
    nm_.addAccessPoint(device_, "office", "Office", 80, Security::Wpa2Psk);
    nm_.addAccessPoint(device_, "lab", "Lab", 62, Security::Wep);

    const auto r = scanWifiNetworks({}, kShortWait);
    ASSERT_TRUE(r.scanned) << r.failure;
    ASSERT_EQ(r.networks.size(), 3u);
    struct Expected {
        const char* ssid;
        int quality;
        int auth;
        int cipher;
    };
    const Expected expected[] = {{"Office", 80, dot11::kAuthWpa2Psk, dot11::kCipherAes},
                                 {"Lab", 62, dot11::kAuthOpen, dot11::kCipherWep},
                                 {"Cafe", 45, dot11::kAuthOpen, dot11::kCipherNone}};
    for (std::size_t i = 0; i < 3; ++i) {
        SCOPED_TRACE(expected[i].ssid);
        EXPECT_EQ(r.networks[i].ssid, expected[i].ssid);
        EXPECT_EQ(r.networks[i].quality, expected[i].quality);
        EXPECT_EQ(r.networks[i].authAlgorithm, expected[i].auth);
        EXPECT_EQ(r.networks[i].cipher, expected[i].cipher);
    }
}

// The 95-strength access point has an empty SSID and is dropped even though it is the strongest.
// "Office" appears twice, at 30 open and at 70 WPA2. The kept entry has quality 70 and WPA2
// authentication, so the strongest access point's security goes with it, not the security of the
// first one added.
TEST_F(NetworkManagerTest, HiddenNetworksAreLeftOutAndARepeatedSsidKeepsItsStrongest) {
    nm_.addAccessPoint(device_, "hall", "Office", 30, Security::Open);
    nm_.addAccessPoint(device_, "hidden", "", 95, Security::Wpa2Psk);
    nm_.addAccessPoint(device_, "desk", "Office", 70, Security::Wpa2Psk);
    nm_.addAccessPoint(device_, "yard", "Yard", 50, Security::Open);

    const auto r = scanWifiNetworks({}, kShortWait);
    ASSERT_TRUE(r.scanned) << r.failure;
    ASSERT_EQ(r.networks.size(), 2u);
    EXPECT_EQ(r.networks[0].ssid, "Office");
    EXPECT_EQ(r.networks[0].quality, 70);
    EXPECT_EQ(r.networks[0].authAlgorithm, dot11::kAuthWpa2Psk);
    EXPECT_EQ(r.networks[1].ssid, "Yard");
}

// Whether LastScan moves after the request or never does, the list is read.
TEST(NetworkManagerScan, ReadsTheListWhetherOrNotLastScanMoves) {
    for (auto behaviour :
         {NmStandIn::ScanBehaviour::LastScanMoves, NmStandIn::ScanBehaviour::LastScanStays}) {
        NmStandIn nm;
        START_STAND_IN(nm);
        const auto device = nm.addWifiDevice("wlan0");
        nm.addAccessPoint(device, "office", "Office", 80, Security::Open);
        nm.setScanBehaviour(device, behaviour);
        const auto r = scanWifiNetworks({}, kShortWait);
        ASSERT_TRUE(r.scanned) << r.failure;
        ASSERT_EQ(r.networks.size(), 1u);
        EXPECT_EQ(r.networks[0].ssid, "Office");
    }
}

// The stop is requested before the call, LastScan never moves, and the wait allowed is 60 seconds.
// Only honouring the token ends the call quickly. The result is a failure with an empty list even
// though an access point is present.
TEST_F(NetworkManagerTest, AStopEndsTheWaitWithoutAResult) {
    nm_.addAccessPoint(device_, "office", "Office", 80, Security::Open);
    nm_.setScanBehaviour(device_, NmStandIn::ScanBehaviour::LastScanStays);
    std::stop_source stop;
    stop.request_stop();
    const auto r = scanWifiNetworks(stop.get_token(), WifiScanTiming{std::chrono::seconds(60)});
    EXPECT_FALSE(r.scanned);
    EXPECT_TRUE(r.networks.empty());
    EXPECT_EQ(r.failure, "scan stopped");
}

// Sets an environment variable for one scope.
class EnvOverride {
  public:
    // The old value is copied into a string before setenv, since setenv may invalidate the pointer
    // getenv returned. Only the name pointer is kept, so the name must outlive the object, as the
    // string literal used below does.
    EnvOverride(const char* name, const char* value) : name_(name) {
        if (const char* old = std::getenv(name)) old_ = old;
        ::setenv(name, value, 1);
    }
    // Puts back the saved value, or removes the variable if it was unset before the override.
    ~EnvOverride() {
        if (old_)
            ::setenv(name_, old_->c_str(), 1);
        else
            ::unsetenv(name_);
    }
    // Not copyable, so a given override is restored by exactly one destructor.
    EnvOverride(const EnvOverride&) = delete;
    EnvOverride& operator=(const EnvOverride&) = delete;

  private:
    const char* name_;
    std::optional<std::string> old_;
};

TEST(NetworkManagerScanFailure, EachFailureLeavesTheListsAloneAndSaysWhy) {
    struct Case {
        const char* name;
        NmStandIn::Daemon daemon;
        std::function<void(NmStandIn&)> setUp;
        const char* failure;
    };
    const Case cases[] = {
        {"no Wi-Fi device", NmStandIn::Daemon::Running, [](NmStandIn&) {}, "no Wi-Fi device"},
        {"nothing in range", NmStandIn::Daemon::Running,
         [](NmStandIn& nm) { nm.addWifiDevice("wlan0"); }, "no Wi-Fi networks found"},
        {"scan refused", NmStandIn::Daemon::Running,
         [](NmStandIn& nm) {
             const auto device = nm.addWifiDevice("wlan0");
             nm.addAccessPoint(device, "office", "Office", 80, Security::Open);
             nm.setScanBehaviour(device, NmStandIn::ScanBehaviour::Refused);
         },
         "not authorized by NetworkManager: Not authorized to request a scan"},
        {"daemon not running", NmStandIn::Daemon::Absent, [](NmStandIn&) {},
         "NetworkManager is not running"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        NmStandIn nm(c.daemon);
        START_STAND_IN(nm);
        c.setUp(nm);
        const auto r = scanWifiNetworks({}, kShortWait);
        EXPECT_FALSE(r.scanned);
        EXPECT_TRUE(r.networks.empty());
        EXPECT_EQ(r.failure, c.failure);
    }

    // The system bus address is pointed at a socket path that does not exist, so connecting fails.
    // The override restores the address when the test ends. rfind at position 0 is a prefix test,
    // so only the start of the message is checked.
    EnvOverride nowhere("DBUS_SYSTEM_BUS_ADDRESS", "unix:path=/nonexistent/printermgr-test-bus");
    const auto r = scanWifiNetworks({}, kShortWait);
    EXPECT_FALSE(r.scanned);
    EXPECT_EQ(r.failure.rfind("cannot reach the system bus", 0), 0u) << r.failure;
}

TEST(NmSecurity, AccessPointFlagsGiveThe80211Numbers) {
    struct Case {
        std::uint32_t flags, wpa, rsn;
        Dot11Security expected;
    };
    // Each row gives the access point's flags, WPA flags and RSN flags, then the authentication
    // and cipher expected. Rows that set only the first flag give WEP. A WPA row with no cipher is
    // expected to give TKIP, while an RSN row with no cipher is expected to give AES.
    const Case cases[] = {
        {0x0, 0x000, 0x000, {dot11::kAuthOpen, dot11::kCipherNone}},
        {0x1, 0x000, 0x000, {dot11::kAuthOpen, dot11::kCipherWep}},            // privacy only: WEP
        {0x1, 0x144, 0x000, {dot11::kAuthWpaPsk, dot11::kCipherTkip}},         // WPA-PSK TKIP
        {0x1, 0x000, 0x188, {dot11::kAuthWpa2Psk, dot11::kCipherAes}},         // WPA2-PSK CCMP
        {0x1, 0x144, 0x188, {dot11::kAuthWpa2Psk, dot11::kCipherAes}},         // mixed: RSN wins
        {0x1, 0x000, 0x10C | 0x40, {dot11::kAuthWpa2Psk, dot11::kCipherAes}},  // TKIP+CCMP: AES
        {0x1, 0x000, 0x140, {dot11::kAuthWpa2Psk, dot11::kCipherTkip}},        // group cipher only
        {0x1, 0x000, 0x288, {dot11::kAuthWpa2Enterprise, dot11::kCipherAes}},  // WPA2 802.1X
        {0x1, 0x244, 0x000, {dot11::kAuthWpa, dot11::kCipherTkip}},            // WPA 802.1X
        {0x1, 0x000, 0x488, {dot11::kAuthWpa2Psk, dot11::kCipherAes}},         // WPA3 SAE
        {0x1, 0x100, 0x000, {dot11::kAuthWpaPsk, dot11::kCipherTkip}},         // no cipher listed
        {0x1, 0x000, 0x100, {dot11::kAuthWpa2Psk, dot11::kCipherAes}},
    };
    for (const auto& c : cases) {
        // The trace prints the three flag values in hex, joined by slashes, so a failing row can
        // be found in the table.
        SCOPED_TRACE(testing::Message() << std::hex << c.flags << "/" << c.wpa << "/" << c.rsn);
        const auto got = dot11Security(c.flags, c.wpa, c.rsn);
        EXPECT_EQ(got.authAlgorithm, c.expected.authAlgorithm);
        EXPECT_EQ(got.cipher, c.expected.cipher);
    }
    // Strength passes through up to 100 and is capped there: 80 stays 80, and 255 gives 100. The
    // name functions give an empty string for codes they do not know, such as 99 and 3.
    EXPECT_EQ(qualityFromStrength(0), 0);
    EXPECT_EQ(qualityFromStrength(80), 80);
    EXPECT_EQ(qualityFromStrength(255), 100);
    EXPECT_EQ(authAlgorithmName(dot11::kAuthWpa2Psk), "WPA2PSK");
    EXPECT_EQ(authAlgorithmName(dot11::kAuthWpa2Enterprise), "WPA2ENP");
    EXPECT_EQ(authAlgorithmName(99), "");
    EXPECT_EQ(cipherName(dot11::kCipherAes), "AES");
    EXPECT_EQ(cipherName(dot11::kCipherWep), "WEP");
    EXPECT_EQ(cipherName(3), "");
}

TEST(NetworkManagerAdapter, SettingsComeFromTheActiveConnectionAndItsIp4Config) {
    // Runs once with NameserverData and once with the older Nameservers property on the IP4
    // config. Both must give the same two DNS servers, in order.
    for (bool legacy : {false, true}) {
        SCOPED_TRACE(legacy ? "Nameservers" : "NameserverData");
        NmStandIn nm;
        START_STAND_IN(nm);
        const auto device = nm.addWifiDevice("wlp2s0");
        const auto home = nm.addActiveWifiConnection(device, "home", "Home", "manual");
        nm.setIp4Config(device, "192.168.1.20", 23, "192.168.1.1", {"192.168.1.2", "9.9.9.9"},
                        legacy);

        const auto q = readWifiAdapterSettings();
        ASSERT_TRUE(q.settings) << q.failure;
        const auto& s = *q.settings;
        EXPECT_EQ(s.interfaceName, "wlp2s0");
        EXPECT_FALSE(s.dhcp);
        EXPECT_EQ(s.address, "192.168.1.20");
        EXPECT_EQ(s.netmask, "255.255.254.0");
        EXPECT_EQ(s.gateway, "192.168.1.1");
        EXPECT_EQ(s.dns1, "192.168.1.2");
        EXPECT_EQ(s.dns2, "9.9.9.9");
        EXPECT_EQ(s.activeConnectionUuid, home.uuid);
    }
}

// With no active connection and no IP4 config, dhcp reads true and every address field reads the
// text "0" rather than empty. The connection UUID stays empty.
TEST_F(NetworkManagerTest, AdapterWithoutConnectionOrAddressesReadsAsZeros) {
    const auto q = readWifiAdapterSettings();
    ASSERT_TRUE(q.settings) << q.failure;
    EXPECT_EQ(q.settings->interfaceName, "wlan0");
    EXPECT_TRUE(q.settings->dhcp);
    EXPECT_EQ(q.settings->address, "0");
    EXPECT_EQ(q.settings->netmask, "0");
    EXPECT_EQ(q.settings->gateway, "0");
    EXPECT_EQ(q.settings->dns1, "0");
    EXPECT_EQ(q.settings->dns2, "0");
    EXPECT_EQ(q.settings->activeConnectionUuid, "");

    // A connection added without a method still reads as DHCP, and it now supplies a UUID.
    nm_.addActiveWifiConnection(device_, "home", "Home");
    const auto dhcp = readWifiAdapterSettings();
    ASSERT_TRUE(dhcp.settings) << dhcp.failure;
    EXPECT_TRUE(dhcp.settings->dhcp);
    EXPECT_FALSE(dhcp.settings->activeConnectionUuid.empty());
}

TEST(NetworkManagerAdapter, NoWifiDeviceGivesNoSettings) {
    NmStandIn nm;
    START_STAND_IN(nm);
    const auto q = readWifiAdapterSettings();
    EXPECT_FALSE(q.settings);
    EXPECT_EQ(q.failure, "no Wi-Fi device");
}

TEST(NetworkManagerJoin, SavesAnAdhocConnectionAndActivatesItOnTheDevice) {
    struct Case {
        const char* name;
        std::optional<std::string> key;
        int keyType;  // 0: no security section
    };
    // The expected wep-key-type is 1 for the 5-character and 26-hex-digit keys and 2 for the
    // passphrase. The key itself must be stored exactly as given, in wep-key0.
    const Case cases[] = {
        {"open", std::nullopt, 0},
        {"WEP 40-bit text", "ab12c", 1},
        {"WEP 104-bit hex", "0123456789ABCDEF0123456789", 1},
        {"WEP passphrase", "printer at the counter", 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        NmStandIn nm;
        START_STAND_IN(nm);
        const auto device = nm.addWifiDevice("wlan0");
        const auto r = joinAdhocNetwork({"CORVANTI", "192.168.192.33", c.key});
        ASSERT_TRUE(r.ok) << r.failure;

        // The connection is looked up by the fixed id the join gives it. Its settings must
        // describe an ad hoc, autoconnecting connection bound to the device's interface, with one
        // manual /24 IPv4 address and IPv6 ignored.
        const json all = nm.connections();
        const json* ours = connectionWithId(all, "printermgr-adhoc");
        ASSERT_NE(ours, nullptr) << all.dump();
        const json& s = (*ours)["settings"];
        EXPECT_EQ(s["connection"]["type"], "802-11-wireless");
        EXPECT_EQ(s["connection"]["interface-name"], "wlan0");
        EXPECT_EQ(s["connection"]["autoconnect"], true);
        EXPECT_FALSE(s["connection"].value("uuid", "").empty());
        EXPECT_EQ(s["802-11-wireless"]["ssid"].get<std::vector<std::uint8_t>>(),
                  bytesOf("CORVANTI"));
        EXPECT_EQ(s["802-11-wireless"]["mode"], "adhoc");
        EXPECT_EQ(s["ipv4"]["method"], "manual");
        ASSERT_EQ(s["ipv4"]["address-data"].size(), 1u);
        EXPECT_EQ(s["ipv4"]["address-data"][0]["address"], "192.168.192.33");
        EXPECT_EQ(s["ipv4"]["address-data"][0]["prefix"], 24);
        EXPECT_EQ(s["ipv6"]["method"], "ignore");
        if (c.keyType == 0) {
            EXPECT_FALSE(s.contains("802-11-wireless-security"));
        } else {
            EXPECT_EQ(s["802-11-wireless-security"]["key-mgmt"], "none");
            EXPECT_EQ(s["802-11-wireless-security"]["wep-key0"], *c.key);
            EXPECT_EQ(s["802-11-wireless-security"]["wep-key-type"], c.keyType);
        }
        // The device's current connection must be this saved connection's path, which shows the
        // join also activated it on the device and did not just save it.
        EXPECT_EQ(nm.deviceConnection(device), (*ours)["path"]);
    }
}

// The second join changes both the SSID and the address. Keeping the first UUID, with only one
// connection carrying the id, shows the connection is updated in place and no new one is added.
TEST_F(NetworkManagerTest, JoiningAgainReusesTheOneConnection) {
    ASSERT_TRUE(joinAdhocNetwork({"FIRST", "192.168.192.33", std::nullopt}).ok);
    const json before = nm_.connections();
    const json* first = connectionWithId(before, "printermgr-adhoc");
    ASSERT_NE(first, nullptr);
    const std::string uuid = (*first)["settings"]["connection"]["uuid"];

    ASSERT_TRUE(joinAdhocNetwork({"SECOND", "10.0.0.33", std::nullopt}).ok);
    const json all = nm_.connections();
    const json* ours = connectionWithId(all, "printermgr-adhoc");
    ASSERT_NE(ours, nullptr);
    EXPECT_EQ((*ours)["settings"]["connection"]["uuid"], uuid);
    EXPECT_EQ((*ours)["settings"]["802-11-wireless"]["ssid"].get<std::vector<std::uint8_t>>(),
              bytesOf("SECOND"));
    EXPECT_EQ((*ours)["settings"]["ipv4"]["address-data"][0]["address"], "10.0.0.33");
}

// A three-part address and an empty SSID are each refused with their own text. The lookup at the
// end shows that neither refusal left a saved connection behind.
TEST_F(NetworkManagerTest, JoinRefusesWhatNetworkManagerWouldNotTake) {
    EXPECT_EQ(joinAdhocNetwork({"CORVANTI", "192.168.192", std::nullopt}).failure,
              "invalid host address: 192.168.192");
    EXPECT_EQ(joinAdhocNetwork({"", "192.168.192.33", std::nullopt}).failure, "no SSID");
    const json all = nm_.connections();
    EXPECT_EQ(connectionWithId(all, "printermgr-adhoc"), nullptr);
}

TEST(NetworkManagerJoin, NoWifiDeviceIsReported) {
    NmStandIn nm;
    START_STAND_IN(nm);
    const auto r = joinAdhocNetwork({"CORVANTI", "192.168.192.33", std::nullopt});
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.failure, "no Wi-Fi device");
}

TEST_F(NetworkManagerTest, RestoreBringsBackTheConnectionActiveBefore) {
    // home is the connection active before the join, and before records its UUID for the restore.
    const auto home = nm_.addActiveWifiConnection(device_, "home", "Home");
    const auto before = readWifiAdapterSettings();
    ASSERT_TRUE(before.settings) << before.failure;

    ASSERT_TRUE(joinAdhocNetwork({"CORVANTI", "192.168.192.33", std::nullopt}).ok);
    ASSERT_NE(nm_.deviceConnection(device_), home.connection);
    // While ours is up, it is not what a later restore should come back to.
    const auto during = readWifiAdapterSettings();
    ASSERT_TRUE(during.settings);
    EXPECT_EQ(during.settings->activeConnectionUuid, "");

    // Restore gets the settings read before the join. The device must end up back on home's
    // connection, and the ad hoc connection must no longer be active.
    const auto r = restoreAccessPoint(*before.settings);
    ASSERT_TRUE(r.ok) << r.failure;
    EXPECT_EQ(nm_.deviceConnection(device_), home.connection);
    for (const auto& active : nm_.activeConnections())
        EXPECT_NE(active["id"], "printermgr-adhoc") << active.dump();
}

// Default settings carry no UUID, so restore only deactivates the ad hoc connection and leaves the
// device with no connection.
TEST_F(NetworkManagerTest, RestoreWithoutAPreviousConnectionOnlyEndsOurs) {
    ASSERT_TRUE(joinAdhocNetwork({"CORVANTI", "192.168.192.33", std::nullopt}).ok);
    const auto r = restoreAccessPoint(WifiAdapterSettings{});
    ASSERT_TRUE(r.ok) << r.failure;
    EXPECT_EQ(nm_.deviceConnection(device_), "");
    EXPECT_TRUE(nm_.activeConnections().empty()) << nm_.activeConnections().dump();

    WifiAdapterSettings gone;
    gone.activeConnectionUuid = "00000000-0000-4000-8000-000000000000";
    EXPECT_FALSE(restoreAccessPoint(gone).ok);
}

}  // namespace
