/*
 * Turns --set options into the settings window's own actions on SettingsFormState. The options are
 * parsed once into a map, then applied in the fixed order of settingsSettableFields, not the order
 * given, so each list's select function runs its rules before dependent lists are checked against
 * the items those rules leave and before texts and keys are put in. Every field is first checked
 * against the flags saying whether the window shows and enables it. A final listsStand pass
 * refuses a list value that a later rule changed.
 */
#include "settings_window_cli.h"

#include <algorithm>
#include <map>
#include <span>

#include "net/ipv4_text.h"
#include "set_options.h"

namespace {

// Fields a printer reports but the window shows read-only.
constexpr std::string_view kReadOnlyFields[] = {"ModelName", "MacAddress",    "TcpPort",
                                                "UdpPort",   "ModuleVersion", "Record"};

// The window's input limits; the SSID list has none, so its record field's.
constexpr std::size_t kDeviceNameMax = 15;
constexpr std::size_t kSsidMax = 32;
// The key and user limits are checked on the typed text before setKeyText runs, so an over-long
// value is refused even where the field would be disabled.
constexpr std::size_t kWepKeyMax = 26;
constexpr std::size_t kWpaPskMax = 64;
constexpr std::size_t kUserMax = 11;

std::string notOffered(const std::string& field) {
    return field + " cannot be changed on this printer: the window does not offer it";
}

std::string tooLong(const std::string& field, std::size_t max) {
    return field + " takes at most " + std::to_string(max) + " characters";
}

}  // namespace

const std::vector<std::string>& settingsSettableFields() {
    static const std::vector<std::string> fields{
        "IPMode",    "WifiMode",       "AuthMode",   "EncryType", "WirelessMode",
        "UsingPing", "AutoDisconnect", "DeviceName", "IPAddress", "SubnetMask",
        "Gateway",   "SSID",           "WPA2ENP",    "Key",       "WPAPSK"};
    return fields;
}

bool applySettingsSets(SettingsFormState& s, const std::vector<std::string>& sets,
                       std::string& error) {
    std::map<std::string, std::string> given;
    if (!parseSets(sets, settingsSettableFields(), kReadOnlyFields, "the printer", given, error))
        return false;

    // The enable and disable choices shared by UsingPing and AutoDisconnect; the array converts to
    // the span that isOffered and joinItems take.
    const std::array<std::string_view, 2> onOff{kEnabled, kDisabled};
    // Walks the settable list rather than `given`, so "--set SSID=x --set IPMode=DHCP" still
    // applies IPMode first.
    for (const std::string& field : settingsSettableFields()) {
        const auto it = given.find(field);
        if (it == given.end()) continue;
        const std::string& v = it->second;
        // A reference to a member of `s`: it stays bound across the `s = select...(std::move(s),
        // v)` reassignments, so messages built after them read the updated values.
        SettingsFormValues& values = s.values;
        const bool wifiField = field == "WifiMode" || field == "AuthMode" || field == "EncryType" ||
                               field == "WirelessMode" || field == "SSID" || field == "WPA2ENP" ||
                               field == "Key" || field == "WPAPSK";
        // All eight Wi-Fi fields are refused while the Wi-Fi group is hidden, before any field's
        // own check.
        if (wifiField && !s.wifiGroupShown) return error = notOffered(field), false;
        if (field == "IPMode") {
            if (!s.ipModeEnabled) return error = notOffered(field), false;
            if (!isOffered(ipModeItems(), v))
                return error = "IPMode takes " + joinItems(ipModeItems()), false;
            // Selecting through the window's function lets its rules update the dependent state
            // that later fields are checked against.
            s = selectIpMode(std::move(s), v);
        } else if (field == "WifiMode") {
            if (!s.wifiModeEnabled)
                return error = "WifiMode cannot be changed while IPMode is DHCP", false;
            if (!isOffered(wifiModeItems(), v))
                return error = "WifiMode takes " + joinItems(wifiModeItems()), false;
            s = selectWifiMode(std::move(s), v);
        } else if (field == "AuthMode") {
            // authItems is read after any WifiMode selection above, so the offered items follow
            // the new mode.
            if (!isOffered(s.authItems, v))
                return error = "AuthMode=" + v + " is not offered with WifiMode " +
                               values.wifiMode + " (" + joinItems(s.authItems) + ")",
                       false;
            s = selectAuthMode(std::move(s), v);
        } else if (field == "EncryType") {
            if (!isOffered(s.encryItems, v))
                return error = "EncryType=" + v + " is not offered with AuthMode " +
                               values.authMode + " (" + joinItems(s.encryItems) + ")",
                       false;
            s = selectEncryType(std::move(s), v);
        } else if (field == "WirelessMode") {
            if (!s.wirelessModeShown || !s.wirelessModeEnabled)
                return error = notOffered(field), false;
            const auto& items = s.profile.wirelessItems;
            int index = -1;
            // A single digit 0 to 2 is taken as an index, and an item's exact text also matches;
            // being checked afterwards, the text wins: "1" gives index 1 unless some item reads
            // "1", in which case that item's index is used.
            if (v.size() == 1 && v[0] >= '0' && v[0] <= '2') index = v[0] - '0';
            for (std::size_t i = 0; i < items.size(); ++i)
                if (items[i] == v) index = static_cast<int>(i);
            if (index < 0)
                return error = "WirelessMode takes 0, 1, 2 or " + joinItems(items), false;
            s = setWirelessMode(std::move(s), index);
        } else if (field == "UsingPing" || field == "AutoDisconnect") {
            const bool ping = field == "UsingPing";
            // UsingPing needs only to be shown; AutoDisconnect must be shown and enabled.
            if (!(ping ? s.usingPingShown : s.autoDisconnectShown && s.autoDisconnectEnabled))
                return error = notOffered(field), false;
            if (!isOffered(onOff, v)) return error = field + " takes " + joinItems(onOff), false;
            s = ping ? selectUsingPing(std::move(s), v) : selectAutoDisconnect(std::move(s), v);
        } else if (field == "DeviceName") {
            if (v.size() > kDeviceNameMax) return error = tooLong(field, kDeviceNameMax), false;
            // DeviceName and SSID are written straight into the values, running no window rule.
            values.deviceName = v;
        } else if (field == "IPAddress" || field == "SubnetMask" || field == "Gateway") {
            // IPAddress needs only the addresses enabled; mask and gateway also need their
            // controls to exist and be enabled.
            if (field != "IPAddress" && !(s.maskGatewayEnabled && s.maskGatewayControlsExist))
                return error = notOffered(field), false;
            if (!s.addressesEnabled)
                return error = field + " cannot be changed while IPMode is DHCP", false;
            // The parsed address is assigned below to whichever of the three members the field
            // names.
            const auto a = parseIpv4(v);
            if (!a) return error = field + "=" + v + " is not an IPv4 address", false;
            (field == "IPAddress"    ? values.ipAddress
             : field == "SubnetMask" ? values.subnetMask
                                     : values.gateway) = *a;
        } else if (field == "SSID") {
            if (v.size() > kSsidMax) return error = tooLong(field, kSsidMax), false;
            values.ssid = v;
        } else {
            // The key fields and the WPA2-Enterprise user: a disabled field
            // takes nothing.
            const SettingsKeyField key = field == "Key"      ? SettingsKeyField::WepKey
                                         : field == "WPAPSK" ? SettingsKeyField::WpaPsk
                                                             : SettingsKeyField::EnterpriseUser;
            const std::size_t max = field == "Key"      ? kWepKeyMax
                                    : field == "WPAPSK" ? kWpaPskMax
                                                        : kUserMax;
            if (v.size() > max) return error = tooLong(field, max), false;
            // A text that setKeyText does not store exactly as given, as when the window disables
            // the field, is caught by the comparison below.
            s = setKeyText(std::move(s), key, v);
            const std::string& now = field == "Key"      ? s.values.wepKey
                                     : field == "WPAPSK" ? s.values.wpaPsk
                                                         : s.values.enterpriseUser;
            if (now != v)
                return error = field + " cannot be set with AuthMode " + values.authMode +
                               " and EncryType " + values.encryType +
                               ": the window disables that field",
                       false;
        }
    }

    // The four lists' final texts, compared with `given` once every change has run; the pairs
    // point at the strings instead of copying them.
    const std::pair<const char*, const std::string*> lists[] = {{"IPMode", &s.values.ipMode},
                                                                {"WifiMode", &s.values.wifiMode},
                                                                {"AuthMode", &s.values.authMode},
                                                                {"EncryType", &s.values.encryType}};
    return listsStand(given, lists, error);
}
