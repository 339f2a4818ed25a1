#pragma once
// The Wi-Fi configuration window's rules without the window: what it shows
// when it opens on a module's settings, how its lists link to each other, the
// record "Save to Module" writes, and checkBeforeSave. KT41WMgr's TcfgForm and
// QX41WMgr's earlier form run the same functions; a WifiFormProfile says which
// fields the form has. The windows map WifiFormState onto their controls after
// every call; mgrctl builds the same state from the module's record, applies
// --set through the same rule functions and checks it before it writes.

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "discovery/module_record.h"
#include "shell/deliverable.h"
#include "wifi/wifi_record.h"

// ---- texts -----------------------------------------------------------------------

inline constexpr std::string_view kIpModeStatic = "STATIC";
inline constexpr std::string_view kIpModeDhcp = "DHCP";
inline constexpr std::string_view kWifiModeInfra = "Infra";
inline constexpr std::string_view kWifiModeAdhoc = "Adhoc";
inline constexpr std::string_view kAuthOpen = "OPEN";
inline constexpr std::string_view kAuthShared = "SHARED";
inline constexpr std::string_view kAuthWepAuto = "WEPAUTO";
inline constexpr std::string_view kAuthWpaPsk = "WPAPSK";
inline constexpr std::string_view kAuthWpa2Psk = "WPA2PSK";
inline constexpr std::string_view kAuthWpaNone = "WPANONE";
inline constexpr std::string_view kEncryNone = "NONE";
inline constexpr std::string_view kEncryWep = "WEP";
inline constexpr std::string_view kEncryTkip = "TKIP";
inline constexpr std::string_view kEncryAes = "AES";

// The fixed lists, in the order the window shows them.
std::span<const std::string_view> ipModeItems();        // STATIC, DHCP
std::span<const std::string_view> wifiModeItems();      // Infra, Adhoc
std::span<const std::string_view> wirelessModeItems();  // Auto, 802.11g only, 802.11b only

// Rule 2: the authentication items for a Wi-Fi mode. "Adhoc": OPEN, SHARED,
// WEPAUTO, WPANONE; "Infra" and any other text: OPEN, SHARED, WEPAUTO, WPAPSK,
// WPA2PSK.
std::span<const std::string_view> authItemsFor(std::string_view wifiMode);
// Rule 3: the encryption items for an authentication text. OPEN: NONE, WEP;
// SHARED, WEPAUTO: WEP; WPAPSK, WPA2PSK, WPANONE: TKIP, AES; anything else: none.
std::span<const std::string_view> encryItemsFor(std::string_view authMode);

// Index of `text` in `items`, -1 when it is not there (a list that cannot show
// an unlisted text selects nothing).
int itemIndex(std::span<const std::string_view> items, std::string_view text);

inline constexpr std::string_view kWelcomeMessage = "Welcome to Corvanti WI-FI POS Printer Manager";
inline constexpr std::string_view kAbortCaption = "Abort";
inline constexpr std::string_view kExitCaption = "Exit";
// The message-list line for a conversion error while the window fills its fields.
inline constexpr std::string_view kFormShowName = "TcfgForm::FormShow";

// ---- the form and its profile ----------------------------------------------------

// Which form: KT41WMgr's full TcfgForm or QX41WMgr's "Basic Settings" form.
struct WifiFormProfile {
    Deliverable program = Deliverable::KT41WMgr;
    // The form has subnet mask, gateway, auto disconnect, wireless mode, AP
    // list and firmware version at all (KT41WMgr; shown by VersionLevel).
    bool fullForm = true;
    // QX41WMgr: the IP mode list is enabled only with -p. KT41WMgr: by
    // VersionLevel (14 or more), this flag unused.
    bool ipConfigSwitch = false;

    bool operator==(const WifiFormProfile&) const = default;
};

// KT41WMgr: full form. QX41WMgr: the earlier form, `ipConfigEnabled` = the -p
// switch. mgr has no such window; it gets the full form.
WifiFormProfile wifiFormProfile(Deliverable program, bool ipConfigEnabled = false);

// The controls a failed check points at, with the object names the windows
// give them (wifiControlName).
enum class WifiControl {
    none,
    modelName,       // "modelNameEdit" (read-only)
    deviceName,      // "deviceNameEdit"
    ipMode,          // "ipModeCombo"
    ipAddress,       // "ipAddressEdit" (IpAddressEdit)
    subnetMask,      // "subnetMaskEdit"
    gateway,         // "gatewayEdit"
    tcpPort,         // "tcpPortEdit" (read-only)
    udpPort,         // "udpPortEdit" (read-only)
    wifiMode,        // "wifiModeCombo"
    macAddress,      // "macAddressEdit" (read-only)
    ssid,            // "ssidEdit"
    wepKey,          // "wepKeyEdit"
    wpaPsk,          // "wpaPskEdit"
    authMode,        // "authModeCombo"
    encryType,       // "encryModeCombo"
    autoDisconnect,  // "autoDisconnectCheck"
    wirelessMode,    // "wirelessModeCombo"
    apList,          // "apListCombo"
    moduleVersion,   // "firmwareVersionEdit" (read-only)
};
std::string_view wifiControlName(WifiControl c);

inline constexpr int kWepKeyMaxLength = 26;  // the WEP key field's limit
inline constexpr int kWpaPskMaxLength = 64;  // the WPA-PSK field's limit

// What the form's controls hold. Texts are the fields' texts or the selected
// list item's text (empty: nothing selected). Addresses are the IP entry
// fields' values, first octet in the high byte, a blank field 0.
struct WifiFormValues {
    std::string modelName;
    std::string deviceName;
    std::string ipMode;  // kIpModeStatic / kIpModeDhcp
    std::uint32_t ipAddress = 0, subnetMask = 0, gateway = 0;
    std::string tcpPort, udpPort;
    std::string wifiMode;  // kWifiModeInfra / kWifiModeAdhoc
    std::string macAddress;
    std::string ssid;
    std::string wepKey;  // "WEP KEY:"
    std::string wpaPsk;  // "WPAPSK KEY:"
    std::string authMode;
    std::string encryType;
    bool autoDisconnect = false;
    int wirelessMode = 0;  // index into wirelessModeItems()
    std::string moduleVersion;

    bool operator==(const WifiFormValues&) const = default;
};

// The whole visible state: values, list contents and which controls are
// shown, enabled or covered.
struct WifiFormState {
    WifiFormValues values;

    std::vector<std::string_view> authItems;   // authModeCombo's items
    std::vector<std::string_view> encryItems;  // encryModeCombo's items

    bool ipModeEnabled = true;     // ipModeCombo
    bool addressesEnabled = true;  // the three IP entry fields (false with DHCP)
    bool wifiModeEnabled = true;   // wifiModeCombo (false after DHCP is chosen)
    // Rule 4: a covered key field sits under a disabled grey box.
    bool wepKeyCovered = false;
    bool wpaPskCovered = false;

    // Fields the form shows for this module (VersionLevel and profile).
    bool showsMaskGateway = false;     // subnet mask + gateway: level 14+
    bool showsAutoDisconnect = false;  // level 14+
    bool showsModuleVersion = false;   // level 14+
    bool showsWirelessMode = false;    // level 15+
    bool showsApList = false;          // KT41WMgr's form

    int versionLevel = 0;
    WifiFormProfile profile;

    bool operator==(const WifiFormState&) const = default;
};

// ---- opening the window ------------------------------------------------------------

// The address field's view of a module's text: parsed by the one dotted rule
// (net/ipv4_text.h); anything else shows as a blank field, 0.
std::uint32_t formAddress(std::string_view text);

// What the window shows when it opens on `settings`:
//  - texts set as they come (MacAddress in upper case);
//  - IPMode beginning with "D": DHCP, the address fields and the Wi-Fi mode
//    list disabled (the module's Wi-Fi mode stays selected), else STATIC and
//    both enabled;
//  - WifiMode by its first letter (A Adhoc, I Infra, else nothing selected);
//    EncryType by its first letter (N, W, T, A); AuthMode by its fourth letter
//    (R SHARED, A WEPAUTO, P WPAPSK, 2 WPA2PSK; N: WPANONE when the third is A,
//    OPEN when it is E); anything else selects nothing;
//  - the box ticked when AutoDisconnect is "A"; the wireless mode item from
//    `settings.wirelessMode` (level 15+, an index above 2 selects Auto);
//  - the lists loaded for the selections (rules 2 and 3) without their
//    corrections: a selection the list does not offer stays selected as text;
//  - the key fields covered as rule 4 says, without clearing them;
//  - IP mode list enabled: KT41WMgr for VersionLevel 14+, QX41WMgr with -p.
// VersionLevel comes from settings.info.VersionLevel.
WifiFormState showSettings(const WifiFormProfile& profile, const WifiModuleSettings& settings);

// ---- rules that link the lists -------------------------------------------------------
// Each takes the state before the user's change and returns the state after it:
// the rule of the list that changed, then the rules after it in the order
// 1 -> 2 -> 3 -> 4.

// Rule 1: "DHCP" disables the address fields, selects Infra and disables the
// Wi-Fi mode list; "STATIC" enables them again. Then rule 2.
WifiFormState selectIpMode(WifiFormState s, std::string_view ipMode);
// Rule 2: the authentication list for the mode; Infra moves WPANONE to OPEN,
// Adhoc moves WPAPSK and WPA2PSK to OPEN. Then rule 3.
WifiFormState selectWifiMode(WifiFormState s, std::string_view wifiMode);
// Rule 3: the encryption list for the authentication text. Then rule 4.
WifiFormState selectAuthMode(WifiFormState s, std::string_view authMode);
// Rule 4: OPEN turns TKIP and AES into NONE; SHARED and WEPAUTO force WEP;
// WPAPSK, WPA2PSK and WPANONE turn NONE and WEP into TKIP. Then NONE or WEP
// clears and covers the WPA-PSK field, TKIP or AES clears and covers the WEP
// key field (the other stays usable); no selection leaves both as they were.
WifiFormState selectEncryType(WifiFormState s, std::string_view encryType);
// A wireless-mode change runs rule 3 (and so 4) for the current authentication.
WifiFormState selectWirelessMode(WifiFormState s, int index);

// The text before the first " ," of an AP list entry ("Office , 80" ->
// "Office"); an entry without it is taken whole. The window puts it into the SSID.
std::string ssidFromApEntry(std::string_view entry);
WifiFormState chooseApEntry(WifiFormState s, std::string_view entry);

// ---- "Save to Module" ------------------------------------------------------------------

// The layout the window writes with: KT41WMgr new for VersionLevel 14+, else
// its old one (AutoDisconnect at 250); QX41WMgr its full-width old layout.
const RecordLayout& formLayout(const WifiFormProfile& profile, int versionLevel);

// The settings the record is written from: the fields' texts, the address
// fields as dotted text, SSID trimmed at both ends (blanks and control
// characters), the WEP key (trimmed) into Key when the encryption text is
// "WEP" and otherwise the pre-shared key (trimmed) into WPAPSK (the other key
// empty), SubnetMask and Gateway only for level 14+, AutoDisconnect "A" or empty.
DeviceInfo settingsFromForm(const WifiFormState& s);

// The record "Save to Module" sends: settingsFromForm() through formLayout(),
// the wireless-mode index as the WirelessMode byte for level 15+.
ModuleRecord recordFromForm(const WifiFormState& s);

// ---- checkBeforeSave -----------------------------------------------------------------------

inline constexpr std::string_view kWifiCheckCaption = "Error";
// The message-list line for a conversion error (a port that is not a number).
inline constexpr std::string_view kWifiCheckBeforeSaveName = "checkBeforeSave";

inline constexpr std::string_view kModelNameBlank = "device name can't be blank";
inline constexpr std::string_view kIpAddressInvalid = "invalid IP address";
inline constexpr std::string_view kUdpPortInvalid = "invalid UDP Port";
inline constexpr std::string_view kTcpPortInvalid = "invalid TCP Port";
inline constexpr std::string_view kDeviceNameInvalid = "invalid Serial Number!";
inline constexpr std::string_view kMacLength = "invalid MAC Address format!can't over 17 bytes";
// Two messages that differ only in the final point, as the program has them.
inline constexpr std::string_view kMacNumberPoint = "invalid MAC Address format!  about number.";
inline constexpr std::string_view kMacNumber = "invalid MAC Address format!  about number";
inline constexpr std::string_view kMacPointPosition =
    "invalid MAC Address format! about point position.";
inline constexpr std::string_view kSsidBlank = "invalid SSID config! can't be blank.";
inline constexpr std::string_view kSsidTooLong = "invalid SSID config! can't over 34 words.";
inline constexpr std::string_view kSsidInvalid = "invalid SSID config!";
inline constexpr std::string_view kKeyTooLong = "invalid KEY config! can't over 28 words.";
inline constexpr std::string_view kWpaPskTooLong = "invalid WPAPSK config! can't over 72 words.";

inline constexpr int kSsidMaxLength = 34;
inline constexpr int kCheckKeyMaxLength = 28;
inline constexpr int kCheckWpaPskMaxLength = 72;
inline constexpr int kDeviceNameMaxLength = 16;
inline constexpr int kMacTextLength = 17;

enum class WifiCheckOutcome {
    Valid,            // all checks passed
    Refused,          // box kWifiCheckCaption with `message`, focus `control`
    ConversionError,  // kWifiCheckBeforeSaveName to the message list, `message` shown as the error
};

struct WifiCheckResult {
    int code = 0;  // 0 valid, -1 otherwise
    WifiCheckOutcome outcome = WifiCheckOutcome::Valid;
    std::string message;
    WifiControl control = WifiControl::none;
    bool operator==(const WifiCheckResult&) const = default;
};

// The ten checks in order, stopping at the first failure:
//  1 model name empty; 2 IP address 0.0.0.0 or an octet 255; 3 UDP port, 4 TCP
//  port outside 1-65535 (not a number: ConversionError); 5 device name empty or
//  over 16; 6 MAC not 17 characters, then per character: ':' to '@' ->
//  kMacNumberPoint, 'G' to '`' or above 'f' -> kMacNumber, '.' away from 2, 5,
//  8, 11, 14 -> kMacPointPosition; 7 SSID empty, over 34, or not only letters
//  and digits (checked as typed, not trimmed); 8 WEP key over 28; 9 pre-shared
//  key over 72.
WifiCheckResult checkBeforeSave(const WifiFormValues& v);
