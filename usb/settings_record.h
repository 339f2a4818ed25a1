#pragma once
// What a save of the settings window writes: the check for empty fields that
// comes first, and the record built from the window's state.

#include <string_view>
#include <vector>

#include "discovery/module_record.h"
#include "usb/settings_form.h"

// The fields the save refuses to send empty.
enum class SaveField { DeviceName, Ssid, EnterpriseUser, WepKey, WpaPsk };
enum class SettingsPage { SystemInformation, NetworkLan, NetworkWifi };

struct EmptyFieldCheck {
    std::vector<SaveField> empty;   // coloured yellow
    std::vector<SaveField> filled;  // the normal window colour
    // The page brought to the front: the one holding the last empty field.
    SettingsPage frontPage = SettingsPage::SystemInformation;
    bool ok() const { return empty.empty(); }
};

// Device Name always; with the Wi-Fi group shown, SSID (blanks trimmed), the
// WPA2-Enterprise user field, WEP Key and WPAPSK Key, each only while
// enabled. A field not checked (disabled, hidden) is in neither list.
EmptyFieldCheck checkEmptyFields(const SettingsFormState& s);

// 256 zero bytes, then every field the window's layout places, each text
// NUL-terminated at its offset and cut at the field's read length, so that an
// overlong text never runs into the next field: Model Name, Device Name, MAC
// Address, the addresses as dotted text (mask and gateway when the layout has
// both), AutoDisconnect 'A' for "Enabled", the firmware version, the ports,
// the IP mode; unless the model name begins with "LanPRT" also the Wi-Fi
// mode, the SSID, the WEP key into Key with "WEP" and otherwise the
// pre-shared key into WPAPSK (the other key's own slot zero-filled in the old
// layouts), authentication and encryption, the WirelessMode index when
// `shared.versionLevel` is above 13, and with authentication WPA2ENP the user
// field; UsingPing 1 for "Enabled".
ModuleRecord recordFromSettingsForm(const SettingsFormState& s, const SettingsShared& shared);
