/*
 * Keeps the settings window's rules as plain functions over SettingsFormState: each public
 * function takes the state, applies one event and returns the result through settle(), which
 * empties disabled key fields and refreshes KT41WMgr's covers and choice copies. The list rules
 * form a chain: ipRule can force Infra and run wifiRule, wifiRule refills the authentication items
 * and runs authRule, and authRule refills the encryption items and runs encryRule. applyRecord
 * first fixes the version level and layout, then reads fields through FieldReader and runs the
 * chain in that order as each list field turns up. fillFactoryDefaults drives the same chain with
 * busy on, so each dependent list takes its first item. SettingsShared is the only state written
 * outside the returned value: applyRecord and fillFactoryDefaults set it, and factoryDefaultPlan
 * reads it.
 */
#include "usb/settings_form.h"

#include <algorithm>

#include "shell/fixed_field.h"
#include "usb/usb_record_reader.h"

namespace {

// The full lists that openSettingsForm and beginRead load before any rule has narrowed them.
constexpr std::array<std::string_view, 6> kAllAuth{kAuthOpen,   kAuthShared,  kAuthWepAuto,
                                                   kAuthWpaPsk, kAuthWpa2Psk, kAuthWpaNone};
constexpr std::array<std::string_view, 4> kAllEncry{kEncryNone, kEncryWep, kEncryTkip, kEncryAes};
constexpr std::array<std::string_view, 2> kEnabledItems{kEnabled, kDisabled};

// A module that reports 1.4 or later (or 1.3.3/1.3.4) carries the new record.
constexpr std::array<std::string_view, 3> kKT41NewLayoutVersions{"1.3.3", "1.3.4", "1.4"};

// The lowest VersionLevel that shows the wireless mode list in step 6: mgr needs 14 and a model
// name starting with "KT"; KT41WMgr needs 15.
constexpr int kWirelessModeLevelMgr = 14;
constexpr int kWirelessModeLevelKT41 = 15;
// Step 4 rejects a record when any of its first six bytes is 0.
constexpr std::size_t kModelCheckLength = 6;
// factoryDefaultMacCheck accepts a MAC text only at exactly this length.
constexpr std::size_t kMacTextSize = 17;

bool contains(std::span<const std::string_view> items, std::string_view text) {
    return std::find(items.begin(), items.end(), text) != items.end();
}

bool isDigit(char c) {
    return c >= '0' && c <= '9';
}

// The dependent list's choice after its items changed: the first item while
// the window fills itself (and always in KT41WMgr's choice groups), else the
// previous choice when it is still offered.
std::string pick(const SettingsFormState& s, std::span<const std::string_view> items,
                 std::string_view previous) {
    // An empty list gives no selection, which makes the next rule return early.
    if (items.empty()) return {};
    // For example, with items {NONE, WEP} and previous "WEP", an idle mgr window keeps "WEP";
    // while busy, or under KT41WMgr, it takes "NONE".
    if (!(s.busy || s.profile.changeSelectsFirst) && contains(items, previous))
        return std::string(previous);
    return std::string(items.front());
}

// A text the list does not offer becomes "", meaning no selection.
std::string selected(std::span<const std::string_view> items, std::string_view text) {
    return contains(items, text) ? std::string(text) : std::string();
}

// The layout follows the current s.layout, so layoutHas() answers for whatever layout step 5 or a
// factory-default plan last set.
const RecordLayout& currentLayout(const SettingsFormState& s) {
    return layoutFor(s.profile.program, s.layout);
}

bool layoutHas(const SettingsFormState& s, RecordField f) {
    return currentLayout(s)[f].present();
}

// What every event ends with: a disabled key or user field holds no text, and
// KT41WMgr's covers and choice copies follow the state.
SettingsFormState settle(SettingsFormState s) {
    // Runs after every rule, so a key disabled by any path ends empty even if text was put into it
    // afterwards.
    SettingsFormValues& v = s.values;
    if (!s.wepKeyEnabled) v.wepKey.clear();
    if (!s.wpaPskEnabled) v.wpaPsk.clear();
    if (!s.enterpriseUserEnabled) v.enterpriseUser.clear();
    const bool covers = s.profile.keyRule == KeyFieldRule::CoverOther;
    s.wepKeyCovered = covers && !s.wepKeyEnabled;
    s.wpaPskCovered = covers && !s.wpaPskEnabled;
    if (s.profile.copiesChoices) {
        s.copies.ipMode = v.ipMode;
        s.copies.wifiMode = v.wifiMode;
        s.copies.authMode = v.authMode;
        s.copies.encryType = v.encryType;
        // An index of -1, or one past the three items, copies as empty text.
        s.copies.wirelessMode =
            v.wirelessMode >= 0 && v.wirelessMode < static_cast<int>(s.profile.wirelessItems.size())
                ? std::string(s.profile.wirelessItems[static_cast<std::size_t>(v.wirelessMode)])
                : std::string();
    }
    return s;
}

// ---- the rules, each on the choice already in the state ------------------------------
// A list without a selection leaves everything as it is.

void encryRule(SettingsFormState& s) {
    // The enterprise choice fixed the key fields itself.
    if (s.values.authMode == kAuthWpa2Enp) return;
    // Only NONE, WEP, TKIP and AES change anything; an empty or unknown choice returns before any
    // field is touched.
    const std::string& e = s.values.encryType;
    const bool wep = e == kEncryWep;
    const bool wpa = e == kEncryTkip || e == kEncryAes;
    const bool none = e == kEncryNone;
    if (!wep && !wpa && !none) return;
    if (s.profile.keyRule == KeyFieldRule::CoverOther) {
        // The grey cover goes over the key that does not apply and clears it;
        // NONE leaves the WEP key usable.
        s.wepKeyEnabled = !wpa;
        // NONE and WEP leave the WEP key enabled and the WPA key covered; TKIP and AES do the
        // reverse. Only the covered key loses its text.
        s.wpaPskEnabled = wpa;
        if (!s.wepKeyEnabled) s.values.wepKey.clear();
        if (!s.wpaPskEnabled) s.values.wpaPsk.clear();
        return;
    }
    // NONE disables both keys. Both texts are cleared here even when the key stays enabled, so any
    // change of encryption empties the keys.
    s.wepKeyEnabled = wep;
    s.wpaPskEnabled = wpa;
    s.values.wepKey.clear();
    s.values.wpaPsk.clear();
}

void authRule(SettingsFormState& s) {
    const std::string& a = s.values.authMode;
    if (a.empty()) return;
    // WPA2ENP does not call encryRule, whose first line would return anyway; the key flags are set
    // here directly.
    if (a == kAuthWpa2Enp) {
        // The pre-shared key field takes the enterprise password.
        s.encryItems = settingsEncryItemsFor(a);
        s.values.encryType = std::string(kEncryAes);
        s.enterpriseShown = true;
        s.enterpriseUserEnabled = true;
        s.keyLabelsShown = false;
        s.wepKeyEnabled = false;
        s.wpaPskEnabled = true;
        return;
    }
    // Leaving WPA2ENP hides the enterprise controls and drops the user name before the encryption
    // list is refilled.
    s.enterpriseShown = false;
    s.enterpriseUserEnabled = false;
    s.values.enterpriseUser.clear();
    s.keyLabelsShown = true;
    s.encryItems = settingsEncryItemsFor(a);
    s.values.encryType = pick(s, s.encryItems, s.values.encryType);
    encryRule(s);
}

void wifiRule(SettingsFormState& s) {
    if (s.values.wifiMode.empty()) return;
    // Whether WPA2ENP is offered depends on the current layout having the WPA2ENP field, so the
    // layout must be set before this rule runs.
    s.authItems = settingsAuthItemsFor(s.values.wifiMode, layoutHas(s, RecordField::WPA2ENP));
    s.values.authMode = pick(s, s.authItems, s.values.authMode);
    authRule(s);
}

void ipRule(SettingsFormState& s) {
    // DHCP greys the three address controls, forces Infra, runs the Wi-Fi chain for it, and then
    // locks the Wi-Fi mode list.
    if (s.values.ipMode == kIpModeDhcp) {
        // DHCP needs a server, which an ad-hoc network has not.
        s.addressesEnabled = false;
        s.values.wifiMode = std::string(kWifiModeInfra);
        wifiRule(s);
        s.wifiModeEnabled = false;
    } else if (s.values.ipMode == kIpModeStatic) {
        s.addressesEnabled = true;
        s.wifiModeEnabled = true;
    }
}

// ---- reading ---------------------------------------------------------------------------

// KT41WMgr decides by the version text, then refines the level.
int kt41VersionLevel(std::string_view v, bool newLayout) {
    // The starting level comes from the layout test: 14 for the new layout, 13 for the old one.
    // Text starting with "1.5" or "1.4." raises it to 15.
    int level = newLayout ? 14 : 13;
    if (v.starts_with("1.5") || v.starts_with("1.4.")) level = 15;
    // A digit at positions 0 and 2 hands the decision to versionLevel(). For example, "1.4.2" is
    // decided there, while an empty version stays at 13.
    if (v.size() >= 3 && isDigit(v[0]) && isDigit(v[2]))
        level = versionLevel(v, Deliverable::KT41WMgr);
    return level;
}

// This is a prefix match: "1.3.4b" and "1.4.1" give the new layout, while "1.3.2" gives the old
// one.
bool kt41NewLayout(std::string_view v) {
    return std::any_of(kKT41NewLayoutVersions.begin(), kKT41NewLayoutVersions.end(),
                       [v](std::string_view p) { return v.starts_with(p); });
}

// Shared by every failed read. It returns ok false and no beep, with `box` as the error box. READ
// SETTING comes back only in USB mode, and FACTORY DEFAULT only when the profile has it.
SettingsReadOutcome failRead(SettingsFormState s, std::string_view box, bool factoryDefault,
                             bool switchEthernet) {
    s.message = std::string(kReadSettingFailed);
    s.writeEnabled = false;
    s.factoryDefaultEnabled = factoryDefault && s.profile.hasFactoryDefault;
    s.switchEthernetEnabled = switchEthernet;
    s.interfaceButtonCaption = kSwitchPrinterClass;
    s.readEnabled = s.mode == SettingsMode::Usb;
    s.busy = false;
    return {settle(std::move(s)), false, std::string(box), false};
}

// Reads one record through one layout. It holds references, so the record and layout it was built
// with must outlive it.
class FieldReader {
  public:
    FieldReader(const ModuleRecord& r, const RecordLayout& l, bool fullWidth)
        : record_(r), layout_(l), fullWidth_(fullWidth) {}
    bool has(RecordField f) const { return layout_[f].present(); }
    // An absent field reads as "". QX41WMgr's full-width mode takes the slot's whole length;
    // otherwise the read is capped at settingsCopyLength().
    std::string text(RecordField f) const {
        const FieldSlot& slot = layout_[f];
        if (!slot.present()) return {};
        const auto length = static_cast<std::size_t>(slot.length);
        return readField(record_, static_cast<std::size_t>(slot.offset),
                         fullWidth_ ? length : std::min(length, settingsCopyLength(f)));
    }
    // Only the first byte at the field's offset is used; an absent field reads as 0.
    std::uint8_t byte(RecordField f) const {
        const FieldSlot& slot = layout_[f];
        return slot.present() ? record_[static_cast<std::size_t>(slot.offset)] : 0;
    }

  private:
    const ModuleRecord& record_;
    const RecordLayout& layout_;
    bool fullWidth_;
};

}  // namespace

// ---- lists ---------------------------------------------------------------------------

std::span<const std::string_view> settingsAuthItems() {
    return kAllAuth;
}
std::span<const std::string_view> settingsEncryItems() {
    return kAllEncry;
}
std::span<const std::string_view> enabledItems() {
    return kEnabledItems;
}

// Any Wi-Fi mode other than Infra or Adhoc, including no selection, gives an empty list. WPA2ENP
// is added only after Infra's items.
std::vector<std::string_view> settingsAuthItemsFor(std::string_view wifiMode, bool withWpa2Enp) {
    if (wifiMode != kWifiModeInfra && wifiMode != kWifiModeAdhoc) return {};
    const auto items = authItemsFor(wifiMode);
    std::vector<std::string_view> out(items.begin(), items.end());
    if (wifiMode == kWifiModeInfra && withWpa2Enp) out.push_back(kAuthWpa2Enp);
    return out;
}

std::vector<std::string_view> settingsEncryItemsFor(std::string_view authMode) {
    // WPA2ENP is not passed to encryItemsFor(); it always yields the single AES item.
    if (authMode == kAuthWpa2Enp) return {kEncryAes};
    const auto items = encryItemsFor(authMode);
    return {items.begin(), items.end()};
}

std::size_t settingsCopyLength(RecordField field) {
    // A nonzero compare length wins. Otherwise the first layout in kRecordLayouts that has the
    // field supplies its length, and a field no layout has copies 0 bytes.
    if (const std::size_t n = recordCompareLength(field)) return n;
    // The single bytes the read-back does not compare.
    for (const RecordLayout& l : kRecordLayouts)
        if (l[field].present()) return static_cast<std::size_t>(l[field].length);
    return 0;
}

// ---- profile ---------------------------------------------------------------------------

SettingsFormProfile settingsFormProfile(Deliverable program, bool ipConfigEnabled) {
    // The member defaults are mgr's profile; the KT41WMgr and QX41WMgr cases only override what
    // differs.
    SettingsFormProfile p;
    p.program = program;
    switch (program) {
        case Deliverable::KT41WMgr:
            p.layoutRule = SettingsLayoutRule::VersionText;
            p.keyRule = KeyFieldRule::CoverOther;
            p.changeSelectsFirst = true;
            p.copiesChoices = true;
            p.hasNetworkMode = false;
            p.hasFactoryDefault = false;
            p.hasUsingPing = false;
            p.caption = kKT41SettingsCaption;
            // Only the first wireless item changes; the other two keep the default texts.
            p.wirelessItems[0] = kWirelessAutoKT41;
            break;
        case Deliverable::QX41WMgr:
            p.layoutRule = SettingsLayoutRule::OldOnly;
            p.hasNetworkMode = false;
            p.hasFactoryDefault = false;
            p.hasUsingPing = false;
            p.ipModeEnabled = ipConfigEnabled;
            p.rejectedModelText = ";1";
            p.rejectedModelError = kReadUsbConfigAgain;
            p.caption = kQX41SettingsCaption;
            break;
        case Deliverable::mgr:
        case Deliverable::QXLanMgr:
            // QXLanMgr gets mgr's profile and is recorded as mgr, so later program tests treat the
            // two alike.
            p.program = Deliverable::mgr;
            break;
    }
    return p;
}

std::string settingsWindowCaption(const SettingsFormProfile& p, SettingsMode mode,
                                  std::string_view mainCaption) {
    // A fixed caption is used in both modes; only mgr's empty caption builds one from the main
    // window's caption.
    if (!p.caption.empty()) return std::string(p.caption);
    std::string caption(mainCaption);
    if (mode == SettingsMode::Usb) caption += kByUsbPrinterClass;
    return caption;
}

bool showsSwitchEthernet(const SettingsFormProfile& p, SettingsMode mode,
                         std::string_view selectedModel) {
    return p.program == Deliverable::mgr && mode == SettingsMode::Usb &&
           (selectedModel.starts_with("QX3100X") || selectedModel.starts_with("QX5400"));
}

SettingsFormState openSettingsForm(const SettingsFormProfile& profile, SettingsMode mode,
                                   std::string_view selectedModel) {
    SettingsFormState s;
    s.profile = profile;
    // A profile without network mode always opens in USB mode, whatever `mode` asks for.
    s.mode = profile.hasNetworkMode ? mode : SettingsMode::Usb;
    s.authItems.assign(kAllAuth.begin(), kAllAuth.end());
    s.encryItems.assign(kAllEncry.begin(), kAllEncry.end());
    s.readShown = s.mode == SettingsMode::Usb;
    s.switchEthernetShown = showsSwitchEthernet(profile, s.mode, selectedModel);
    s.ipModeEnabled = profile.ipModeEnabled;
    s.autoDisconnectShown = profile.layoutRule == SettingsLayoutRule::ModelAndLevel;
    s.moduleVersionShown = profile.layoutRule != SettingsLayoutRule::OldOnly;
    // QX41WMgr's layout never has mask or gateway, so those controls start absent. A later
    // applyRecord sets them from the record's fields.
    if (profile.layoutRule == SettingsLayoutRule::OldOnly) {
        s.maskGatewayEnabled = false;
        s.maskGatewayControlsExist = false;
    }
    return settle(std::move(s));
}

// ---- READ SETTING ------------------------------------------------------------------------

SettingsFormState beginRead(SettingsFormState s) {
    // Busy stays on until the read ends in failRead() or applyRecord(), so every rule run during
    // the read picks first items.
    s.busy = true;
    s.authItems.assign(kAllAuth.begin(), kAllAuth.end());
    s.encryItems.assign(kAllEncry.begin(), kAllEncry.end());
    // Refilling a list drops its selection; the IP controls read 0.0.0.0.
    s.values = SettingsFormValues{};
    // Nothing selected means no rule has run: the fields the rules lock
    // start unlocked, so a record without the choice leaves nothing of the
    // previous printer's locks behind.
    s.wepKeyEnabled = true;
    s.wpaPskEnabled = true;
    s.addressesEnabled = true;
    s.wifiModeEnabled = true;
    s.enterpriseShown = false;
    s.enterpriseUserEnabled = false;
    s.keyLabelsShown = true;
    s.layout = LayoutKind::Old;
    s.message = std::string(kReadingSettings);
    // In network mode the buttons keep the state they had before the read.
    if (s.mode == SettingsMode::Usb) {
        s.writeEnabled = false;
        s.factoryDefaultEnabled = false;
        s.switchEthernetEnabled = false;
        s.readEnabled = false;
    }
    return settle(std::move(s));
}

SettingsReadOutcome readFailed(SettingsFormState s, bool printerAbsent) {
    // SWITCH ETHERNET stays as the start of the read left it: disabled.
    const bool switchEthernet = s.switchEthernetEnabled;
    // The header's box text comes from kReadUsbConfigError. FACTORY DEFAULT is offered unless the
    // printer was absent.
    return failRead(std::move(s), kReadUsbConfigError, !printerAbsent, switchEthernet);
}

SettingsReadOutcome readError(SettingsFormState s) {
    // An unexpected error disables both FACTORY DEFAULT and SWITCH ETHERNET.
    return failRead(std::move(s), kGetUsbConfigError, false, false);
}

SettingsReadOutcome applyRecord(SettingsFormState s, const ModuleRecord& record,
                                SettingsShared& shared) {
    const SettingsFormProfile& p = s.profile;
    // QX41WMgr's records have no version fields, so its level stays 0 and its model is read over
    // the full old width.
    const bool oldOnly = p.layoutRule == SettingsLayoutRule::OldOnly;

    // Step 3: the version sits at the same place in every layout.
    const std::string version =
        oldOnly ? std::string() : readField(record, kModuleVersionOffset, kModuleVersionLength);
    s.values.moduleVersion = version;
    int level = 0;
    bool kt41New = false;
    switch (p.layoutRule) {
        case SettingsLayoutRule::ModelAndLevel:
            level = versionLevel(version, Deliverable::mgr);
            break;
        case SettingsLayoutRule::VersionText:
            kt41New = kt41NewLayout(version);
            level = kt41VersionLevel(version, kt41New);
            break;
        case SettingsLayoutRule::OldOnly:
            break;
    }
    // The shared level is written before the model check, so a record rejected in step 4 still
    // leaves its level for every window.
    s.versionLevel = level;
    shared.versionLevel = level;

    // Step 4: a printer that sent no model name (or QX41WMgr's ";1") did not
    // send its settings; such a record must never be written back.
    const std::string model = readField(
        record, 0,
        oldOnly ? static_cast<std::size_t>(kQX41RecordLayouts[0][RecordField::ModelName].length)
                : settingsCopyLength(RecordField::ModelName));
    // The rejected text is compared with the whole model field as read, so ";1" must be all that
    // the field holds.
    if (!p.rejectedModelText.empty() && model == p.rejectedModelText)
        return failRead(std::move(s), p.rejectedModelError, false, false);
    if (std::any_of(record.begin(), record.begin() + kModelCheckLength,
                    [](std::uint8_t b) { return b == 0; }))
        return failRead(std::move(s), kReadUsbConfigError, false, false);

    // Step 5: the layout.
    switch (p.layoutRule) {
        case SettingsLayoutRule::ModelAndLevel:
            // LanPRT hides the Wi-Fi page and sets the shared write-only value to 15. No version
            // test is made for it.
            if (model.starts_with("LanPRT")) {
                s.layout = LayoutKind::LanPRT;
                s.wifiGroupShown = false;
                s.scanEnabled = false;
                shared.writeOnlyPrtSetting = kWriteOnlyLanPrinter;
                break;
            }
            s.wifiGroupShown = true;
            s.scanEnabled = true;
            if (model.starts_with("WiFiPRT")) {
                s.layout = LayoutKind::WiFiPRT;
                // WPA2ENP is added to the full list here; a WifiMode field in the record refills
                // the list later through wifiRule.
                s.authItems.push_back(kAuthWpa2Enp);
                shared.writeOnlyPrtSetting = kWriteOnlyDefault;
            } else if (level > 0) {
                s.layout = LayoutKind::New;
            } else if (level < 0) {
                s.layout = LayoutKind::Old;
            }
            break;
        case SettingsLayoutRule::VersionText:
            s.layout = kt41New ? LayoutKind::New : LayoutKind::Old;
            break;
        case SettingsLayoutRule::OldOnly:
            s.layout = LayoutKind::Old;
            break;
    }

    // Step 6.
    switch (p.layoutRule) {
        case SettingsLayoutRule::ModelAndLevel:
            // For example, model "KT410" at level 14 shows the list, while the same level with a
            // "QX" model does not.
            s.wirelessModeShown = model.starts_with("KT") && level >= kWirelessModeLevelMgr;
            break;
        case SettingsLayoutRule::VersionText:
            s.wirelessModeShown = level >= kWirelessModeLevelKT41;
            // KT41WMgr shows the module version only for a level above 0.
            s.moduleVersionShown = level > 0;
            break;
        case SettingsLayoutRule::OldOnly:
            s.wirelessModeShown = false;
            break;
    }

    // Step 7: every field the layout has, the lists with their rules in order.
    const FieldReader in(record, currentLayout(s), oldOnly);
    SettingsFormValues& v = s.values;
    v.modelName = model;
    v.deviceName = in.text(RecordField::DeviceName);
    v.macAddress = in.text(RecordField::MacAddress);
    v.ipAddress = formAddress(in.text(RecordField::IPAddress));
    v.tcpPort = in.text(RecordField::TcpPort);
    v.udpPort = in.text(RecordField::UdpPort);
    // The list fields are read in chain order. Each rule refills the next list before that list's
    // value is matched against it, so a value the refilled list lacks becomes no selection. A
    // record's Wi-Fi mode replaces the Infra that a DHCP IP mode forced.
    if (in.has(RecordField::IPMode)) {
        v.ipMode = selected(ipModeItems(), in.text(RecordField::IPMode));
        ipRule(s);
    }
    if (in.has(RecordField::WifiMode)) {
        v.wifiMode = selected(wifiModeItems(), in.text(RecordField::WifiMode));
        wifiRule(s);
    }
    if (in.has(RecordField::AuthMode)) {
        v.authMode = selected(s.authItems, in.text(RecordField::AuthMode));
        authRule(s);
    }
    if (in.has(RecordField::EncryType)) {
        v.encryType = selected(s.encryItems, in.text(RecordField::EncryType));
        encryRule(s);
    }
    v.ssid = in.text(RecordField::SSID);
    // The keys are read only after the encryption rule ran; a key the rule disabled would be
    // emptied by settle() in any case.
    if (s.wepKeyEnabled) v.wepKey = in.text(RecordField::Key);
    if (s.wpaPskEnabled) v.wpaPsk = in.text(RecordField::WPAPSK);

    if (!in.has(RecordField::AutoDisconnect)) {
        s.autoDisconnectShown = false;
    } else {
        // KT41WMgr shows the auto-disconnect choice only for a level above 0; mgr always shows it
        // when the field exists.
        s.autoDisconnectShown = p.layoutRule == SettingsLayoutRule::VersionText ? level > 0 : true;
        s.autoDisconnectEnabled = true;
        v.autoDisconnect = std::string(
            in.byte(RecordField::AutoDisconnect) == kAutoDisconnectOn ? kEnabled : kDisabled);
    }

    s.usingPingShown = in.has(RecordField::UsingPing);
    if (s.usingPingShown) {
        const std::uint8_t ping = in.byte(RecordField::UsingPing);
        // Byte 0 reads as Disabled and 1 as Enabled. Any other byte leaves the list without a
        // selection.
        v.usingPing = ping == 0   ? std::string(kDisabled)
                      : ping == 1 ? std::string(kEnabled)
                                  : std::string();
    }

    // A later read with the fields brings the controls back (the window
    // recreates them when shown anyway).
    const bool maskGateway = in.has(RecordField::SubnetMask) && in.has(RecordField::Gateway);
    s.maskGatewayEnabled = maskGateway;
    s.maskGatewayControlsExist = maskGateway;
    if (maskGateway) {
        v.subnetMask = formAddress(in.text(RecordField::SubnetMask));
        v.gateway = formAddress(in.text(RecordField::Gateway));
    }

    s.wirelessModeEnabled = in.has(RecordField::WirelessMode);
    if (s.wirelessModeEnabled) {
        const int mode = in.byte(RecordField::WirelessMode);
        // A byte of 3 or more becomes -1, meaning no selection.
        v.wirelessMode = mode < static_cast<int>(p.wirelessItems.size()) ? mode : -1;
    }

    // The user name is read only when authRule found WPA2ENP, which is the only case that enables
    // the field.
    if (in.has(RecordField::WPA2ENP) && s.enterpriseUserEnabled)
        v.enterpriseUser = in.text(RecordField::WPA2ENP);

    // Step 8 and 10.
    s.message = std::string(kReadSettingOk);
    s.writeEnabled = true;
    s.factoryDefaultEnabled = p.hasFactoryDefault;
    s.switchEthernetEnabled = true;
    s.interfaceButtonCaption = kSwitchVirtualCom;
    s.pagesShown = true;
    s.readEnabled = s.mode == SettingsMode::Usb;
    s.busy = false;
    // A good read returns ok, no error box, and a beep.
    return {settle(std::move(s)), true, {}, true};
}

// ---- list rules ---------------------------------------------------------------------------

SettingsFormState selectIpMode(SettingsFormState s, std::string_view ipMode) {
    // A text not in the list clears the selection; ipRule then leaves every flag as it was.
    s.values.ipMode = selected(ipModeItems(), ipMode);
    ipRule(s);
    return settle(std::move(s));
}

SettingsFormState selectWifiMode(SettingsFormState s, std::string_view wifiMode) {
    s.values.wifiMode = selected(wifiModeItems(), wifiMode);
    wifiRule(s);
    return settle(std::move(s));
}

SettingsFormState selectAuthMode(SettingsFormState s, std::string_view authMode) {
    s.values.authMode = selected(s.authItems, authMode);
    authRule(s);
    return settle(std::move(s));
}

SettingsFormState selectEncryType(SettingsFormState s, std::string_view encryType) {
    s.values.encryType = selected(s.encryItems, encryType);
    encryRule(s);
    return settle(std::move(s));
}

SettingsFormState setWirelessMode(SettingsFormState s, int index) {
    // For example, index 2 selects the third item, while 3 or -2 gives -1.
    s.values.wirelessMode =
        index >= 0 && index < static_cast<int>(s.profile.wirelessItems.size()) ? index : -1;
    return settle(std::move(s));
}

SettingsFormState selectAutoDisconnect(SettingsFormState s, std::string_view item) {
    s.values.autoDisconnect = selected(kEnabledItems, item);
    return settle(std::move(s));
}

SettingsFormState selectUsingPing(SettingsFormState s, std::string_view item) {
    s.values.usingPing = selected(kEnabledItems, item);
    return settle(std::move(s));
}

// Text is stored unconditionally; settle() then empties it if the field is disabled, which is how
// a disabled field refuses input.
SettingsFormState setKeyText(SettingsFormState s, SettingsKeyField field, std::string_view text) {
    switch (field) {
        case SettingsKeyField::WepKey:
            s.values.wepKey = std::string(text);
            break;
        case SettingsKeyField::WpaPsk:
            s.values.wpaPsk = std::string(text);
            break;
        case SettingsKeyField::EnterpriseUser:
            s.values.enterpriseUser = std::string(text);
            break;
    }
    return settle(std::move(s));
}

SettingsFormState chooseScannedNetwork(SettingsFormState s, std::string_view ssid,
                                       int authAlgorithm, int cipher) {
    s.values.ssid = std::string(ssid);
    std::string_view auth;
    switch (authAlgorithm) {
        case 1:
            auth = kAuthOpen;
            break;
        case 2:
            auth = kAuthShared;
            break;
        case 4:
            auth = kAuthWpaPsk;
            break;
        case 5:
            auth = kAuthWpaNone;
            break;
        case 6:
            auth = kAuthWpa2Enp;
            break;
        case 7:
            auth = kAuthWpa2Psk;
            break;
        default:
            break;
    }
    // The authentication is applied only when the current list offers it. Its rule then refills
    // the encryption list, and the cipher is checked against that new list.
    if (!auth.empty() && contains(s.authItems, auth)) {
        s.values.authMode = std::string(auth);
        authRule(s);
    }
    std::string_view encry;
    switch (cipher) {
        case 0:
            encry = kEncryNone;
            break;
        case 1:
        case 5:
        case 0x101:
            encry = kEncryWep;
            break;
        case 2:
            encry = kEncryTkip;
            break;
        case 4:
            encry = kEncryAes;
            break;
        default:
            break;
    }
    // For example, algorithm 6 with cipher 2: WPA2ENP narrows the encryption list to AES, so TKIP
    // is not offered and AES stays selected.
    if (!encry.empty() && contains(s.encryItems, encry)) {
        s.values.encryType = std::string(encry);
        encryRule(s);
    }
    return settle(std::move(s));
}

SettingsFormState chooseApListEntry(SettingsFormState s, std::string_view entry) {
    // Only the SSID changes; authentication and encryption keep their choices.
    s.values.ssid = ssidFromApEntry(entry);
    return settle(std::move(s));
}

// ---- FACTORY DEFAULT ----------------------------------------------------------------------

FactoryDefaultPlan factoryDefaultPlan(std::string_view selectedModel, int crossNetMode,
                                      const SettingsShared& shared) {
    // Matches when the selected model starts with any of the given prefixes. The groups are tried
    // in order, and the first match decides.
    const auto any = [selectedModel](std::initializer_list<std::string_view> models) {
        return std::any_of(models.begin(), models.end(), [selectedModel](std::string_view m) {
            return selectedModel.starts_with(m);
        });
    };
    FactoryDefaultPlan plan;
    // The printer's LAN side, crossNetMode 1, gives the LanPRT plan for both of the later groups.
    // That plan hides the Wi-Fi page and checks with 15.
    const FactoryDefaultPlan lanPrinter{true, std::string(kDefaultTypeLanPrinter),
                                        LayoutKind::LanPRT, false, kWriteOnlyLanPrinter};
    if (any({"KT410"})) {
        // A KT410 is a Wi-Fi printer: its Wi-Fi page belongs on screen.
        plan = {true, std::string(kDefaultTypeKT), LayoutKind::New, true,
                shared.writeOnlyPrtSetting};
    } else if (any({"QX3100", "KT420", "QX5400"})) {
        plan = crossNetMode == 1 ? lanPrinter
                                 : FactoryDefaultPlan{true, std::string(kDefaultTypeWifiPrinter),
                                                      LayoutKind::WiFiPRT, true, kWriteOnlyDefault};
    } else if (any({"QX5200", "QX4200", "QX5300"})) {
        // For example, "QX5300A" on the Wi-Fi side with a shared level of 0 gives the
        // interface-board type in the Old layout.
        plan = crossNetMode == 1
                   ? lanPrinter
                   : FactoryDefaultPlan{true, std::string(kDefaultTypeIfBoard),
                                        shared.versionLevel > 0 ? LayoutKind::New : LayoutKind::Old,
                                        true, kWriteOnlyDefault};
    }
    // Any other model returns the default plan with knownModel false, and fillFactoryDefaults then
    // changes no layout.
    return plan;
}

FactoryMacVerdict factoryDefaultMacCheck(const SettingsFormState& s, int crossNetMode) {
    // Only the length is checked. An empty MAC text is refused on the LAN side and asked about on
    // the Wi-Fi side.
    if (s.values.macAddress.size() == kMacTextSize) return {};
    if (crossNetMode == 1) return {FactoryMacCheck::Refuse, kMacMissingLan};
    return {FactoryMacCheck::Ask, kMacMissingWifi};
}

SettingsFormState fillFactoryDefaults(SettingsFormState s, const FactoryDefaultPlan& plan,
                                      int crossNetMode, SettingsShared& shared) {
    // The plan is applied before anything else, so the layoutHas() tests below answer for the
    // plan's layout.
    if (plan.knownModel) {
        s.layout = plan.layout;
        s.wifiGroupShown = plan.wifiGroupShown;
        s.scanEnabled = plan.wifiGroupShown;
        shared.writeOnlyPrtSetting = plan.writeOnlyPrtSetting;
    }
    // An unknown model keeps the type the printer reported.
    const std::string type = plan.knownModel ? plan.defaultDeviceType : s.values.modelName;

    // Busy makes every rule below take the first item of each list it refills.
    s.busy = true;
    SettingsFormValues& v = s.values;
    v.modelName = type;
    v.ipMode = std::string(kIpModeStatic);
    // Static enables the address controls and leaves the Wi-Fi mode list unlocked.
    ipRule(s);
    v.ipAddress = kDefaultIpAddress;
    v.tcpPort = std::string(kDefaultTcpPort);
    v.udpPort = std::string(kDefaultUdpPort);
    const bool maskGateway =
        layoutHas(s, RecordField::SubnetMask) && layoutHas(s, RecordField::Gateway);
    // The LAN side writes mask and gateway even when the layout lacks them, and it leaves the
    // Wi-Fi values and the device name untouched.
    if (crossNetMode == 1) {
        v.subnetMask = kDefaultSubnetMask;
        v.gateway = kDefaultGateway;
        v.autoDisconnect = std::string(kDisabled);
        v.usingPing = std::string(kDisabled);
    } else {
        v.deviceName = type;
        if (maskGateway) {
            v.subnetMask = kDefaultSubnetMask;
            v.gateway = kDefaultGateway;
        }
        v.autoDisconnect = std::string(kEnabled);
        // Adhoc refills the authentication list. OPEN is then selected only if Adhoc offers it,
        // otherwise there is no selection; NONE is handled the same way after authRule refills the
        // encryption list.
        v.wifiMode = std::string(kWifiModeAdhoc);
        wifiRule(s);
        v.ssid = std::string(type.starts_with("KT") ? kDefaultSsidKT : kDefaultSsidAdhoc);
        v.authMode = selected(s.authItems, kAuthOpen);
        authRule(s);
        v.encryType = selected(s.encryItems, kEncryNone);
        encryRule(s);
    }
    // The mask and gateway controls come back only when the layout has both fields; otherwise they
    // stay as they were.
    if (maskGateway) {
        s.maskGatewayEnabled = true;
        s.maskGatewayControlsExist = true;
    }
    s.busy = false;
    return settle(std::move(s));
}

SettingsReadOutcome finishUsbRead(SettingsFormState s, const UsbSettingsRead& read,
                                  SettingsShared& shared) {
    // An unexpected error takes precedence over the read's own result, and only a read that is ok
    // reaches applyRecord.
    if (read.unexpectedError) return readError(std::move(s));
    if (!read.ok()) return readFailed(std::move(s), read.printerAbsent());
    return applyRecord(std::move(s), read.record, shared);
}
