// The Wi-Fi window's rules: what it shows on opening, the list links, the
// record "Save to Module" sends.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "net/ipv4_text.h"
#include "wifi/wifi_form.h"

namespace {

using Items = std::vector<std::string_view>;

// Builds a fixed module record so that each test varies only the version and the three mode
// strings. Key and WPAPSK share one value, so a read-back shows which of the two a record kept.
// VersionLevel comes from the version text: in these tests "1.4.0" gives 15, "1.3.3" gives 14 and
// "1.3" gives 13.
WifiModuleSettings module(std::string version, std::string wifi = "Infra",
                          std::string auth = "WPA2PSK", std::string encry = "AES") {
    WifiModuleSettings s;
    DeviceInfo& d = s.info;
    d.ModelName = "KT_WIFI_PRINTER";
    d.DeviceName = "Front";
    d.MacAddress = "00:90:e8:12:34:56";
    d.IPAddress = "192.168.1.23";
    d.TcpPort = "9100";
    d.UdpPort = "9101";
    d.IPMode = "STATIC";
    d.WifiMode = wifi;
    d.AuthMode = auth;
    d.EncryType = encry;
    d.SSID = "Office";
    d.Key = "sharedslot";
    d.WPAPSK = "sharedslot";
    d.SubnetMask = "255.255.255.0";
    d.Gateway = "192.168.1.1";
    d.AutoDisconnect = "A";
    d.ModuleVersion = version;
    d.VersionLevel = versionLevel(version, Deliverable::KT41WMgr);
    // The module reports wireless mode 2. Only a level-15 form loads it; level 13 opens with 0.
    s.wirelessMode = 2;
    return s;
}

// One KT41WMgr profile is built once and shared by every test except the QX41 one.
const WifiFormProfile kKT41 = wifiFormProfile(Deliverable::KT41WMgr);

// At level 15 every optional field is shown and enabled, and the stored text is converted into the
// form's values.
TEST(WifiForm, OpeningALevel15Module) {
    const WifiFormState s = showSettings(kKT41, module("1.4.0"));
    EXPECT_EQ(s.versionLevel, 15);
    EXPECT_TRUE(s.ipModeEnabled);
    EXPECT_TRUE(s.addressesEnabled);
    EXPECT_TRUE(s.wifiModeEnabled);
    EXPECT_TRUE(s.showsMaskGateway);
    EXPECT_TRUE(s.showsAutoDisconnect);
    EXPECT_TRUE(s.showsModuleVersion);
    EXPECT_TRUE(s.showsWirelessMode);
    EXPECT_TRUE(s.showsApList);
    // The MAC text comes back with its hex letters in upper case.
    EXPECT_EQ(s.values.macAddress, "00:90:E8:12:34:56");
    EXPECT_EQ(s.values.ipMode, "STATIC");
    EXPECT_EQ(s.values.ipAddress, 0xC0A80117u);
    EXPECT_EQ(s.values.subnetMask, 0xFFFFFF00u);
    EXPECT_EQ(s.values.gateway, 0xC0A80101u);
    EXPECT_EQ(s.values.wifiMode, "Infra");
    EXPECT_EQ(s.values.authMode, "WPA2PSK");
    EXPECT_EQ(s.values.encryType, "AES");
    EXPECT_TRUE(s.values.autoDisconnect);
    EXPECT_EQ(s.values.wirelessMode, 2);
    EXPECT_EQ(s.values.moduleVersion, "1.4.0");
    // Infra offers five auth modes. With WPA2PSK selected, only TKIP and AES are offered as
    // encryption.
    EXPECT_EQ(s.authItems, (Items{"OPEN", "SHARED", "WEPAUTO", "WPAPSK", "WPA2PSK"}));
    EXPECT_EQ(s.encryItems, (Items{"TKIP", "AES"}));
    // Covered, not cleared, on opening.
    EXPECT_TRUE(s.wepKeyCovered);
    // With a WPA mode selected the PSK field is usable, while the WEP key stays hidden but keeps
    // its text.
    EXPECT_FALSE(s.wpaPskCovered);
    EXPECT_EQ(s.values.wepKey, "sharedslot");
}

// Fields the version does not support are hidden, and their values are not loaded. The mask reads
// 0 even though the module sent 255.255.255.0.
TEST(WifiForm, ALevel13ModuleShowsNoMaskGatewayVersionOrWirelessMode) {
    const WifiFormState s = showSettings(kKT41, module("1.3"));
    EXPECT_EQ(s.versionLevel, 13);
    EXPECT_FALSE(s.ipModeEnabled);
    EXPECT_FALSE(s.showsMaskGateway);
    EXPECT_FALSE(s.showsAutoDisconnect);
    EXPECT_FALSE(s.showsModuleVersion);
    EXPECT_FALSE(s.showsWirelessMode);
    EXPECT_EQ(s.values.subnetMask, 0u);
    EXPECT_EQ(s.values.wirelessMode, 0);
    // Level 14 has the mask but not the wireless mode.
    const WifiFormState l14 = showSettings(kKT41, module("1.3.3"));
    EXPECT_TRUE(l14.showsMaskGateway);
    EXPECT_TRUE(l14.ipModeEnabled);
    EXPECT_FALSE(l14.showsWirelessMode);
}

// One row per opening case: the raw strings the module reports, then the selections the form is
// expected to make from them.
struct SelectionCase {
    const char* ipMode;
    const char* wifi;
    const char* auth;
    const char* encry;
    const char* wantIpMode;
    const char* wantWifi;
    const char* wantAuth;
    const char* wantEncry;
};

// The table matches IP mode and Wi-Fi mode by their leading letters ("Dyn" gives DHCP, "I" gives
// Infra). Any other IP mode falls back to STATIC. An unmatched Wi-Fi mode leaves Wi-Fi, auth and
// encryption all empty, even when the auth text is "OP".
TEST(WifiForm, OpeningSelectsByLetters) {
    const std::vector<SelectionCase> cases{
        {"DHCP", "Adhoc", "WPANONE", "TKIP", "DHCP", "Adhoc", "WPANONE", "TKIP"},
        {"Dyn", "Ad", "OPEN", "NONE", "DHCP", "Adhoc", "OPEN", "NONE"},
        {"STATIC", "Infra", "SHARED", "WEP", "STATIC", "Infra", "SHARED", "WEP"},
        {"", "I", "WEPAUTO", "W", "STATIC", "Infra", "WEPAUTO", "WEP"},
        {"x", "Infra", "WPAPSK", "AES", "STATIC", "Infra", "WPAPSK", "AES"},
        {"x", "x", "xxNN", "x", "STATIC", "", "", ""},
        {"x", "", "OP", "", "STATIC", "", "", ""},
    };
    for (const SelectionCase& c : cases) {
        // The helper always sets STATIC, so IPMode is overwritten after the module is built.
        WifiModuleSettings m = module("1.4.0", c.wifi, c.auth, c.encry);
        m.info.IPMode = c.ipMode;
        const WifiFormState s = showSettings(kKT41, m);
        EXPECT_EQ(s.values.ipMode, c.wantIpMode) << c.ipMode;
        EXPECT_EQ(s.values.wifiMode, c.wantWifi) << c.wifi;
        EXPECT_EQ(s.values.authMode, c.wantAuth) << c.auth;
        EXPECT_EQ(s.values.encryType, c.wantEncry) << c.encry;
        // The address fields and the Wi-Fi mode list are enabled only when the resolved IP mode is
        // STATIC.
        EXPECT_EQ(s.addressesEnabled, std::string(c.wantIpMode) == "STATIC");
        EXPECT_EQ(s.wifiModeEnabled, std::string(c.wantIpMode) == "STATIC");
    }
}

// Switching to Adhoc swaps WPA2PSK for WPANONE in the list and falls back to OPEN with NONE. It
// also empties the PSK that the user typed.
TEST(WifiForm, AdhocWhileWpa2PskSelectsOpenOffersNoneAndWepAndClearsThePsk) {
    WifiFormState s = showSettings(kKT41, module("1.4.0", "Infra", "WPA2PSK", "AES"));
    s.values.wpaPsk = "secret-psk";
    s = selectWifiMode(s, "Adhoc");
    EXPECT_EQ(s.authItems, (Items{"OPEN", "SHARED", "WEPAUTO", "WPANONE"}));
    EXPECT_EQ(s.values.authMode, "OPEN");
    EXPECT_EQ(s.encryItems, (Items{"NONE", "WEP"}));
    EXPECT_EQ(s.values.encryType, "NONE");
    EXPECT_EQ(s.values.wpaPsk, "");
    EXPECT_TRUE(s.wpaPskCovered);
    EXPECT_FALSE(s.wepKeyCovered);
}

// WPANONE has no place in the Infra list, so auth drops to OPEN. TKIP is not valid under OPEN, so
// encryption becomes NONE.
TEST(WifiForm, InfraMovesWpaNoneToOpen) {
    WifiFormState s = showSettings(kKT41, module("1.4.0", "Adhoc", "WPANONE", "TKIP"));
    s = selectWifiMode(s, "Infra");
    EXPECT_EQ(s.values.authMode, "OPEN");
    EXPECT_EQ(s.values.encryType, "NONE");
}

// SHARED narrows encryption to WEP alone and uncovers the WEP key. Moving on to WEPAUTO keeps WEP
// selected.
TEST(WifiForm, SharedForcesWep) {
    WifiFormState s = showSettings(kKT41, module("1.4.0", "Infra", "OPEN", "NONE"));
    s = selectAuthMode(s, "SHARED");
    EXPECT_EQ(s.encryItems, (Items{"WEP"}));
    EXPECT_EQ(s.values.encryType, "WEP");
    EXPECT_FALSE(s.wepKeyCovered);
    EXPECT_TRUE(s.wpaPskCovered);
    s = selectAuthMode(s, "WEPAUTO");
    EXPECT_EQ(s.values.encryType, "WEP");
}

// Leaving WEP for WPAPSK selects TKIP first and erases the typed WEP key.
TEST(WifiForm, WpaPskAfterWepForcesTkipAndClearsTheWepKey) {
    WifiFormState s = showSettings(kKT41, module("1.4.0", "Infra", "SHARED", "WEP"));
    s.values.wepKey = "0123456789";
    s = selectAuthMode(s, "WPAPSK");
    EXPECT_EQ(s.encryItems, (Items{"TKIP", "AES"}));
    EXPECT_EQ(s.values.encryType, "TKIP");
    EXPECT_EQ(s.values.wepKey, "");
    EXPECT_TRUE(s.wepKeyCovered);
    EXPECT_FALSE(s.wpaPskCovered);
}

// Under OPEN, TKIP is turned into NONE, yet WEP can still be chosen afterwards.
TEST(WifiForm, OpenTurnsTkipIntoNone) {
    WifiFormState s = showSettings(kKT41, module("1.4.0", "Infra", "WPAPSK", "TKIP"));
    s = selectAuthMode(s, "OPEN");
    EXPECT_EQ(s.values.encryType, "NONE");
    s = selectEncryType(s, "WEP");
    EXPECT_EQ(s.values.encryType, "WEP");
}

// DHCP forces Infra and locks the Wi-Fi mode list. Selecting STATIC again unlocks the list but
// keeps Infra rather than going back to Adhoc.
TEST(WifiForm, DhcpForcesInfraAndLocksTheModeListUntilStatic) {
    WifiFormState s = showSettings(kKT41, module("1.4.0", "Adhoc", "WPANONE", "AES"));
    s = selectIpMode(s, "DHCP");
    EXPECT_EQ(s.values.wifiMode, "Infra");
    EXPECT_FALSE(s.wifiModeEnabled);
    EXPECT_FALSE(s.addressesEnabled);
    // Rule 2 and on ran for Infra.
    EXPECT_EQ(s.authItems, (Items{"OPEN", "SHARED", "WEPAUTO", "WPAPSK", "WPA2PSK"}));
    EXPECT_EQ(s.values.authMode, "OPEN");
    EXPECT_EQ(s.values.encryType, "NONE");
    s = selectIpMode(s, "STATIC");
    EXPECT_TRUE(s.wifiModeEnabled);
    EXPECT_TRUE(s.addressesEnabled);
    EXPECT_EQ(s.values.wifiMode, "Infra");
}

// The encryption list is emptied first, so its return proves that a wireless-mode change rebuilds
// it.
TEST(WifiForm, WirelessModeChangeRunsRule3) {
    WifiFormState s = showSettings(kKT41, module("1.4.0", "Infra", "WPAPSK", "TKIP"));
    s.encryItems.clear();
    s = selectWirelessMode(s, 1);
    EXPECT_EQ(s.values.wirelessMode, 1);
    EXPECT_EQ(s.encryItems, (Items{"TKIP", "AES"}));
}

// The SSID is the text before the first " , " separator. Spaces inside the name, as in "My Net",
// are kept.
TEST(WifiForm, ApListEntryGivesTheSsid) {
    EXPECT_EQ(ssidFromApEntry("Office , 80"), "Office");
    EXPECT_EQ(ssidFromApEntry("Office"), "Office");
    EXPECT_EQ(ssidFromApEntry("My Net , 40 , x"), "My Net");
    WifiFormState s = showSettings(kKT41, module("1.4.0"));
    s = chooseApEntry(s, "Lab , 80");
    EXPECT_EQ(s.values.ssid, "Lab");
}

// Saving trims the SSID and the PSK. A level-15 form is read back with the second KT41 layout.
TEST(WifiForm, RecordForSaveInTheNewLayout) {
    WifiFormState s = showSettings(kKT41, module("1.4.0", "Infra", "WPAPSK", "TKIP"));
    s.values.ssid = "  Lab  ";
    s.values.wpaPsk = " psk-text ";
    s.values.wepKey = "stale";
    s.values.wirelessMode = 1;
    s.values.autoDisconnect = false;
    const ModuleRecord r = recordFromForm(s);
    const DeviceInfo back = readModuleRecord(r, kKT41RecordLayouts[1]);
    EXPECT_EQ(back.SSID, "Lab");
    EXPECT_EQ(back.WPAPSK, "psk-text");
    // Addresses go back to dotted text, and the MAC is saved in its upper-case form.
    EXPECT_EQ(back.MacAddress, "00:90:E8:12:34:56");
    EXPECT_EQ(back.IPAddress, "192.168.1.23");
    EXPECT_EQ(back.SubnetMask, "255.255.255.0");
    EXPECT_EQ(back.Gateway, "192.168.1.1");
    EXPECT_EQ(back.ModuleVersion, "1.4.0");
    // The test expects the wireless-mode choice 1 at byte 238. With auto-disconnect off, byte 250
    // is 0.
    EXPECT_EQ(r[238], 1);
    EXPECT_EQ(r[250], 0);

    // After switching to SHARED the saved Key is the trimmed WEP text, and auto-disconnect on puts
    // 'A' at byte 250.
    s = selectAuthMode(s, "SHARED");
    s.values.wepKey = " wep ";
    s.values.autoDisconnect = true;
    const ModuleRecord w = recordFromForm(s);
    EXPECT_EQ(readModuleRecord(w, kKT41RecordLayouts[1]).Key, "wep");
    EXPECT_EQ(w[250], 'A');
}

// At level 13 the mask and wireless mode set on the form are not written, because the first layout
// has no place for them.
TEST(WifiForm, RecordForSaveInTheOldLayoutHasNoMaskOrWireless) {
    WifiFormState s = showSettings(kKT41, module("1.3", "Infra", "WPAPSK", "TKIP"));
    s.values.subnetMask = 0xFFFFFF00u;
    s.values.wirelessMode = 2;
    const ModuleRecord r = recordFromForm(s);
    // Comparing addresses checks that formLayout hands back the table entry itself.
    EXPECT_EQ(&formLayout(s.profile, s.versionLevel), &kKT41RecordLayouts[0]);
    const DeviceInfo back = readModuleRecord(r, kKT41RecordLayouts[0]);
    // TKIP needs the PSK, so the shared value survives in WPAPSK while Key reads back empty.
    EXPECT_EQ(back.WPAPSK, "sharedslot");
    EXPECT_EQ(back.Key, "");  // only the key the encryption needs
    EXPECT_EQ(back.AutoDisconnect, "A");
    // Nothing at the new layout's mask or wireless places.
    EXPECT_EQ(r[206], 0);
    EXPECT_EQ(r[238], 0);
}

// The QX41 form has version level 0, so every optional field is hidden and auto-disconnect starts
// off.
TEST(WifiForm, QX41FormIsTheSameRulesOnFewerFields) {
    WifiModuleSettings m = module("1.4.0");
    m.info.VersionLevel = 0;  // QX41WMgr reads no version
    const WifiFormState s = showSettings(wifiFormProfile(Deliverable::QX41WMgr, false), m);
    EXPECT_FALSE(s.ipModeEnabled);
    EXPECT_FALSE(s.showsMaskGateway);
    EXPECT_FALSE(s.showsAutoDisconnect);
    EXPECT_FALSE(s.showsWirelessMode);
    EXPECT_FALSE(s.showsApList);
    EXPECT_FALSE(s.showsModuleVersion);
    EXPECT_FALSE(s.values.autoDisconnect);
    EXPECT_EQ(s.values.moduleVersion, "");
    // The profile's second argument alone decides whether the IP mode can be edited.
    EXPECT_TRUE(showSettings(wifiFormProfile(Deliverable::QX41WMgr, true), m).ipModeEnabled);
    // The same rules apply.
    const WifiFormState a = selectWifiMode(s, "Adhoc");
    EXPECT_EQ(a.values.authMode, "OPEN");
    // Its record is the full-width old one.
    WifiFormState t = s;
    // A 34-character SSID survives the round trip through the old QX41 layout.
    t.values.ssid = std::string(34, 's');
    const ModuleRecord r = recordFromForm(t);
    EXPECT_EQ(readModuleRecord(r, kQX41RecordLayouts[0]).SSID, std::string(34, 's'));
    EXPECT_EQ(r[250], 0);
}

// Each control maps to the name of its widget, and none maps to an empty name.
TEST(WifiForm, ControlNames) {
    EXPECT_EQ(wifiControlName(WifiControl::ssid), "ssidEdit");
    EXPECT_EQ(wifiControlName(WifiControl::encryType), "encryModeCombo");
    EXPECT_EQ(wifiControlName(WifiControl::none), "");
}

}  // namespace
