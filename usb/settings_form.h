#pragma once
// The settings window's rules without the window: what READ SETTING shows for
// a record, how the lists tie the fields together, and what FACTORY DEFAULT
// fills in. mgr's window (network and USB mode), KT41WMgr's USB window and
// QX41WMgr's one-page USB window run the same functions; a SettingsFormProfile
// holds what differs. The windows map SettingsFormState onto their controls
// after every call; the save builds its record from the same state.
//
// Every function takes the state before the event and returns the state after
// it. Nothing here touches a device except readSettingsOverUsb(), which the
// windows run on a worker.

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "discovery/module_record.h"
#include "shell/deliverable.h"
#include "shell/site_settings.h"
#include "usb/usb_printer_channel.h"
#include "usb/usb_results.h"
#include "usb/usb_settings_read.h"
#include "wifi/network_manager.h"
#include "wifi/wifi_form.h"

// ---- texts -----------------------------------------------------------------------

// (sic) "Printter": the window greets with the program's own spelling.
inline constexpr std::string_view kSettingsWelcome = "Welcome to Corvanti Printter Manager";
inline constexpr std::string_view kReadingSettings = "Read setting...";
inline constexpr std::string_view kReadSettingOk = "Read setting OK";
inline constexpr std::string_view kReadSettingFailed = "Read setting FAILED";
// kReadUsbConfigError and kGetUsbConfigError are in usb/usb_results.h.
// QX41WMgr's answer to a printer that sends ";1" instead of a model name.
inline constexpr std::string_view kReadUsbConfigAgain =
    "Read USB config error,Please read again !!";
inline constexpr std::string_view kSettingsErrorCaption = "Error";
inline constexpr std::string_view kSettingsConfirmCaption = "Confirm";

// mgr's USB window: the main window's caption followed by this.
inline constexpr std::string_view kByUsbPrinterClass = "(by USB Printer Class)";
inline constexpr std::string_view kKT41SettingsCaption =
    "Corvanti LAN / WI-FI POS Printer Manager v1.19 (by USB Printer Class)";
inline constexpr std::string_view kQX41SettingsCaption =
    "Corvanti LAN / WI-FI POS Printer Manager v1.13 (by USB Printer Class)";

// The interface button's caption after a failed and after a good read.
inline constexpr std::string_view kSwitchPrinterClass = "SWITCH Printer Class";
inline constexpr std::string_view kSwitchVirtualCom = "SWITCH VirtualCOM";

// List items this window has beyond the Wi-Fi window's (wifi/wifi_form.h:
// kIpModeStatic.., kWifiModeInfra.., kAuthOpen.., kEncryNone..).
inline constexpr std::string_view kAuthWpa2Enp = "WPA2ENP";
inline constexpr std::string_view kEnabled = "Enabled";
inline constexpr std::string_view kDisabled = "Disabled";
// KT41WMgr's wireless choice group spells its first item this way (sic).
inline constexpr std::string_view kWirelessAutoKT41 = "Aurto";

// FACTORY DEFAULT.
inline constexpr std::string_view kFactoryDefaultConfirm =
    "The current settings will be reset to factory default.\n Click OK to confirm the process.";
inline constexpr std::string_view kMacMissingLan =
    "It fails to get MAC address successfully. Please contact your local service center for "
    "assistance.";
inline constexpr std::string_view kMacMissingWifi =
    "It fails to get MAC address successfully. The current settings will still be reset to "
    "factory defaults.";
inline constexpr std::string_view kDefaultTypeKT = "KT_WIFI_PRINTER";
inline constexpr std::string_view kDefaultTypeWifiPrinter = "WiFiPRT";
inline constexpr std::string_view kDefaultTypeLanPrinter = "LanPRT";
inline constexpr std::string_view kDefaultTypeIfBoard = "QX_WIFI_IFBOARD";
inline constexpr std::string_view kDefaultSsidKT = "CORVANTI";
inline constexpr std::string_view kDefaultSsidAdhoc = "CORVANTI-ADHOC";
inline constexpr std::uint32_t kDefaultIpAddress = 0xC0A8C0A8u;   // 192.168.192.168
inline constexpr std::uint32_t kDefaultSubnetMask = 0xFFFFFF00u;  // 255.255.255.0
inline constexpr std::uint32_t kDefaultGateway = 0xC0A8C001u;     // 192.168.192.1
inline constexpr std::string_view kDefaultTcpPort = "9100";
inline constexpr std::string_view kDefaultUdpPort = "6000";

// ---- lists ---------------------------------------------------------------------------

// What READ SETTING refills the lists with before it reads.
std::span<const std::string_view> settingsAuthItems();   // OPEN .. WPANONE (six)
std::span<const std::string_view> settingsEncryItems();  // NONE, WEP, TKIP, AES
std::span<const std::string_view> enabledItems();        // Enabled, Disabled

// The authentication items for a Wi-Fi mode: authItemsFor(), plus WPA2ENP
// after Infra's items when the layout has the WPA2ENP field. No mode: none.
std::vector<std::string_view> settingsAuthItemsFor(std::string_view wifiMode, bool withWpa2Enp);
// The encryption items for an authentication: encryItemsFor(); WPA2ENP: AES.
std::vector<std::string_view> settingsEncryItemsFor(std::string_view authMode);

// ---- process-wide values and the profile ------------------------------------------------

enum class SettingsMode { Network, Usb };

// The two values the whole process shares: the window read last sets them for
// all. The main-window side owns one and hands every window a reference.
struct SettingsShared {
    int versionLevel = 0;
    // What the save checks the written record with (15 LanPRT, 25 otherwise).
    int writeOnlyPrtSetting = 25;
    bool operator==(const SettingsShared&) const = default;
};
inline constexpr int kWriteOnlyLanPrinter = 15;
inline constexpr int kWriteOnlyDefault = 25;

// How the window picks the layout and VersionLevel from a record.
enum class SettingsLayoutRule {
    ModelAndLevel,  // mgr: LanPRT / WiFiPRT by model name, else new for a level above 0
    VersionText,    // KT41WMgr: new for "1.3.3", "1.3.4", "1.4..."; level 13/14/15 or digits
    OldOnly,        // QX41WMgr: its full-width old layout, no version fields
};

// What the encryption choice does to the key fields.
enum class KeyFieldRule {
    DisableUnused,  // mgr, QX41WMgr: NONE disables both, WEP the WPA key, TKIP/AES the WEP key
    CoverOther,     // KT41WMgr: NONE/WEP cover the WPA key, TKIP/AES the WEP key
};

struct SettingsFormProfile {
    Deliverable program = Deliverable::mgr;
    SettingsLayoutRule layoutRule = SettingsLayoutRule::ModelAndLevel;
    KeyFieldRule keyRule = KeyFieldRule::DisableUnused;
    // KT41WMgr: a change of a choice group always selects the first item of
    // the dependent group (as if busy), and every choice is copied into the
    // read-only text beside the groups.
    bool changeSelectsFirst = false;
    bool copiesChoices = false;
    bool hasNetworkMode = true;     // mgr only
    bool hasFactoryDefault = true;  // mgr only
    bool hasUsingPing = true;       // mgr only (LanPRT layout)
    // QX41WMgr: the IP mode group is enabled only with -p; elsewhere always.
    bool ipModeEnabled = true;
    // A model text that is rejected as a failed read, and the box it gives
    // (QX41WMgr: ";1"); empty: none.
    std::string_view rejectedModelText;
    std::string_view rejectedModelError;
    // The fixed caption of KT41WMgr's and QX41WMgr's windows; empty: mgr's
    // main caption (followed by kByUsbPrinterClass in USB mode).
    std::string_view caption;
    // The wireless mode items: "Auto" or KT41WMgr's "Aurto", then
    // "802.11g only", "802.11b only".
    std::array<std::string_view, 3> wirelessItems{"Auto", "802.11g only", "802.11b only"};

    bool operator==(const SettingsFormProfile&) const = default;
};

// mgr: both modes, factory default. KT41WMgr: USB only, version-text layout,
// first-item and cover rules, copies. QX41WMgr: USB only, old layout,
// `ipConfigEnabled` = the -p switch. QXLanMgr has no such window: mgr's.
SettingsFormProfile settingsFormProfile(Deliverable program, bool ipConfigEnabled = false);

// The window's caption: the profile's own, or `mainCaption` (+ kByUsbPrinterClass
// in USB mode).
std::string settingsWindowCaption(const SettingsFormProfile& p, SettingsMode mode,
                                  std::string_view mainCaption);

// "SWITCH ETHERNET" exists in mgr's USB window for a selected model beginning
// with "QX3100X" or "QX5400".
bool showsSwitchEthernet(const SettingsFormProfile& p, SettingsMode mode,
                         std::string_view selectedModel);

// ---- the state ----------------------------------------------------------------------

// What the controls hold: a field's text or the selected item's text (empty:
// no selection). Addresses: first octet in the high byte.
struct SettingsFormValues {
    std::string modelName;
    std::string deviceName;
    std::string macAddress;
    std::string moduleVersion;
    std::string ipMode;  // kIpModeStatic / kIpModeDhcp
    std::uint32_t ipAddress = 0, subnetMask = 0, gateway = 0;
    std::string tcpPort, udpPort;
    std::string autoDisconnect;  // kEnabled / kDisabled
    std::string usingPing;       // kEnabled / kDisabled
    std::string wifiMode;        // kWifiModeInfra / kWifiModeAdhoc
    std::string ssid;
    std::string wepKey;
    std::string wpaPsk;  // with WPA2ENP: the password
    std::string authMode;
    std::string encryType;
    int wirelessMode = -1;  // index into profile.wirelessItems; -1: no selection
    std::string enterpriseUser;

    bool operator==(const SettingsFormValues&) const = default;
};

// KT41WMgr's read-only texts beside its choice groups.
struct ChoiceCopies {
    std::string ipMode, wifiMode, authMode, encryType, wirelessMode;
    bool operator==(const ChoiceCopies&) const = default;
};

struct SettingsFormState {
    SettingsFormProfile profile;
    SettingsMode mode = SettingsMode::Usb;
    SettingsFormValues values;

    std::vector<std::string_view> authItems;   // authModeCombo's items
    std::vector<std::string_view> encryItems;  // encryTypeCombo's items

    LayoutKind layout = LayoutKind::Old;
    int versionLevel = 0;  // of the record this window read last
    // On while READ SETTING or FACTORY DEFAULT fills the lists: the rules then
    // select the first item instead of keeping the previous choice.
    bool busy = false;

    // "Network Wi-Fi" page.
    bool wifiGroupShown = true;
    bool scanEnabled = true;
    bool wifiModeEnabled = true;
    bool wirelessModeShown = false;  // list and label
    bool wirelessModeEnabled = true;
    bool wepKeyEnabled = true;
    bool wpaPskEnabled = true;
    // KT41WMgr: the key field under a grey disabled copy (= not enabled there).
    bool wepKeyCovered = false;
    bool wpaPskCovered = false;
    // WPA2ENP: "Username", the user field and "Password" shown, the key
    // labels hidden.
    bool enterpriseShown = false;
    bool enterpriseUserEnabled = false;
    bool keyLabelsShown = true;

    // "Network LAN" page.
    bool ipModeEnabled = true;
    bool addressesEnabled = true;  // the three address controls (false with DHCP)
    bool maskGatewayEnabled = true;
    bool maskGatewayControlsExist = true;  // false: the layout has no mask/gateway
    bool autoDisconnectShown = true;
    bool autoDisconnectEnabled = true;
    bool usingPingShown = false;
    bool moduleVersionShown = true;  // KT41WMgr: VersionLevel above 0

    // Buttons and message line.
    bool writeEnabled = false;
    bool factoryDefaultEnabled = false;
    bool switchEthernetShown = false;
    bool switchEthernetEnabled = false;
    bool readShown = true;  // USB mode only
    bool readEnabled = true;
    std::string_view interfaceButtonCaption = kSwitchPrinterClass;
    std::string message{kSettingsWelcome};
    bool pagesShown = false;  // the settings pages, after a good read

    ChoiceCopies copies;  // KT41WMgr only

    bool operator==(const SettingsFormState&) const = default;
};

// The window as created, before READ SETTING: lists filled, welcome message.
SettingsFormState openSettingsForm(const SettingsFormProfile& profile, SettingsMode mode,
                                   std::string_view selectedModel);

// ---- READ SETTING ------------------------------------------------------------------------

struct SettingsReadOutcome {
    SettingsFormState state;
    bool ok = false;
    std::string errorBox;  // shown with kSettingsErrorCaption; empty: no box
    bool beep = false;     // the window beeps (2000 Hz, 100 ms) on a good read
    bool operator==(const SettingsReadOutcome&) const = default;
};

// Step 1 (and in USB mode the buttons disabled): busy on, lists refilled,
// fields cleared, addresses 0.0.0.0, old layout, "Read setting...".
SettingsFormState beginRead(SettingsFormState s);
// The USB read failed: "Read USB config error !", "Read setting FAILED",
// WRITE SETTING stays disabled, FACTORY DEFAULT enabled unless the printer
// was absent, READ SETTING enabled, "SWITCH Printer Class", busy off.
SettingsReadOutcome readFailed(SettingsFormState s, bool printerAbsent);
// An unexpected error during the read: "Get USB config error !".
SettingsReadOutcome readError(SettingsFormState s);
// The rest of READ SETTING for a record (from the printer or, in network mode,
// the device's row): version and VersionLevel, the model check (a 0 byte in
// the first six characters, or the profile's rejected text, fails the read
// with FACTORY DEFAULT and SWITCH ETHERNET disabled), the layout, every field
// over its copy length with the list rules in order, "Read setting OK".
// Sets shared.versionLevel and (mgr, LanPRT/WiFiPRT) shared.writeOnlyPrtSetting.
SettingsReadOutcome applyRecord(SettingsFormState s, const ModuleRecord& record,
                                SettingsShared& shared);

// How many bytes of a field the window copies out of a record: one less than
// the read length for ModelName .. EncryType, the read length for the others.
std::size_t settingsCopyLength(RecordField field);

// ---- list rules ---------------------------------------------------------------------------
// Each selects the item (no selection when `text` is not in the list) and runs
// its rule, and the rules after it. Busy (or KT41WMgr) picks the first item of
// a dependent list, else the previous choice stays when it is still offered.

SettingsFormState selectIpMode(SettingsFormState s, std::string_view ipMode);
SettingsFormState selectWifiMode(SettingsFormState s, std::string_view wifiMode);
SettingsFormState selectAuthMode(SettingsFormState s, std::string_view authMode);
SettingsFormState selectEncryType(SettingsFormState s, std::string_view encryType);
// -1 or an index outside the items: no selection.
SettingsFormState setWirelessMode(SettingsFormState s, int index);
SettingsFormState selectAutoDisconnect(SettingsFormState s, std::string_view item);
SettingsFormState selectUsingPing(SettingsFormState s, std::string_view item);

// The fields that must stay empty while disabled.
enum class SettingsKeyField { WepKey, WpaPsk, EnterpriseUser };
// Puts `text` into the field; a disabled field refuses it and stays empty.
SettingsFormState setKeyText(SettingsFormState s, SettingsKeyField field, std::string_view text);

// An SSID list choice: the network's 802.11 authentication algorithm (1 OPEN,
// 2 SHARED, 4 WPAPSK, 5 WPANONE, 6 WPA2ENP, 7 WPA2PSK, others leave it) and
// cipher (0 NONE, 1/5/0x101 WEP, 2 TKIP, 4 AES, others leave it), each
// selected only when the list offers it and followed by its rule.
SettingsFormState chooseScannedNetwork(SettingsFormState s, std::string_view ssid,
                                       int authAlgorithm, int cipher);

// KT41WMgr's "WI-FI AP List" entries: apListEntry in wifi/network_manager.h.
// Choosing an entry puts the name before " ," into SSID.
SettingsFormState chooseApListEntry(SettingsFormState s, std::string_view entry);

// ---- FACTORY DEFAULT ----------------------------------------------------------------------

struct FactoryDefaultPlan {
    bool knownModel = false;  // false: "other models: no change"
    std::string defaultDeviceType;
    LayoutKind layout = LayoutKind::Old;
    bool wifiGroupShown = true;
    int writeOnlyPrtSetting = kWriteOnlyDefault;
    bool operator==(const FactoryDefaultPlan&) const = default;
};

// Step 2, from the selected model (prefix match, as the USB model table):
// KT410; QX3100/KT420/QX5400; QX5200/QX4200/QX5300 (new layout when
// shared.versionLevel is above 0). crossNetMode 1 = the printer's LAN side.
FactoryDefaultPlan factoryDefaultPlan(std::string_view selectedModel, int crossNetMode,
                                      const SettingsShared& shared);

// Step 3: a MAC text of exactly 17 characters goes on; otherwise LAN side:
// error box kMacMissingLan and stop; Wi-Fi side: ask kMacMissingWifi.
enum class FactoryMacCheck { Complete, Refuse, Ask };
struct FactoryMacVerdict {
    FactoryMacCheck check = FactoryMacCheck::Complete;
    std::string_view text;  // the box's text; empty for Complete
    bool operator==(const FactoryMacVerdict&) const = default;
};
FactoryMacVerdict factoryDefaultMacCheck(const SettingsFormState& s, int crossNetMode);

// Step 4 with the plan applied (layout, Wi-Fi group, shared.writeOnlyPrtSetting):
// the defaults with busy on, each list followed by its rule, busy off. The
// state is then ready for WRITE SETTING. A plan for an unknown model keeps
// layout and the current Model Name.
SettingsFormState fillFactoryDefaults(SettingsFormState s, const FactoryDefaultPlan& plan,
                                      int crossNetMode, SettingsShared& shared);

// ---- the USB read for the windows' worker ------------------------------------------------------
// UsbSettingsRead, readSettingsOverUsb() and usbChannelOptions() are in
// usb/usb_settings_read.h (included above), apart from these rules so that
// the rules build without the device code.

// Feeds a finished read into the state: readError, readFailed or applyRecord.
SettingsReadOutcome finishUsbRead(SettingsFormState s, const UsbSettingsRead& read,
                                  SettingsShared& shared);
