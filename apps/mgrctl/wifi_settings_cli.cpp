/*
 * Applies --set options to the module Wi-Fi window's WifiFormState the way the settings window
 * does: parse once, apply in wifiSettableFields order so list rules settle before texts and keys,
 * then let listsStand catch list values a later rule changed. It differs in its flags: a field the
 * module's record lacks is refused as not carried, WirelessMode takes only an index,
 * AutoDisconnect is a flag, and a key field is refused when covered instead of being checked after
 * it is stored.
 */
#include "wifi_settings_cli.h"

#include <algorithm>
#include <map>
#include <span>

#include "net/ipv4_text.h"
#include "set_options.h"

namespace {

// Fields a module reports but the window shows read-only (or not at all).
constexpr std::string_view kReadOnlyFields[] = {
    "ModelName", "MacAddress", "TcpPort",  "UdpPort", "ModuleVersion",  "SourceIP",
    "UsingPing", "WPA2ENP",    "Password", "Record",  "ProtocolVersion"};

std::string disabledList(const std::string& field) {
    return field + " cannot be changed on this module: the window's list is disabled";
}

std::string notCarried(const std::string& field) {
    return field + " cannot be set: this module's record does not carry it";
}

}  // namespace

const std::vector<std::string>& wifiSettableFields() {
    static const std::vector<std::string> fields{
        "IPMode",         "WifiMode",  "AuthMode",   "EncryType", "WirelessMode",
        "DeviceName",     "IPAddress", "SubnetMask", "Gateway",   "SSID",
        "AutoDisconnect", "Key",       "WPAPSK"};
    return fields;
}

bool applyWifiSets(WifiFormState& s, const std::vector<std::string>& sets, std::string& error) {
    std::map<std::string, std::string> given;
    if (!parseSets(sets, wifiSettableFields(), kReadOnlyFields, "the module", given, error))
        return false;

    for (const std::string& field : wifiSettableFields()) {
        const auto it = given.find(field);
        // Fields not given are skipped, leaving that part of the window state as opened.
        if (it == given.end()) continue;
        const std::string& v = it->second;
        // Stays bound to s.values across the reassignments below, so messages read the updated
        // lists.
        WifiFormValues& values = s.values;
        if (field == "IPMode") {
            // A disabled IPMode list is refused before the value is checked, so even an offered
            // item fails.
            if (!s.ipModeEnabled) return error = disabledList(field), false;
            if (!isOffered(ipModeItems(), v))
                return error = "IPMode takes " + joinItems(ipModeItems()), false;
            s = selectIpMode(std::move(s), v);
        } else if (field == "WifiMode") {
            // Checked before the value, so any WifiMode fails while the list is disabled; the
            // message ties that to IPMode DHCP.
            if (!s.wifiModeEnabled)
                return error = "WifiMode cannot be changed while IPMode is DHCP", false;
            if (!isOffered(wifiModeItems(), v))
                return error = "WifiMode takes " + joinItems(wifiModeItems()), false;
            s = selectWifiMode(std::move(s), v);
        } else if (field == "AuthMode") {
            // authItems reflects any WifiMode selected above.
            if (!isOffered(s.authItems, v))
                return error = "AuthMode=" + v + " is not offered with WifiMode " +
                               values.wifiMode + " (" + joinItems(s.authItems) + ")",
                       false;
            s = selectAuthMode(std::move(s), v);
        } else if (field == "EncryType") {
            // encryItems reflects any AuthMode selected above.
            if (!isOffered(s.encryItems, v))
                return error = "EncryType=" + v + " is not offered with AuthMode " +
                               values.authMode + " (" + joinItems(s.encryItems) + ")",
                       false;
            s = selectEncryType(std::move(s), v);
        } else if (field == "WirelessMode") {
            if (!s.showsWirelessMode) return error = notCarried(field), false;
            // Only one digit from 0 to 2 is accepted; item texts are not taken here.
            if (v.size() != 1 || v[0] < '0' || v[0] > '2')
                return error = "WirelessMode takes 0 (Auto), 1 (802.11g only) or 2 (802.11b only)",
                       false;
            // v[0] - '0' maps '0' to '2' onto the indexes 0 to 2, so "2" selects index 2.
            s = selectWirelessMode(std::move(s), v[0] - '0');
        } else if (field == "DeviceName") {
            // Stored as given, running no window rule; SSID below is handled the same way.
            values.deviceName = v;
        } else if (field == "IPAddress" || field == "SubnetMask" || field == "Gateway") {
            // Mask and gateway also need the record to carry them; all three then need the
            // addresses enabled.
            if (field != "IPAddress" && !s.showsMaskGateway)
                return error = notCarried(field), false;
            if (!s.addressesEnabled)
                return error = field + " cannot be changed while IPMode is DHCP", false;
            const auto a = parseIpv4(v);
            if (!a) return error = field + "=" + v + " is not an IPv4 address", false;
            (field == "IPAddress"    ? values.ipAddress
             : field == "SubnetMask" ? values.subnetMask
                                     : values.gateway) = *a;
        } else if (field == "SSID") {
            values.ssid = v;
        } else if (field == "AutoDisconnect") {
            if (!s.showsAutoDisconnect) return error = notCarried(field), false;
            // Exactly "A" or the empty string: "--set AutoDisconnect=" turns it off, and any other
            // text is refused.
            if (v != "A" && !v.empty())
                return error = "AutoDisconnect takes A (enabled) or nothing (disabled)", false;
            values.autoDisconnect = v == "A";
        } else if (field == "Key" || field == "WPAPSK") {
            const bool wep = field == "Key";
            // A covered key field is refused outright, before its length is checked.
            if (wep ? s.wepKeyCovered : s.wpaPskCovered)
                return error = field + " cannot be set with EncryType " + values.encryType +
                               ": the window covers that key field",
                       false;
            // The limits come from the form's constants, cast to size_t to compare with the
            // string's size.
            const std::size_t max =
                static_cast<std::size_t>(wep ? kWepKeyMaxLength : kWpaPskMaxLength);
            if (v.size() > max)
                return error = field + " takes at most " + std::to_string(max) + " characters",
                       false;
            (wep ? values.wepKey : values.wpaPsk) = v;
        }
    }

    // The final list texts, compared with `given` once all changes have run.
    const std::pair<const char*, const std::string*> lists[] = {{"IPMode", &s.values.ipMode},
                                                                {"WifiMode", &s.values.wifiMode},
                                                                {"AuthMode", &s.values.authMode},
                                                                {"EncryType", &s.values.encryType}};
    // True only when each list value given matches the window's final text.
    return listsStand(given, lists, error);
}
