/*
 * Turns the settings window's state into what a save needs. checkEmptyFields sorts the fields a
 * save must not send empty into an empty list and a filled list, and picks the page to show.
 * recordFromSettingsForm copies the form values into a DeviceInfo and a few extra bytes, then
 * hands both, with the layout chosen for the program, to writeModuleRecord. The check reads which
 * controls are shown and enabled; the builder reads the model name, the encryption and the shared
 * version level to decide which fields go in.
 */
#include "usb/settings_record.h"

#include "discovery/device_info.h"
#include "net/ipv4_text.h"
#include "wifi/wifi_record.h"

namespace {

// True for an empty view or one of spaces only, so an SSID of "   " counts as empty while tabs do
// not; Device Name uses plain empty() instead.
bool blank(std::string_view text) {
    return text.find_first_not_of(' ') == std::string_view::npos;
}

constexpr int kWirelessModeFromLevel = 14;

}  // namespace

EmptyFieldCheck checkEmptyFields(const SettingsFormState& s) {
    EmptyFieldCheck check;
    auto field = [&check](SaveField f, bool isBlank, SettingsPage page) {
        if (!isBlank) {
            check.filled.push_back(f);
            return;
        }
        check.empty.push_back(f);
        // Each empty field overwrites the page, so the last empty one wins: with Device Name and
        // SSID both empty, NetworkWifi comes to the front.
        check.frontPage = page;
    };
    const SettingsFormValues& v = s.values;
    field(SaveField::DeviceName, v.deviceName.empty(), SettingsPage::SystemInformation);
    // Without the Wi-Fi group only Device Name is checked, and the Wi-Fi fields land in neither
    // list.
    if (!s.wifiGroupShown) return check;
    field(SaveField::Ssid, blank(v.ssid), SettingsPage::NetworkWifi);
    if (s.enterpriseShown && s.enterpriseUserEnabled)
        field(SaveField::EnterpriseUser, v.enterpriseUser.empty(), SettingsPage::NetworkWifi);
    if (s.wepKeyEnabled && !s.wepKeyCovered)
        field(SaveField::WepKey, v.wepKey.empty(), SettingsPage::NetworkWifi);
    if (s.wpaPskEnabled && !s.wpaPskCovered)
        field(SaveField::WpaPsk, v.wpaPsk.empty(), SettingsPage::NetworkWifi);
    return check;
}

ModuleRecord recordFromSettingsForm(const SettingsFormState& s, const SettingsShared& shared) {
    const SettingsFormValues& v = s.values;
    const RecordLayout& layout = layoutFor(s.profile.program, s.layout);
    DeviceInfo d;
    RecordBytes bytes;
    d.ModelName = v.modelName;
    d.DeviceName = v.deviceName;
    d.MacAddress = v.macAddress;
    d.IPAddress = ipv4Text(v.ipAddress);
    // With either field missing from the layout, neither mask nor gateway is set.
    if (layout[RecordField::SubnetMask].present() && layout[RecordField::Gateway].present()) {
        d.SubnetMask = ipv4Text(v.subnetMask);
        d.Gateway = ipv4Text(v.gateway);
    }
    bytes.autoDisconnect = v.autoDisconnect == kEnabled ? kAutoDisconnectOn : 0;
    d.ModuleVersion = v.moduleVersion;
    d.TcpPort = v.tcpPort;
    d.UdpPort = v.udpPort;
    d.IPMode = v.ipMode;
    if (!v.modelName.starts_with(kDefaultTypeLanPrinter)) {
        d.WifiMode = v.wifiMode;
        d.SSID = v.ssid;
        // Only the key the encryption uses is written; the other one's slot
        // stays zero.
        if (v.encryType == kEncryWep)
            d.Key = v.wepKey;
        else
            d.WPAPSK = v.wpaPsk;
        d.AuthMode = v.authMode;
        d.EncryType = v.encryType;
        // A negative index, or a level below 14, leaves bytes.wirelessMode at its initial value.
        if (shared.versionLevel >= kWirelessModeFromLevel && v.wirelessMode >= 0)
            bytes.wirelessMode = static_cast<std::uint8_t>(v.wirelessMode);
        if (v.authMode == kAuthWpa2Enp) d.WPA2ENP = v.enterpriseUser;
    }
    bytes.usingPing = v.usingPing == kEnabled ? 1 : 0;
    return writeModuleRecord(d, layout, bytes);
}
