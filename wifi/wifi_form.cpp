/*
 * Turns a module's settings into the Wi-Fi window's state, changes that state as the user picks
 * list items, turns it back into the settings and record "Save to Module" writes, and checks the
 * values before saving. showSettings builds a WifiFormState without correcting the module's
 * selections. Each select function takes the state by value and returns a new one, running rule2,
 * rule3 and rule4 in that order from the list that changed. settingsFromForm and recordFromForm
 * read only the state, and checkBeforeSave stops at the first failing check. The item vectors hold
 * views into this file's static arrays.
 */
#include "wifi/wifi_form.h"

#include <array>
#include <cstdint>
#include <limits>
#include <optional>

#include "net/decimal_text.h"
#include "net/ipv4_text.h"

namespace {

// Each array is in the window's order, so itemIndex positions refer to these entries, and the
// spans handed out by the item functions point into them for the program's lifetime.
constexpr std::array<std::string_view, 2> kIpModes{kIpModeStatic, kIpModeDhcp};
constexpr std::array<std::string_view, 2> kWifiModes{kWifiModeInfra, kWifiModeAdhoc};
constexpr std::array<std::string_view, 3> kWirelessModes{"Auto", "802.11g only", "802.11b only"};

constexpr std::array<std::string_view, 5> kInfraAuth{kAuthOpen, kAuthShared, kAuthWepAuto,
                                                     kAuthWpaPsk, kAuthWpa2Psk};
constexpr std::array<std::string_view, 4> kAdhocAuth{kAuthOpen, kAuthShared, kAuthWepAuto,
                                                     kAuthWpaNone};
constexpr std::array<std::string_view, 2> kOpenEncry{kEncryNone, kEncryWep};
constexpr std::array<std::string_view, 1> kWepEncry{kEncryWep};
constexpr std::array<std::string_view, 2> kWpaEncry{kEncryTkip, kEncryAes};

// Compared with the module's VersionLevel in showSettings and formLayout; a module at 14 gets
// everything but the wireless mode, one at 15 gets that too.
constexpr int kFeatureLevel = 14;   // mask, gateway, auto disconnect, version, IP mode list
constexpr int kWirelessLevel = 15;  // wireless mode

// OPEN is in neither group, and neither is an empty or unknown text; rule4 and encryItemsFor pick
// by these groups.
bool isWepAuth(std::string_view a) {
    return a == kAuthShared || a == kAuthWepAuto;
}
bool isWpaAuth(std::string_view a) {
    return a == kAuthWpaPsk || a == kAuthWpa2Psk || a == kAuthWpaNone;
}

// Only ASCII a-z change, so "0a:bc" becomes "0A:BC" and any other byte stays as it is.
std::string upper(std::string t) {
    for (char& c : t)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return t;
}

// Past the end it gives '\0', so short or empty texts fall to a switch's default case instead of
// reading out of range.
char at(std::string_view t, std::size_t i) {
    return i < t.size() ? t[i] : '\0';
}

// Only the first letter counts, so "Adhoc" and "AD-HOC" are both Adhoc; the empty view returned
// otherwise means nothing is selected.
std::string_view wifiModeFromText(std::string_view t) {
    switch (at(t, 0)) {
        case 'A':
            return kWifiModeAdhoc;
        case 'I':
            return kWifiModeInfra;
        default:
            return {};
    }
}

std::string_view encryFromText(std::string_view t) {
    switch (at(t, 0)) {
        case 'N':
            return kEncryNone;
        case 'W':
            return kEncryWep;
        case 'T':
            return kEncryTkip;
        case 'A':
            return kEncryAes;
        default:
            return {};
    }
}

// The module's texts are told apart by their fourth letter, and OPEN from
// WPANONE (both ...N...) by the third.
std::string_view authFromText(std::string_view t) {
    // For example "SHARED"[3] is 'R' and "WPAPSK"[3] is 'P'; a text of three characters or fewer
    // reads '\0' there and selects nothing.
    switch (at(t, 3)) {
        case 'R':
            return kAuthShared;
        case 'A':
            return kAuthWepAuto;
        case 'P':
            return kAuthWpaPsk;
        case '2':
            return kAuthWpa2Psk;
        case 'N':
            if (at(t, 2) == 'A') return kAuthWpaNone;
            if (at(t, 2) == 'E') return kAuthOpen;
            return {};
        default:
            return {};
    }
}

// The vector holds views, not copies, so its entries stay valid only because the spans passed in
// cover static arrays.
std::vector<std::string_view> toVector(std::span<const std::string_view> items) {
    return {items.begin(), items.end()};
}

// Which key field the encryption leaves usable; an empty selection changes nothing.
void coverKeys(WifiFormState& s, bool clear) {
    const std::string& e = s.values.encryType;
    // NONE and WEP leave the WEP key usable; with clear false, as showSettings calls it, the
    // module's keys are kept while the cover still changes.
    if (e == kEncryNone || e == kEncryWep) {
        if (clear) s.values.wpaPsk.clear();
        s.wpaPskCovered = true;
        s.wepKeyCovered = false;
    } else if (e == kEncryTkip || e == kEncryAes) {
        if (clear) s.values.wepKey.clear();
        s.wepKeyCovered = true;
        s.wpaPskCovered = false;
    }
}

// Makes the encryption one the authentication allows, then clears and covers a key. For example
// WPA2PSK with WEP becomes TKIP, the WEP key is emptied and its field covered. An empty or unknown
// authentication leaves the encryption as it is.
WifiFormState rule4(WifiFormState s) {
    const std::string& a = s.values.authMode;
    std::string& e = s.values.encryType;
    if (a == kAuthOpen) {
        if (e == kEncryTkip || e == kEncryAes) e = kEncryNone;
    } else if (isWepAuth(a)) {
        e = kEncryWep;
    } else if (isWpaAuth(a)) {
        if (e == kEncryNone || e == kEncryWep) e = kEncryTkip;
    }
    coverKeys(s, true);
    return s;
}

// The list is reloaded but not used to check the selection; rule4 makes the correction.
WifiFormState rule3(WifiFormState s) {
    s.encryItems = toVector(encryItemsFor(s.values.authMode));
    return rule4(std::move(s));
}

// Switching Infra to Adhoc with WPAPSK selected gives OPEN, and rule4 then turns TKIP into NONE
// and clears the WPA-PSK field. Any mode other than Adhoc, empty included, gets the Infra list and
// the WPANONE move.
WifiFormState rule2(WifiFormState s) {
    s.authItems = toVector(authItemsFor(s.values.wifiMode));
    std::string& a = s.values.authMode;
    if (s.values.wifiMode == kWifiModeAdhoc) {
        if (a == kAuthWpaPsk || a == kAuthWpa2Psk) a = kAuthOpen;
    } else if (a == kAuthWpaNone) {
        a = kAuthOpen;
    }
    return rule3(std::move(s));
}

// VCL's Trim: blanks and control characters at both ends.
std::string trimmed(std::string_view t) {
    // Bytes up to ' ' (space and control characters) are dropped; the unsigned cast keeps bytes
    // above 0x7F. " ab\t" becomes "ab", and an all-blank text becomes "".
    std::size_t b = 0, e = t.size();
    while (b < e && static_cast<unsigned char>(t[b]) <= ' ') ++b;
    while (e > b && static_cast<unsigned char>(t[e - 1]) <= ' ') --e;
    return std::string(t.substr(b, e - b));
}

std::string notDecimal(std::string_view t) {
    return "'" + std::string(t) + "' is not a decimal number";
}

WifiCheckResult refused(std::string_view message, WifiControl control) {
    return {-1, WifiCheckOutcome::Refused, std::string(message), control};
}

bool hasOctet255(std::uint32_t a) {
    for (int shift = 0; shift < 32; shift += 8)
        if (((a >> shift) & 0xFFu) == 0xFFu) return true;
    return false;
}

// Steps 3 and 4: nullopt when the port is fine.
std::optional<WifiCheckResult> checkPort(std::string_view text, std::string_view invalid,
                                         WifiControl control) {
    // A text parseDecimal rejects gives ConversionError naming the text; a number gives Refused
    // only outside 1-65535, so "0" and "65536" are refused.
    const auto v = parseDecimal(text);
    if (!v)
        return WifiCheckResult{-1, WifiCheckOutcome::ConversionError, notDecimal(text), control};
    if (*v < 1 || *v > 65535) return refused(invalid, control);
    return std::nullopt;
}

// Length is tested first, then each character in order, and the first bad one picks the message:
// 'G' or 'g' gives kMacNumber, ':' gives kMacNumberPoint. Bytes below '0' other than '.' meet none
// of the three tests.
std::optional<std::string_view> macFault(std::string_view mac) {
    if (mac.size() != static_cast<std::size_t>(kMacTextLength)) return kMacLength;
    for (std::size_t i = 0; i < mac.size(); ++i) {
        const auto c = static_cast<unsigned char>(mac[i]);
        if (c > '9' && c < 'A') return kMacNumberPoint;
        if ((c > 'F' && c < 'a') || c > 'f') return kMacNumber;
        if (c == '.' && i != 2 && i != 5 && i != 8 && i != 11 && i != 14) return kMacPointPosition;
    }
    return std::nullopt;
}

// ASCII only; checkBeforeSave uses it on each SSID byte, so a space or accented byte refuses the
// SSID.
bool isLetterOrDigit(char ch) {
    const auto c = static_cast<unsigned char>(ch);
    return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

}  // namespace

std::span<const std::string_view> ipModeItems() {
    return kIpModes;
}
std::span<const std::string_view> wifiModeItems() {
    return kWifiModes;
}
std::span<const std::string_view> wirelessModeItems() {
    return kWirelessModes;
}

// Any text other than exactly "Adhoc", empty included, gets the Infra list.
std::span<const std::string_view> authItemsFor(std::string_view wifiMode) {
    if (wifiMode == kWifiModeAdhoc) return kAdhocAuth;
    return kInfraAuth;
}

// An empty or unknown authentication gives an empty span, so the encryption list is empty.
std::span<const std::string_view> encryItemsFor(std::string_view authMode) {
    if (authMode == kAuthOpen) return kOpenEncry;
    if (isWepAuth(authMode)) return kWepEncry;
    if (isWpaAuth(authMode)) return kWpaEncry;
    return {};
}

// Returns the first match; a case difference counts as no match.
int itemIndex(std::span<const std::string_view> items, std::string_view text) {
    for (std::size_t i = 0; i < items.size(); ++i)
        if (items[i] == text) return static_cast<int>(i);
    return -1;
}

// Every program but QX41WMgr gets the full form; the flag matters only for QX41WMgr.
WifiFormProfile wifiFormProfile(Deliverable program, bool ipConfigEnabled) {
    WifiFormProfile p;
    p.program = program;
    p.fullForm = program != Deliverable::QX41WMgr;
    p.ipConfigSwitch = program == Deliverable::QX41WMgr && ipConfigEnabled;
    return p;
}

// The return after the switch covers a value outside the listed enumerators.
std::string_view wifiControlName(WifiControl c) {
    switch (c) {
        case WifiControl::none:
            return {};
        case WifiControl::modelName:
            return "modelNameEdit";
        case WifiControl::deviceName:
            return "deviceNameEdit";
        case WifiControl::ipMode:
            return "ipModeCombo";
        case WifiControl::ipAddress:
            return "ipAddressEdit";
        case WifiControl::subnetMask:
            return "subnetMaskEdit";
        case WifiControl::gateway:
            return "gatewayEdit";
        case WifiControl::tcpPort:
            return "tcpPortEdit";
        case WifiControl::udpPort:
            return "udpPortEdit";
        case WifiControl::wifiMode:
            return "wifiModeCombo";
        case WifiControl::macAddress:
            return "macAddressEdit";
        case WifiControl::ssid:
            return "ssidEdit";
        case WifiControl::wepKey:
            return "wepKeyEdit";
        case WifiControl::wpaPsk:
            return "wpaPskEdit";
        case WifiControl::authMode:
            return "authModeCombo";
        case WifiControl::encryType:
            return "encryModeCombo";
        case WifiControl::autoDisconnect:
            return "autoDisconnectCheck";
        case WifiControl::wirelessMode:
            return "wirelessModeCombo";
        case WifiControl::apList:
            return "apListCombo";
        case WifiControl::moduleVersion:
            return "firmwareVersionEdit";
    }
    return {};
}

// Any text parseIpv4 rejects becomes 0, the blank field that checkBeforeSave refuses.
std::uint32_t formAddress(std::string_view text) {
    return parseIpv4(text).value_or(0);
}

WifiFormState showSettings(const WifiFormProfile& profile, const WifiModuleSettings& settings) {
    const DeviceInfo& in = settings.info;
    WifiFormState s;
    s.profile = profile;
    // The short form uses level 0 so every level gate below fails; a QX41WMgr module reporting 15
    // still shows no mask, gateway or wireless mode.
    s.versionLevel = profile.fullForm ? in.VersionLevel : 0;
    const bool features = profile.fullForm && s.versionLevel >= kFeatureLevel;
    s.showsMaskGateway = features;
    s.showsAutoDisconnect = features;
    s.showsModuleVersion = features;
    s.showsWirelessMode = profile.fullForm && s.versionLevel >= kWirelessLevel;
    s.showsApList = profile.fullForm;
    // The full form follows the level; the short form follows the -p switch whatever the level.
    s.ipModeEnabled = profile.fullForm ? features : profile.ipConfigSwitch;

    WifiFormValues& v = s.values;
    v.modelName = in.ModelName;
    v.deviceName = in.DeviceName;
    v.macAddress = upper(in.MacAddress);
    v.tcpPort = in.TcpPort;
    v.udpPort = in.UdpPort;
    v.ssid = in.SSID;
    v.wepKey = in.Key;
    v.wpaPsk = in.WPAPSK;
    if (profile.fullForm) v.moduleVersion = in.ModuleVersion;
    v.autoDisconnect = profile.fullForm && in.AutoDisconnect == "A";

    // Any first letter but 'D', an empty text included, gives STATIC with the fields enabled.
    const bool dhcp = at(in.IPMode, 0) == 'D';
    v.ipMode = dhcp ? kIpModeDhcp : kIpModeStatic;
    s.addressesEnabled = !dhcp;
    // A module on DHCP opens with the Wi-Fi mode list locked, as it would be
    // after choosing DHCP; its own mode stays selected until the user changes
    // the IP mode.
    s.wifiModeEnabled = !dhcp;
    v.ipAddress = formAddress(in.IPAddress);
    // Unshown mask and gateway stay 0, and settingsFromForm leaves them empty.
    if (s.showsMaskGateway) {
        v.subnetMask = formAddress(in.SubnetMask);
        v.gateway = formAddress(in.Gateway);
    }
    v.wifiMode = wifiModeFromText(in.WifiMode);
    v.encryType = encryFromText(in.EncryType);
    v.authMode = authFromText(in.AuthMode);
    // An index not below the three items falls back to 0, Auto.
    if (s.showsWirelessMode)
        v.wirelessMode = settings.wirelessMode < kWirelessModes.size() ? settings.wirelessMode : 0;

    // The lists as rules 2 and 3 load them, but the module's own selections
    // stand: opening the window changes nothing the module holds.
    s.authItems = toVector(authItemsFor(v.wifiMode));
    s.encryItems = toVector(encryItemsFor(v.authMode));
    // Without clearing, so the module's keys show even in a covered field.
    coverKeys(s, false);
    return s;
}

// The text is stored as given; only exactly "DHCP" disables, and any other text enables. Forcing
// Infra before rule2 makes rule2 move WPANONE to OPEN.
WifiFormState selectIpMode(WifiFormState s, std::string_view ipMode) {
    s.values.ipMode = std::string(ipMode);
    if (ipMode == kIpModeDhcp) {
        // A module that takes its address from a DHCP server joins an
        // infrastructure network: ad-hoc has no server.
        s.addressesEnabled = false;
        s.values.wifiMode = kWifiModeInfra;
        s.wifiModeEnabled = false;
    } else {
        s.addressesEnabled = true;
        s.wifiModeEnabled = true;
    }
    return rule2(std::move(s));
}

WifiFormState selectWifiMode(WifiFormState s, std::string_view wifiMode) {
    s.values.wifiMode = std::string(wifiMode);
    return rule2(std::move(s));
}

WifiFormState selectAuthMode(WifiFormState s, std::string_view authMode) {
    s.values.authMode = std::string(authMode);
    return rule3(std::move(s));
}

WifiFormState selectEncryType(WifiFormState s, std::string_view encryType) {
    s.values.encryType = std::string(encryType);
    return rule4(std::move(s));
}

// The index is stored without a range check; rule3 then reruns and can clear a key if rule4
// changes the encryption.
WifiFormState selectWirelessMode(WifiFormState s, int index) {
    s.values.wirelessMode = index;
    return rule3(std::move(s));
}

std::string ssidFromApEntry(std::string_view entry) {
    const auto cut = entry.find(" ,");
    // "A ,B ,C" gives "A", and an entry starting with " ," gives an empty SSID.
    return std::string(cut == std::string_view::npos ? entry : entry.substr(0, cut));
}

WifiFormState chooseApEntry(WifiFormState s, std::string_view entry) {
    // Only the SSID changes; no rule runs.
    s.values.ssid = ssidFromApEntry(entry);
    return s;
}

const RecordLayout& formLayout(const WifiFormProfile& profile, int versionLevel) {
    // The short form ignores the level; the full form takes table entry 1 at level 14 or more,
    // entry 0 below.
    if (!profile.fullForm) return kQX41RecordLayouts[0];
    return kKT41RecordLayouts[versionLevel >= kFeatureLevel ? 1 : 0];
}

DeviceInfo settingsFromForm(const WifiFormState& s) {
    const WifiFormValues& v = s.values;
    DeviceInfo d;
    d.ModelName = v.modelName;
    d.DeviceName = v.deviceName;
    d.MacAddress = v.macAddress;
    d.IPAddress = ipv4Text(v.ipAddress);
    d.TcpPort = v.tcpPort;
    d.UdpPort = v.udpPort;
    d.IPMode = v.ipMode;
    d.WifiMode = v.wifiMode;
    d.AuthMode = v.authMode;
    d.EncryType = v.encryType;
    d.SSID = trimmed(v.ssid);
    // Only one key is copied, chosen by exactly "WEP"; NONE, TKIP, AES or an empty selection all
    // copy the pre-shared key.
    if (v.encryType == kEncryWep)
        d.Key = trimmed(v.wepKey);
    else
        d.WPAPSK = trimmed(v.wpaPsk);
    if (s.profile.fullForm) {
        d.AutoDisconnect = v.autoDisconnect ? "A" : "";
        d.ModuleVersion = v.moduleVersion;
    }
    if (s.showsMaskGateway) {
        d.SubnetMask = ipv4Text(v.subnetMask);
        d.Gateway = ipv4Text(v.gateway);
    }
    // Auto, index 0, leaves WirelessMode empty; index 2 is stored as the single byte 2, not the
    // digit '2'.
    if (s.showsWirelessMode && v.wirelessMode > 0)
        d.WirelessMode = std::string(1, static_cast<char>(v.wirelessMode));
    d.VersionLevel = s.versionLevel;
    return d;
}

ModuleRecord recordFromForm(const WifiFormState& s) {
    const DeviceInfo d = settingsFromForm(s);
    RecordBytes bytes;
    // The byte is set only on the full form with the box ticked; the wireless byte below is
    // written at level 15+ even when it is 0.
    bytes.autoDisconnect = s.profile.fullForm && s.values.autoDisconnect ? kAutoDisconnectOn : 0;
    if (s.showsWirelessMode) bytes.wirelessMode = static_cast<std::uint8_t>(s.values.wirelessMode);
    return writeModuleRecord(d, formLayout(s.profile, s.versionLevel), bytes);
}

WifiCheckResult checkBeforeSave(const WifiFormValues& v) {
    if (v.modelName.empty()) return refused(kModelNameBlank, WifiControl::modelName);
    // 0 stands for a blank or unreadable address field as well as 0.0.0.0.
    if (v.ipAddress == 0 || hasOctet255(v.ipAddress))
        return refused(kIpAddressInvalid, WifiControl::ipAddress);
    if (auto r = checkPort(v.udpPort, kUdpPortInvalid, WifiControl::udpPort)) return *r;
    if (auto r = checkPort(v.tcpPort, kTcpPortInvalid, WifiControl::tcpPort)) return *r;
    // Lengths are in bytes, so 17 bytes of multibyte text are refused even if fewer characters
    // show.
    if (v.deviceName.empty() ||
        v.deviceName.size() > static_cast<std::size_t>(kDeviceNameMaxLength))
        return refused(kDeviceNameInvalid, WifiControl::deviceName);
    if (auto fault = macFault(v.macAddress)) return refused(*fault, WifiControl::macAddress);
    if (v.ssid.empty()) return refused(kSsidBlank, WifiControl::ssid);
    if (v.ssid.size() > static_cast<std::size_t>(kSsidMaxLength))
        return refused(kSsidTooLong, WifiControl::ssid);
    // The raw SSID is checked, so a leading blank that settingsFromForm would trim still refuses
    // the save.
    for (char c : v.ssid)
        if (!isLetterOrDigit(c)) return refused(kSsidInvalid, WifiControl::ssid);
    if (v.wepKey.size() > static_cast<std::size_t>(kCheckKeyMaxLength))
        return refused(kKeyTooLong, WifiControl::wepKey);
    if (v.wpaPsk.size() > static_cast<std::size_t>(kCheckWpaPskMaxLength))
        return refused(kWpaPskTooLong, WifiControl::wpaPsk);
    // The default result: code 0, Valid, no message, no control.
    return {};
}
