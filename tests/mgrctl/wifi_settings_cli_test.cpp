// `mgrctl wifi --set FIELD=VALUE`: the Wi-Fi window's state changed the way
// the window lets a user change it.
#include "wifi_settings_cli.h"

#include <gtest/gtest.h>

#include "devsim/simulated_device.h"
#include "wifi/wifi_record.h"

namespace {

// What KT41WMgr's window shows for a module with firmware `version`.
WifiFormState windowFor(const std::string& version, const std::string& encry = "AES") {
    // Only the exact string "1.3" picks the old layout, so both "1.3.3" and "1.4.0" get the new
    // layout; the cases below show that what the record carries still differs between those two.
    const LayoutKind layout = version == "1.3" ? LayoutKind::Old : LayoutKind::New;
    // The record starts as infrastructure, WPA2PSK with AES and a static address. Under AES the
    // window covers the WEP key field, so a bare Key set fails unless EncryType changes too.
    const ModuleRecord r = devsim::buildRecord(layout, {{"ModelName", "KT_WIFI_PRINTER"},
                                                        {"DeviceName", "Front"},
                                                        {"MacAddress", "00:1B:2C:10:00:20"},
                                                        {"IPAddress", "198.51.100.20"},
                                                        {"TcpPort", "9100"},
                                                        {"UdpPort", "5000"},
                                                        {"IPMode", "STATIC"},
                                                        {"WifiMode", "Infra"},
                                                        {"AuthMode", "WPA2PSK"},
                                                        {"EncryType", encry},
                                                        {"SSID", "shop"},
                                                        {"WPAPSK", "old-psk"},
                                                        {"SubnetMask", "255.255.255.0"},
                                                        {"Gateway", "198.51.100.254"},
                                                        {"ModuleVersion", version}});
    // showSettings turns the record's settings into the window's state: the values plus flags such
    // as addressesEnabled and wpaPskCovered, which applyWifiSets checks each set against.
    return showSettings(wifiFormProfile(Deliverable::KT41WMgr),
                        settingsFromRecord(Deliverable::KT41WMgr, r, 7));
}

// The sets are deliberately given out of dependency order: EncryType=WEP comes before
// AuthMode=OPEN, and Key is given while the starting EncryType is still AES. The call succeeds
// only because the lists are taken first.
TEST(MgrctlWifiSet, ChangesGoThroughTheWindowsRules) {
    WifiFormState s = windowFor("1.4.0");
    std::string error;
    // applyWifiSets edits the state in place and, on failure, leaves the reason in error;
    // streaming it makes a failed assertion show that reason.
    ASSERT_TRUE(applyWifiSets(
        s,
        {"EncryType=WEP", "AuthMode=OPEN", "Key=A1B2C3D4E5", "SSID=backroom",
         "IPAddress=198.51.100.30", "AutoDisconnect=A", "WirelessMode=2", "DeviceName=Back"},
        error))
        << error;
    // The lists were applied first, whatever the order given: OPEN offers WEP,
    // WEP covers the pre-shared key field, and the WEP key went in after.
    EXPECT_EQ(s.values.authMode, "OPEN");
    EXPECT_EQ(s.values.encryType, "WEP");
    EXPECT_EQ(s.values.wepKey, "A1B2C3D4E5");
    // Choosing WEP switches the coverage over: the pre-shared key field is now covered, and the
    // WEP key field is open.
    EXPECT_TRUE(s.wpaPskCovered);
    EXPECT_EQ(s.values.ssid, "backroom");
    EXPECT_EQ(s.values.ipAddress, 0xC6336400u + 30);
    // "A" is the spelling for enabled, as the refusal message for AutoDisconnect below states.
    EXPECT_TRUE(s.values.autoDisconnect);
    EXPECT_EQ(s.values.wirelessMode, 2);
    EXPECT_EQ(s.values.deviceName, "Back");
}

// The record already says Infra, so this checks that the mode is Infra after DHCP. It also checks
// that the address fields are disabled, which is what makes the Gateway case below fail.
TEST(MgrctlWifiSet, DhcpForcesInfraAndLocksTheAddresses) {
    WifiFormState s = windowFor("1.4.0");
    std::string error;
    ASSERT_TRUE(applyWifiSets(s, {"IPMode=DHCP"}, error)) << error;
    EXPECT_EQ(s.values.wifiMode, "Infra");
    EXPECT_FALSE(s.addressesEnabled);
}

// Each case is a list of sets that must be refused as a whole, with exactly this message.
TEST(MgrctlWifiSet, RefusesWhatTheWindowWouldNotTake) {
    struct Case {
        std::vector<std::string> sets;
        std::string message;
        // Cases that leave the version out run against a 1.4.0 module.
        std::string version = "1.4.0";
    };
    // Refusals cover bad syntax, read-only fields, unknown names, duplicates, values outside a
    // list, fields locked by DHCP or covered by the encryption, length limits, and fields the
    // module's record lacks. In the DHCP cases the IPMode set is taken first and then locks the
    // field that follows it.
    const Case cases[] = {
        {{"SSID"}, "--set takes FIELD=VALUE: SSID"},
        {{"MacAddress=00:11:22:33:44:55"}, "MacAddress cannot be set: it comes from the module"},
        {{"ModuleVersion=9.9"}, "ModuleVersion cannot be set: it comes from the module"},
        {{"Colour=red"},
         "unknown field Colour (settable: IPMode, WifiMode, AuthMode, EncryType, "
         "WirelessMode, DeviceName, IPAddress, SubnetMask, Gateway, SSID, "
         "AutoDisconnect, Key, WPAPSK)"},
        {{"SSID=a", "SSID=b"}, "--set SSID given twice"},
        {{"IPMode=AUTO"}, "IPMode takes STATIC, DHCP"},
        {{"IPMode=DHCP", "WifiMode=Adhoc"}, "WifiMode cannot be changed while IPMode is DHCP"},
        {{"IPMode=DHCP", "Gateway=198.51.100.1"}, "Gateway cannot be changed while IPMode is DHCP"},
        {{"WifiMode=Adhoc", "AuthMode=WPA2PSK"},
         "AuthMode=WPA2PSK is not offered with WifiMode Adhoc (OPEN, SHARED, WEPAUTO, WPANONE)"},
        {{"AuthMode=SHARED", "EncryType=NONE"},
         "EncryType=NONE is not offered with AuthMode SHARED (WEP)"},
        {{"Key=A1B2C3D4E5"},
         "Key cannot be set with EncryType AES: the window covers that key field"},
        {{"EncryType=TKIP", "Key=A1B2C3D4E5"},
         "Key cannot be set with EncryType TKIP: the window covers that key field"},
        {{"AuthMode=OPEN", "EncryType=WEP", "Key=" + std::string(27, 'k')},
         "Key takes at most 26 characters"},
        {{"WPAPSK=" + std::string(65, 'p')}, "WPAPSK takes at most 64 characters"},
        {{"WirelessMode=3"}, "WirelessMode takes 0 (Auto), 1 (802.11g only) or 2 (802.11b only)"},
        {{"AutoDisconnect=yes"}, "AutoDisconnect takes A (enabled) or nothing (disabled)"},
        {{"IPAddress=198.51.100"}, "IPAddress=198.51.100 is not an IPv4 address"},
        // A 1.3 module: no mask, gateway, auto disconnect or wireless mode in
        // its record, and its IP mode list is disabled.
        {{"SubnetMask=255.255.0.0"},
         "SubnetMask cannot be set: this module's record does not "
         "carry it",
         "1.3"},
        {{"AutoDisconnect=A"},
         "AutoDisconnect cannot be set: this module's record does not "
         "carry it",
         "1.3"},
        {{"IPMode=DHCP"},
         "IPMode cannot be changed on this module: the window's list is disabled",
         "1.3"},
        // 1.3.3 is level 14: a mask, but no wireless mode.
        {{"WirelessMode=1"},
         "WirelessMode cannot be set: this module's record does not carry it",
         "1.3.3"},
    };
    // A fresh window is built for every case, so a set taken before a refusal cannot leak into the
    // next case.
    for (const Case& c : cases) {
        WifiFormState s = windowFor(c.version);
        std::string error;
        // Only the return value and the message are checked here; the state left behind after a
        // refusal is not.
        EXPECT_FALSE(applyWifiSets(s, c.sets, error)) << c.sets.front();
        EXPECT_EQ(error, c.message);
    }
}

}  // namespace
