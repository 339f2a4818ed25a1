// The settings window's rules: READ SETTING on records of every kind, the
// list rules, FACTORY DEFAULT, and the older windows of KT41WMgr and QX41WMgr.
#include <gtest/gtest.h>

#include <initializer_list>
#include <string>
#include <utility>

#include "shell/fixed_field.h"
#include "usb/settings_form.h"

namespace {

using Field = RecordField;

// Pairs a record field with the text makeRecord writes into that field's slot.
struct FieldText {
    Field field;
    std::string text;
};

// A record of `kind` in `program`'s table with the given texts at their
// places; the version always at 251.
ModuleRecord makeRecord(LayoutKind kind, std::string_view version,
                        std::initializer_list<FieldText> texts,
                        Deliverable program = Deliverable::mgr) {
    // Starts all zero, so every slot the caller leaves out reads as an empty text or a zero byte.
    ModuleRecord r{};
    // Offsets and lengths come from the program's own table for this kind, so one field can sit at
    // different places in different programs and layouts.
    const RecordLayout& l = layoutFor(program, kind);
    for (const FieldText& t : texts) {
        const FieldSlot& s = l[t.field];
        writeField(r, static_cast<std::size_t>(s.offset), static_cast<std::size_t>(s.length),
                   t.text);
    }
    // An empty version writes nothing and leaves those bytes zero; the QX41WMgr test relies on
    // this to get an empty module version.
    if (!version.empty()) writeField(r, kModuleVersionOffset, kModuleVersionLength, version);
    return r;
}

// Always looks the offset up in mgr's table, whatever program the record was built for.
void setByte(ModuleRecord& r, LayoutKind kind, Field f, std::uint8_t b) {
    r[static_cast<std::size_t>(layoutFor(Deliverable::mgr, kind)[f].offset)] = b;
}

// A Wi-Fi module's record in the new layout, WPA2PSK/AES.
ModuleRecord kt14Record() {
    // The version 1.4.0 gives this record version level 15 and the new layout's wireless mode
    // control when read.
    ModuleRecord r = makeRecord(LayoutKind::New, "1.4.0",
                                {{Field::ModelName, "KT_WIFI_PRINTER"},
                                 {Field::DeviceName, "Front counter"},
                                 {Field::MacAddress, "00:11:22:33:44:55"},
                                 {Field::IPAddress, "192.168.1.20"},
                                 {Field::TcpPort, "9100"},
                                 {Field::UdpPort, "6000"},
                                 {Field::IPMode, "STATIC"},
                                 {Field::WifiMode, "Infra"},
                                 {Field::AuthMode, "WPA2PSK"},
                                 {Field::EncryType, "AES"},
                                 {Field::SSID, "shopnet"},
                                 {Field::WPAPSK, "secretkey1"},
                                 {Field::SubnetMask, "255.255.255.0"},
                                 {Field::Gateway, "192.168.1.1"}});
    // The byte 'A' at AutoDisconnect is read back as "Enabled", as NewLayoutCopiesEveryField
    // expects.
    setByte(r, LayoutKind::New, Field::AutoDisconnect, 'A');
    // A raw byte, not a text: the read shows it as wireless mode 2.
    setByte(r, LayoutKind::New, Field::WirelessMode, 2);
    return r;
}

SettingsFormState mgrForm(SettingsMode mode = SettingsMode::Usb,
                          std::string_view model = "QX4200") {
    // USB mode and the QX4200 model are the defaults most tests need; the model passed here
    // decides whether Switch Ethernet is shown, as the SettingsProfile test checks.
    return openSettingsForm(settingsFormProfile(Deliverable::mgr), mode, model);
}

SettingsReadOutcome read(const ModuleRecord& r, SettingsShared& shared,
                         SettingsFormState s = mgrForm()) {
    // Runs a read the way the window does: beginRead first, then applyRecord with the record. The
    // state is taken by value so a test can pass in the state left by an earlier read and see what
    // carries over.
    return applyRecord(beginRead(std::move(s)), r, shared);
}

SettingsFormState readState(const ModuleRecord& r) {
    // A fresh SettingsShared on each call, so process-wide values from earlier reads never leak
    // into the tests that use this helper.
    SettingsShared shared;
    return read(r, shared).state;
}

// ---- READ SETTING ----------------------------------------------------------------------

TEST(SettingsRead, LanPrinterHidesWifiAndShowsPing) {
    ModuleRecord r = makeRecord(LayoutKind::LanPRT, "1.0.1",
                                {{Field::ModelName, "LanPRT"},
                                 {Field::MacAddress, "00:11:22:33:44:66"},
                                 {Field::IPMode, "STATIC"},
                                 {Field::SubnetMask, "255.255.0.0"},
                                 {Field::Gateway, "10.0.0.1"}});
    // A non-zero UsingPing byte is read as enabled.
    setByte(r, LayoutKind::LanPRT, Field::UsingPing, 1);
    SettingsShared shared;
    const SettingsReadOutcome out = read(r, shared);
    ASSERT_TRUE(out.ok);
    // A successful read beeps and shows no error box.
    EXPECT_TRUE(out.beep);
    EXPECT_TRUE(out.errorBox.empty());
    const SettingsFormState& s = out.state;
    EXPECT_EQ(s.layout, LayoutKind::LanPRT);
    EXPECT_FALSE(s.wifiGroupShown);
    EXPECT_FALSE(s.scanEnabled);
    EXPECT_TRUE(s.usingPingShown);
    EXPECT_EQ(s.values.usingPing, kEnabled);
    EXPECT_FALSE(s.wirelessModeShown);
    // Reading a LAN printer sets the process-wide write setting to 15, and the version text 1.0.1
    // gives level 11; both live in shared, not in the form state.
    EXPECT_EQ(shared.writeOnlyPrtSetting, 15);
    EXPECT_EQ(shared.versionLevel, 11);
    EXPECT_EQ(s.values.subnetMask, 0xFFFF0000u);
    EXPECT_EQ(s.values.gateway, 0x0A000001u);
    // Auto disconnect byte 0 in the LanPRT record.
    EXPECT_TRUE(s.autoDisconnectShown);
    EXPECT_EQ(s.values.autoDisconnect, kDisabled);

    // A Wi-Fi printer read afterwards puts the process-wide value back.
    const ModuleRecord wifi =
        makeRecord(LayoutKind::WiFiPRT, "1.0.1", {{Field::ModelName, "WiFiPRT"}});
    // The LAN printer's state is passed on, so the Wi-Fi read must itself undo what that read hid
    // and showed; shared is the same object, so its 15 is overwritten with 25.
    const SettingsReadOutcome next = read(wifi, shared, s);
    EXPECT_EQ(next.state.layout, LayoutKind::WiFiPRT);
    EXPECT_TRUE(next.state.wifiGroupShown);
    EXPECT_FALSE(next.state.usingPingShown);
    EXPECT_EQ(shared.writeOnlyPrtSetting, 25);
}

TEST(SettingsRead, NewLayoutCopiesEveryField) {
    SettingsShared shared;
    const SettingsReadOutcome out = read(kt14Record(), shared);
    ASSERT_TRUE(out.ok);
    const SettingsFormState& s = out.state;
    EXPECT_EQ(s.layout, LayoutKind::New);
    // The new layout both shows and enables wireless mode; the KT41WMgr table further down shows
    // that these two can differ.
    EXPECT_EQ(shared.versionLevel, 15);
    EXPECT_TRUE(s.wirelessModeShown);
    EXPECT_TRUE(s.wirelessModeEnabled);
    EXPECT_EQ(s.values.wirelessMode, 2);

    SettingsFormValues want;
    want.modelName = "KT_WIFI_PRINTER";
    want.deviceName = "Front counter";
    want.macAddress = "00:11:22:33:44:55";
    want.moduleVersion = "1.4.0";
    want.ipMode = "STATIC";
    want.ipAddress = 0xC0A80114u;
    want.subnetMask = 0xFFFFFF00u;
    want.gateway = 0xC0A80101u;
    want.tcpPort = "9100";
    want.udpPort = "6000";
    want.autoDisconnect = "Enabled";
    want.wifiMode = "Infra";
    want.ssid = "shopnet";
    want.wpaPsk = "secretkey1";  // the shared key slot: WEP Key disabled, so empty
    want.authMode = "WPA2PSK";
    want.encryType = "AES";
    want.wirelessMode = 2;
    // SettingsFormValues is compared whole, so any field the read fills that this list leaves at
    // its default fails the test.
    EXPECT_EQ(s.values, want);
    EXPECT_FALSE(s.wepKeyEnabled);
    EXPECT_TRUE(s.wpaPskEnabled);
    // The read rebuilds the lists from the record's own choices: Infra decides the auth list,
    // WPA2PSK the encryption list.
    EXPECT_EQ(s.authItems, settingsAuthItemsFor(kWifiModeInfra, false));
    EXPECT_EQ(s.encryItems, (std::vector<std::string_view>{kEncryTkip, kEncryAes}));
    EXPECT_TRUE(s.maskGatewayEnabled);
    EXPECT_TRUE(s.maskGatewayControlsExist);
    // After a good read the window leaves busy, enables every button, shows the pages, and the
    // interface button offers a switch to virtual COM.
    EXPECT_FALSE(s.busy);
    EXPECT_TRUE(s.writeEnabled);
    EXPECT_TRUE(s.factoryDefaultEnabled);
    EXPECT_TRUE(s.switchEthernetEnabled);
    EXPECT_TRUE(s.readEnabled);
    EXPECT_TRUE(s.pagesShown);
    EXPECT_EQ(s.interfaceButtonCaption, kSwitchVirtualCom);
    EXPECT_EQ(s.message, kReadSettingOk);
}

TEST(SettingsRead, TextsAreCutAtTheirCopyLengths) {
    // A full 16-byte device name and 6-byte port (no NUL in the slot) show one
    // character less; SSID and key are copied over their whole read length.
    const std::string ssid32(32, 's');
    const ModuleRecord r = makeRecord(LayoutKind::New, "1.4.0",
                                      {{Field::ModelName, "KT_WIFI_PRINTER"},
                                       {Field::DeviceName, "ABCDEFGHIJKLMNOP"},
                                       {Field::TcpPort, "123456"},
                                       {Field::WifiMode, "Infra"},
                                       {Field::AuthMode, "OPEN"},
                                       {Field::EncryType, "WEP"},
                                       {Field::SSID, ssid32},
                                       {Field::Key, std::string(26, 'k')}});
    const SettingsFormState s = readState(r);
    EXPECT_EQ(s.values.deviceName, "ABCDEFGHIJKLMNO");
    EXPECT_EQ(s.values.tcpPort, "12345");
    EXPECT_EQ(s.values.ssid, ssid32);
    EXPECT_EQ(s.values.wepKey, std::string(26, 'k'));
    // The key text went to the WEP key because the encryption is WEP, so the WPA-PSK field stays
    // empty.
    EXPECT_TRUE(s.values.wpaPsk.empty());
}

TEST(SettingsRead, UnversionedModuleGetsOldLayoutWithoutMaskAndGateway) {
    const ModuleRecord r = makeRecord(LayoutKind::Old, "V1.0",
                                      {{Field::ModelName, "QX_WIFI_IFBOARD"},
                                       {Field::IPMode, "STATIC"},
                                       {Field::WifiMode, "Infra"},
                                       {Field::AuthMode, "OPEN"},
                                       {Field::EncryType, "NONE"}});
    SettingsShared shared;
    const SettingsFormState s = read(r, shared).state;
    // The version text V1.0 gives level -1, the value the FACTORY DEFAULT table below calls
    // unversioned.
    EXPECT_EQ(shared.versionLevel, -1);
    EXPECT_EQ(s.layout, LayoutKind::Old);
    EXPECT_FALSE(s.maskGatewayEnabled);
    // Not just disabled: in the old layout the mask and gateway controls do not exist at all.
    EXPECT_FALSE(s.maskGatewayControlsExist);
    EXPECT_FALSE(s.autoDisconnectShown);
    EXPECT_FALSE(s.wirelessModeEnabled);
    EXPECT_FALSE(s.wirelessModeShown);
    EXPECT_FALSE(s.wepKeyEnabled);
    EXPECT_FALSE(s.wpaPskEnabled);

    // The next read of a newer module brings the controls back.
    const SettingsFormState next = readState(kt14Record());
    EXPECT_TRUE(next.maskGatewayControlsExist);
}

TEST(SettingsRead, ModelNameWithoutSixCharactersFailsTheRead) {
    // Zero, two and five characters, plus a seven-byte text whose NUL after "KT" leaves only two
    // readable characters; passing the length keeps the NUL and what follows it in the string.
    const std::string cases[] = {"", "KT", "ABCDE", std::string("KT\0WIFI", 7)};
    for (const std::string& model : cases) {
        SCOPED_TRACE(model);
        ModuleRecord r = kt14Record();
        // The model name sits at the record's start here; zeroing 16 bytes first removes the rest
        // of the longer model text.
        std::fill(r.begin(), r.begin() + 16, 0);
        std::copy(model.begin(), model.end(), r.begin());
        SettingsShared shared;
        const SettingsReadOutcome out = read(r, shared);
        EXPECT_FALSE(out.ok);
        // A failed read neither beeps nor keeps the pages shown, and only READ SETTING stays
        // enabled so the user can try again.
        EXPECT_FALSE(out.beep);
        EXPECT_EQ(out.errorBox, kReadUsbConfigError);
        const SettingsFormState& s = out.state;
        EXPECT_EQ(s.message, kReadSettingFailed);
        EXPECT_FALSE(s.writeEnabled);
        EXPECT_FALSE(s.factoryDefaultEnabled);
        EXPECT_FALSE(s.switchEthernetEnabled);
        EXPECT_TRUE(s.readEnabled);
        EXPECT_FALSE(s.busy);
        EXPECT_FALSE(s.pagesShown);
        // The caption goes back to switching to printer class, unlike the virtual COM caption
        // after a good read.
        EXPECT_EQ(s.interfaceButtonCaption, kSwitchPrinterClass);
        // Nothing of the record reached the fields but its version.
        EXPECT_TRUE(s.values.ssid.empty());
        EXPECT_TRUE(s.values.wpaPsk.empty());
        EXPECT_EQ(s.values.moduleVersion, "1.4.0");
    }
}

TEST(SettingsRead, UnknownListTextsLeaveNoSelection) {
    // Texts are matched exactly: lower-case "dhcp" matches no list item, just as WPA3 and GCMP do
    // not.
    const ModuleRecord r = makeRecord(LayoutKind::New, "1.4.0",
                                      {{Field::ModelName, "KT_WIFI_PRINTER"},
                                       {Field::IPMode, "dhcp"},
                                       {Field::WifiMode, "Infra"},
                                       {Field::AuthMode, "WPA3"},
                                       {Field::EncryType, "GCMP"}});
    const SettingsFormState s = readState(r);
    EXPECT_TRUE(s.values.ipMode.empty());
    // With no IP mode selected the DHCP lock never applies, so the addresses stay editable.
    EXPECT_TRUE(s.addressesEnabled);
    // Infra is in its list, so that choice alone is selected.
    EXPECT_EQ(s.values.wifiMode, kWifiModeInfra);
    EXPECT_TRUE(s.values.authMode.empty());
    EXPECT_TRUE(s.values.encryType.empty());
}

TEST(SettingsRead, DhcpRecordLocksAddressesAndWifiMode) {
    ModuleRecord r = kt14Record();
    // Writes DHCP straight at offset 78, length 8, over the record's STATIC; the read then reports
    // the DHCP item.
    writeField(r, 78, 8, "DHCP");
    const SettingsFormState s = readState(r);
    EXPECT_EQ(s.values.ipMode, kIpModeDhcp);
    EXPECT_FALSE(s.addressesEnabled);
    // DHCP locks the wireless mode as well as the addresses, with Infra kept selected.
    EXPECT_FALSE(s.wifiModeEnabled);
    EXPECT_EQ(s.values.wifiMode, kWifiModeInfra);
    // The rules ran while busy, then the record's own choices were selected.
    EXPECT_EQ(s.values.authMode, kAuthWpa2Psk);
    EXPECT_EQ(s.values.encryType, kEncryAes);
}

TEST(SettingsRead, BeginDisablesTheButtonsOnlyInUsbMode) {
    // Starting a new read from a good state empties every value, falls back to the old layout and
    // disables all four buttons while busy.
    const SettingsFormState usb = beginRead(readState(kt14Record()));
    EXPECT_TRUE(usb.busy);
    EXPECT_EQ(usb.message, kReadingSettings);
    EXPECT_EQ(usb.values, SettingsFormValues{});
    EXPECT_EQ(usb.layout, LayoutKind::Old);
    EXPECT_FALSE(usb.writeEnabled || usb.factoryDefaultEnabled || usb.switchEthernetEnabled ||
                 usb.readEnabled);

    SettingsShared shared;
    // In network mode READ SETTING is hidden and disabled, and beginRead leaves WRITE enabled,
    // because only USB mode disables the buttons.
    const SettingsFormState net = read(kt14Record(), shared, mgrForm(SettingsMode::Network)).state;
    EXPECT_FALSE(net.readShown);
    EXPECT_FALSE(net.readEnabled);
    const SettingsFormState again = beginRead(net);
    EXPECT_TRUE(again.writeEnabled);
}

TEST(SettingsRead, LaterReadKeepsNoLocksOfTheEarlierPrinter) {
    // A WiFiPRT record with DHCP and WPA2ENP leaves the addresses locked and the enterprise user
    // field shown.
    const ModuleRecord enterprise = makeRecord(LayoutKind::WiFiPRT, "1.0.1",
                                               {{Field::ModelName, "WiFiPRT"},
                                                {Field::IPMode, "DHCP"},
                                                {Field::WifiMode, "Infra"},
                                                {Field::AuthMode, "WPA2ENP"}});
    SettingsShared shared;
    const SettingsFormState first = read(enterprise, shared).state;
    ASSERT_TRUE(first.enterpriseShown);
    ASSERT_FALSE(first.addressesEnabled);
    // A LAN printer whose IP mode text is not in the list runs no rule.
    const ModuleRecord lan = makeRecord(LayoutKind::LanPRT, "1.0.1",
                                        {{Field::ModelName, "LanPRT"}, {Field::IPMode, "?"}});
    // Passing the first state on checks that the LAN read clears those locks itself instead of
    // waiting for a rule to run.
    const SettingsFormState s = read(lan, shared, first).state;
    EXPECT_TRUE(s.values.ipMode.empty());
    EXPECT_TRUE(s.addressesEnabled);
    EXPECT_TRUE(s.wifiModeEnabled);
    EXPECT_FALSE(s.enterpriseShown);
    EXPECT_TRUE(s.keyLabelsShown);
}

TEST(SettingsRead, FailedUsbReads) {
    struct Case {
        UsbSettingsRead read;
        std::string_view box;
        bool factoryDefault;
    };
    // Default-constructed, with no open or read result set; the table expects it to leave FACTORY
    // DEFAULT disabled.
    UsbSettingsRead absent;
    UsbSettingsRead shortRecord;
    shortRecord.open = UsbOpenResult::Opened;
    shortRecord.read = UsbReadResult::Incomplete;
    UsbSettingsRead busy;
    busy.open = UsbOpenResult::NodeBusy;
    // A short read that also raised an unexpected error; the error flag wins and the box becomes
    // kGetUsbConfigError.
    UsbSettingsRead thrown = shortRecord;
    thrown.unexpectedError = true;
    const Case cases[] = {
        {absent, kReadUsbConfigError, false},
        {shortRecord, kReadUsbConfigError, true},
        {busy, kReadUsbConfigError, true},
        {thrown, kGetUsbConfigError, false},
    };
    for (const Case& c : cases) {
        SettingsShared shared;
        const SettingsReadOutcome out =
            finishUsbRead(beginRead(readState(kt14Record())), c.read, shared);
        EXPECT_FALSE(out.ok);
        EXPECT_EQ(out.errorBox, c.box);
        EXPECT_EQ(out.state.factoryDefaultEnabled, c.factoryDefault);
        EXPECT_FALSE(out.state.writeEnabled);
        EXPECT_FALSE(out.state.switchEthernetEnabled);
        EXPECT_TRUE(out.state.readEnabled);
        EXPECT_FALSE(out.state.busy);
        EXPECT_EQ(out.state.message, kReadSettingFailed);
        EXPECT_EQ(out.state.interfaceButtonCaption, kSwitchPrinterClass);
        // A failed USB read leaves the process-wide values at their defaults.
        EXPECT_EQ(shared, SettingsShared{});
    }

    UsbSettingsRead good = shortRecord;
    good.read = UsbReadResult::Ok;
    good.record = kt14Record();
    SettingsShared shared;
    // The same result with an Ok read and a full record succeeds, so the failures above come from
    // the result fields alone.
    EXPECT_TRUE(finishUsbRead(beginRead(mgrForm()), good, shared).ok);
}

// ---- list rules --------------------------------------------------------------------------

TEST(SettingsRules, AdhocDropsWpaPskToOpen) {
    // WPAPSK is chosen under Infra first so that the switch to Adhoc has something to drop.
    SettingsFormState s = selectAuthMode(readState(kt14Record()), kAuthWpaPsk);
    ASSERT_EQ(s.values.authMode, kAuthWpaPsk);
    s = selectWifiMode(s, kWifiModeAdhoc);
    // Adhoc offers four auth modes and no WPA-PSK ones, so the choice falls to OPEN, the first
    // item, and the encryption to NONE.
    EXPECT_EQ(s.authItems,
              (std::vector<std::string_view>{kAuthOpen, kAuthShared, kAuthWepAuto, kAuthWpaNone}));
    EXPECT_EQ(s.values.authMode, kAuthOpen);
    EXPECT_EQ(s.encryItems, (std::vector<std::string_view>{kEncryNone, kEncryWep}));
    EXPECT_EQ(s.values.encryType, kEncryNone);
    EXPECT_FALSE(s.wepKeyEnabled);
    EXPECT_FALSE(s.wpaPskEnabled);
    // Both keys end up disabled and the passphrase read from the record is cleared.
    EXPECT_TRUE(s.values.wpaPsk.empty());
}

TEST(SettingsRules, DhcpForcesInfraAndStaticOnlyUnlocks) {
    SettingsFormState s = selectWifiMode(readState(kt14Record()), kWifiModeAdhoc);
    s = selectAuthMode(s, kAuthShared);
    // Selecting DHCP switches Adhoc back to Infra and locks both the mode and the addresses.
    s = selectIpMode(s, kIpModeDhcp);
    EXPECT_EQ(s.values.wifiMode, kWifiModeInfra);
    EXPECT_FALSE(s.wifiModeEnabled);
    EXPECT_FALSE(s.addressesEnabled);
    EXPECT_EQ(s.values.authMode, kAuthShared);  // still offered under Infra
    const SettingsFormState before = s;
    // Going back to STATIC only unlocks: it does not restore Adhoc or touch the auth mode.
    s = selectIpMode(s, kIpModeStatic);
    EXPECT_TRUE(s.wifiModeEnabled);
    EXPECT_TRUE(s.addressesEnabled);
    EXPECT_EQ(s.values.wifiMode, kWifiModeInfra);
    EXPECT_EQ(s.values.authMode, before.values.authMode);
}

TEST(SettingsRules, BusyPicksFirstItemsOtherwisePreviousChoiceStays) {
    SettingsFormState s = selectWifiMode(readState(kt14Record()), kWifiModeAdhoc);
    s = selectAuthMode(s, kAuthWepAuto);

    // When not busy, a choice that is still offered stays: WEPAUTO is in the Infra list, and WEP
    // stays with it.
    SettingsFormState kept = selectWifiMode(s, kWifiModeInfra);
    EXPECT_EQ(kept.values.authMode, kAuthWepAuto);
    EXPECT_EQ(kept.values.encryType, kEncryWep);

    SettingsFormState busy = s;
    // Busy is what a read sets while its rules run; then every list change selects the first item.
    busy.busy = true;
    busy = selectWifiMode(busy, kWifiModeInfra);
    EXPECT_EQ(busy.values.authMode, kAuthOpen);
    EXPECT_EQ(busy.values.encryType, kEncryNone);

    // Encryption: AES survives a change between WPA modes unless busy.
    SettingsFormState wpa = readState(kt14Record());  // WPA2PSK / AES
    // AES is offered under WPAPSK, so it stays when not busy; busy takes the first item, TKIP.
    EXPECT_EQ(selectAuthMode(wpa, kAuthWpaPsk).values.encryType, kEncryAes);
    wpa.busy = true;
    EXPECT_EQ(selectAuthMode(wpa, kAuthWpaPsk).values.encryType, kEncryTkip);
}

TEST(SettingsRules, EncryptionEnablesOnlyItsKeyAndClearsBoth) {
    struct Case {
        std::string_view auth, encry;
        bool wep, wpa;
    };
    const Case cases[] = {
        {kAuthOpen, kEncryNone, false, false},
        {kAuthOpen, kEncryWep, true, false},
        {kAuthWpaPsk, kEncryTkip, false, true},
        {kAuthWpa2Psk, kEncryAes, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.encry));
        SettingsFormState s = selectAuthMode(readState(kt14Record()), c.auth);
        // A passphrase typed before the change shows that the change clears keys that were already
        // filled.
        s = setKeyText(s, SettingsKeyField::WpaPsk, "typed");
        s = selectEncryType(s, c.encry);
        EXPECT_EQ(s.wepKeyEnabled, c.wep);
        EXPECT_EQ(s.wpaPskEnabled, c.wpa);
        EXPECT_TRUE(s.values.wepKey.empty());
        EXPECT_TRUE(s.values.wpaPsk.empty());
        // Covering is checked for KT41WMgr further down; in none of these mgr cases is a key
        // covered.
        EXPECT_FALSE(s.wepKeyCovered || s.wpaPskCovered);
    }
}

TEST(SettingsRules, DisabledFieldRefusesText) {
    SettingsFormState s = readState(kt14Record());  // AES: WEP Key disabled
    // WEP Key is disabled under AES, so the typed text is dropped instead of stored.
    s = setKeyText(s, SettingsKeyField::WepKey, "1234567890");
    EXPECT_TRUE(s.values.wepKey.empty());
    // The enterprise user field is disabled outside WPA2ENP and refuses text the same way.
    s = setKeyText(s, SettingsKeyField::EnterpriseUser, "alice");
    EXPECT_TRUE(s.values.enterpriseUser.empty());
    s = setKeyText(s, SettingsKeyField::WpaPsk, "newpassphrase");
    EXPECT_EQ(s.values.wpaPsk, "newpassphrase");
}

TEST(SettingsRules, Wpa2EnterpriseOnWifiPrinter) {
    ModuleRecord r = makeRecord(LayoutKind::WiFiPRT, "1.0.1",
                                {{Field::ModelName, "WiFiPRT"},
                                 {Field::WifiMode, "Infra"},
                                 {Field::AuthMode, "WPA2ENP"},
                                 {Field::EncryType, "AES"},
                                 {Field::WPAPSK, "password1"},
                                 {Field::WPA2ENP, "alice"}});
    SettingsFormState s = readState(r);
    // On a WiFiPRT record the auth list grows to six items, ending in WPA2ENP, and that choice
    // offers AES only.
    EXPECT_EQ(s.authItems,
              (std::vector<std::string_view>{kAuthOpen, kAuthShared, kAuthWepAuto, kAuthWpaPsk,
                                             kAuthWpa2Psk, kAuthWpa2Enp}));
    EXPECT_EQ(s.values.authMode, kAuthWpa2Enp);
    EXPECT_EQ(s.encryItems, std::vector<std::string_view>{kEncryAes});
    EXPECT_EQ(s.values.encryType, kEncryAes);
    EXPECT_TRUE(s.enterpriseShown);
    EXPECT_TRUE(s.enterpriseUserEnabled);
    // The key labels hide while the enterprise field shows; the WPA-PSK field stays enabled and
    // holds the record's password.
    EXPECT_FALSE(s.keyLabelsShown);
    EXPECT_FALSE(s.wepKeyEnabled);
    EXPECT_TRUE(s.wpaPskEnabled);
    EXPECT_EQ(s.values.enterpriseUser, "alice");
    EXPECT_EQ(s.values.wpaPsk, "password1");

    // Leaving enterprise hides and empties the user field.
    const SettingsFormState psk = selectAuthMode(s, kAuthWpa2Psk);
    EXPECT_FALSE(psk.enterpriseShown);
    EXPECT_FALSE(psk.enterpriseUserEnabled);
    EXPECT_TRUE(psk.keyLabelsShown);
    EXPECT_TRUE(psk.values.enterpriseUser.empty());
    EXPECT_EQ(psk.values.encryType, kEncryAes);

    // Ad-hoc never offers it; a module without the field never either.
    EXPECT_EQ(itemIndex(selectWifiMode(s, kWifiModeAdhoc).authItems, kAuthWpa2Enp), -1);
    EXPECT_EQ(itemIndex(readState(kt14Record()).authItems, kAuthWpa2Enp), -1);
}

TEST(SettingsRules, ScannedNetworkSetsOfferedChoices) {
    struct Case {
        int alg, cipher;
        std::string_view auth, encry;
    };
    // Start: WPA2PSK / AES, Infra.
    const Case cases[] = {
        {7, 2, kAuthWpa2Psk, kEncryTkip}, {1, 0, kAuthOpen, kEncryNone},
        {2, 5, kAuthShared, kEncryWep},   {2, 0x101, kAuthShared, kEncryWep},
        {4, 4, kAuthWpaPsk, kEncryAes},   {3, 9, kAuthWpa2Psk, kEncryAes},
        {5, 2, kAuthWpa2Psk, kEncryTkip},  // WPANONE is not offered under Infra
        {6, 4, kAuthWpa2Psk, kEncryAes},   // nor WPA2ENP without its field
    };
    for (const Case& c : cases) {
        // Joins both numbers into one trace value: for example, alg 2 and cipher 5 give 2005.
        SCOPED_TRACE(c.alg * 1000 + c.cipher);
        const SettingsFormState s =
            chooseScannedNetwork(readState(kt14Record()), "cafe", c.alg, c.cipher);
        EXPECT_EQ(s.values.ssid, "cafe");
        EXPECT_EQ(s.values.authMode, c.auth);
        EXPECT_EQ(s.values.encryType, c.encry);
    }
}

// ---- FACTORY DEFAULT ------------------------------------------------------------------------

TEST(FactoryDefault, PlanByModelAndSide) {
    // Two process-wide states as two earlier reads would leave them; the plan depends on them as
    // well as on the model and the side.
    SettingsShared levelled{15, 25};
    SettingsShared unversioned{-1, 15};
    struct Case {
        std::string_view model;
        int crossNet;
        const SettingsShared* shared;
        FactoryDefaultPlan want;
    };
    // The plan expected for KT420, QX5400, QX4200 and QX5200 on side 1, whichever shared state is
    // passed.
    const FactoryDefaultPlan lan{true, "LanPRT", LayoutKind::LanPRT, false, 15};
    const Case cases[] = {
        {"KT410", 0, &levelled, {true, "KT_WIFI_PRINTER", LayoutKind::New, true, 25}},
        {"KT410", 1, &unversioned, {true, "KT_WIFI_PRINTER", LayoutKind::New, true, 15}},
        {"QX3100", 0, &unversioned, {true, "WiFiPRT", LayoutKind::WiFiPRT, true, 25}},
        {"QX3100X", 0, &unversioned, {true, "WiFiPRT", LayoutKind::WiFiPRT, true, 25}},
        {"KT420", 1, &levelled, lan},
        {"QX5400", 1, &levelled, lan},
        {"QX4200", 0, &levelled, {true, "QX_WIFI_IFBOARD", LayoutKind::New, true, 25}},
        {"QX5300", 0, &unversioned, {true, "QX_WIFI_IFBOARD", LayoutKind::Old, true, 25}},
        {"QX4200", 1, &levelled, lan},
        {"QX5200", 1, &unversioned, lan},
        {"TM100", 0, &levelled, FactoryDefaultPlan{}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.model) + " " + std::to_string(c.crossNet));
        // A model the table does not know yields a default-constructed plan, as the TM100 row
        // shows.
        EXPECT_EQ(factoryDefaultPlan(c.model, c.crossNet, *c.shared), c.want);
    }
}

TEST(FactoryDefault, MacMustBeComplete) {
    SettingsFormState s = readState(kt14Record());
    EXPECT_EQ(factoryDefaultMacCheck(s, 0).check, FactoryMacCheck::Complete);
    EXPECT_EQ(factoryDefaultMacCheck(s, 1).check, FactoryMacCheck::Complete);
    // Empty, one digit short and one digit too long: each counts as incomplete.
    for (const std::string mac : {"", "00:11:22:33:44:5", "00:11:22:33:44:555"}) {
        s.values.macAddress = mac;
        // Side 1 refuses outright while side 0 only asks, each with its own message.
        EXPECT_EQ(factoryDefaultMacCheck(s, 1),
                  (FactoryMacVerdict{FactoryMacCheck::Refuse, kMacMissingLan}));
        EXPECT_EQ(factoryDefaultMacCheck(s, 0),
                  (FactoryMacVerdict{FactoryMacCheck::Ask, kMacMissingWifi}));
    }
}

TEST(FactoryDefault, KT410OnItsWifiSide) {
    // The last read was an old-layout module: the plan moves to the new one.
    SettingsShared shared;
    // An old-layout read in a KT410 form; the plan below still chooses the new layout from the
    // model.
    SettingsFormState s = read(makeRecord(LayoutKind::Old, "V1.0",
                                          {{Field::ModelName, "QX_WIFI_IFBOARD"},
                                           {Field::MacAddress, "00:11:22:33:44:55"},
                                           {Field::IPMode, "DHCP"},
                                           {Field::WifiMode, "Infra"},
                                           {Field::AuthMode, "WPAPSK"},
                                           {Field::EncryType, "TKIP"},
                                           {Field::WPAPSK, "secret"}}),
                               shared, mgrForm(SettingsMode::Usb, "KT410"))
                              .state;
    const FactoryDefaultPlan plan = factoryDefaultPlan("KT410", 0, shared);
    ASSERT_EQ(factoryDefaultMacCheck(s, 0).check, FactoryMacCheck::Complete);
    // fillFactoryDefaults also takes the side and the shared state, and leaves busy off when it is
    // done.
    s = fillFactoryDefaults(s, plan, 0, shared);

    EXPECT_EQ(s.layout, LayoutKind::New);
    EXPECT_FALSE(s.busy);
    const SettingsFormValues& v = s.values;
    EXPECT_EQ(v.modelName, "KT_WIFI_PRINTER");
    EXPECT_EQ(v.deviceName, "KT_WIFI_PRINTER");
    EXPECT_EQ(v.ssid, "CORVANTI");
    EXPECT_EQ(v.ipMode, kIpModeStatic);
    EXPECT_TRUE(s.addressesEnabled);
    EXPECT_TRUE(s.wifiModeEnabled);
    EXPECT_EQ(v.ipAddress, 0xC0A8C0A8u);
    EXPECT_EQ(v.subnetMask, 0xFFFFFF00u);
    EXPECT_EQ(v.gateway, 0xC0A8C001u);
    EXPECT_TRUE(s.maskGatewayControlsExist);
    EXPECT_EQ(v.tcpPort, "9100");
    EXPECT_EQ(v.udpPort, "6000");
    EXPECT_EQ(v.autoDisconnect, kEnabled);
    EXPECT_EQ(v.wifiMode, kWifiModeAdhoc);
    EXPECT_EQ(v.authMode, kAuthOpen);
    EXPECT_EQ(v.encryType, kEncryNone);
    EXPECT_TRUE(v.wpaPsk.empty());
    // The MAC is not reset to a default: the one read from the module stays.
    EXPECT_EQ(v.macAddress, "00:11:22:33:44:55");
}

TEST(FactoryDefault, QX4200OnItsLanSide) {
    SettingsShared shared;
    // After a Wi-Fi read, the LAN-side plan switches to LanPRT and sets the process-wide write
    // setting to 15, as a LAN read would.
    SettingsFormState s = read(kt14Record(), shared).state;
    const FactoryDefaultPlan plan = factoryDefaultPlan("QX4200", 1, shared);
    s = fillFactoryDefaults(s, plan, 1, shared);
    EXPECT_EQ(s.layout, LayoutKind::LanPRT);
    EXPECT_FALSE(s.wifiGroupShown);
    EXPECT_EQ(shared.writeOnlyPrtSetting, 15);
    EXPECT_EQ(s.values.modelName, "LanPRT");
    EXPECT_EQ(s.values.deviceName, "Front counter");  // the LAN side keeps it
    EXPECT_EQ(s.values.subnetMask, 0xFFFFFF00u);
    EXPECT_EQ(s.values.gateway, 0xC0A8C001u);
    EXPECT_EQ(s.values.autoDisconnect, kDisabled);
    EXPECT_EQ(s.values.usingPing, kDisabled);
    EXPECT_EQ(s.values.ipMode, kIpModeStatic);
}

TEST(FactoryDefault, IfBoardGetsAdhocSsidAndUnknownModelKeepsItsType) {
    SettingsShared shared;
    SettingsFormState s = read(kt14Record(), shared).state;
    // QX5200 on side 0 gets the board model as its device name and an SSID with an ad-hoc suffix.
    const SettingsFormState board =
        fillFactoryDefaults(s, factoryDefaultPlan("QX5200", 0, shared), 0, shared);
    EXPECT_EQ(board.values.ssid, "CORVANTI-ADHOC");
    EXPECT_EQ(board.values.deviceName, "QX_WIFI_IFBOARD");

    // An empty plan still fills defaults: the layout and model stay those of the last read, while
    // the SSID gets the same default as in the KT410 test.
    const SettingsFormState other =
        fillFactoryDefaults(s, factoryDefaultPlan("TM100", 0, shared), 0, shared);
    EXPECT_EQ(other.layout, LayoutKind::New);
    EXPECT_EQ(other.values.modelName, "KT_WIFI_PRINTER");
    EXPECT_EQ(other.values.ssid, "CORVANTI");
}

// ---- the other programs -----------------------------------------------------------------

SettingsFormState kt41Read(std::string_view version, SettingsShared& shared) {
    // Picks the layout the KT41WMgr read is expected to use: texts starting with 1.3.3, 1.3.4 or
    // 1.4 get the new layout, so "1.4.x" counts as new.
    const LayoutKind kind =
        version.starts_with("1.3.3") || version.starts_with("1.3.4") || version.starts_with("1.4")
            ? LayoutKind::New
            : LayoutKind::Old;
    ModuleRecord r = makeRecord(kind, version,
                                {{Field::ModelName, "KT_WIFI_PRINTER"},
                                 {Field::IPMode, "STATIC"},
                                 {Field::WifiMode, "Infra"},
                                 {Field::AuthMode, "WPA2PSK"},
                                 {Field::EncryType, "AES"},
                                 {Field::WPAPSK, "secretkey1"}},
                                Deliverable::KT41WMgr);
    // Bytes set by offset in KT41WMgr's record, outside the field list above; the one at 238 only
    // in the new layout.
    r[250] = 'A';
    if (kind == LayoutKind::New) r[238] = 0;
    const SettingsFormProfile p = settingsFormProfile(Deliverable::KT41WMgr);
    // KT41WMgr's own profile, opened in USB mode with no model.
    return read(r, shared, openSettingsForm(p, SettingsMode::Usb, "")).state;
}

TEST(KT41SettingsForm, LayoutAndLevelByVersionText) {
    struct Case {
        std::string_view version;
        LayoutKind layout;
        int level;
        bool wireless;
    };
    const Case cases[] = {
        {"1.3.3", LayoutKind::New, 14, false}, {"1.3.4", LayoutKind::New, 14, false},
        {"1.4", LayoutKind::New, 14, false},   {"1.4.1", LayoutKind::New, 15, true},
        {"1.5", LayoutKind::Old, 15, true},    {"1.3", LayoutKind::Old, 13, false},
        {"V1.4.", LayoutKind::Old, 13, false}, {"1.4.x", LayoutKind::New, 15, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.version));
        SettingsShared shared;
        const SettingsFormState s = kt41Read(c.version, shared);
        EXPECT_EQ(s.layout, c.layout);
        EXPECT_EQ(shared.versionLevel, c.level);
        EXPECT_EQ(s.wirelessModeShown, c.wireless);
        // Shown follows the level (15 shows, 13 and 14 hide) while enabled follows the layout, so
        // 1.5 is shown but disabled and 1.4 is enabled but hidden.
        EXPECT_EQ(s.wirelessModeEnabled, c.layout == LayoutKind::New);
        EXPECT_TRUE(s.autoDisconnectShown);
        EXPECT_EQ(s.values.autoDisconnect, kEnabled);
        EXPECT_TRUE(s.moduleVersionShown);
        // FACTORY DEFAULT stays disabled in KT41WMgr whatever the version.
        EXPECT_FALSE(s.factoryDefaultEnabled);
        EXPECT_EQ(s.values.authMode, kAuthWpa2Psk);
        EXPECT_EQ(s.values.wpaPsk, "secretkey1");
    }
}

TEST(KT41SettingsForm, ChoiceSelectsFirstDependentItemAndIsCopied) {
    SettingsShared shared;
    SettingsFormState s = kt41Read("1.4.1", shared);
    // KT41WMgr keeps copies of the chosen texts as read, the last being the wireless mode text.
    EXPECT_EQ(s.copies, (ChoiceCopies{"STATIC", "Infra", "WPA2PSK", "AES", "Aurto"}));

    s = selectAuthMode(s, kAuthWpaPsk);  // AES offered, yet TKIP is taken
    EXPECT_EQ(s.values.encryType, kEncryTkip);
    s = selectWifiMode(s, kWifiModeInfra);  // the same mode again still resets
    EXPECT_EQ(s.values.authMode, kAuthOpen);
    EXPECT_EQ(s.values.encryType, kEncryNone);
    // Changing the wireless mode refreshes all the copies, including the auth and encryption reset
    // above.
    s = setWirelessMode(s, 1);
    EXPECT_EQ(s.copies, (ChoiceCopies{"STATIC", "Infra", "OPEN", "NONE", "802.11g only"}));
}

TEST(KT41SettingsForm, EncryptionCoversTheKeyThatDoesNotApply) {
    struct Case {
        std::string_view auth, encry;
        bool wepCovered, wpaCovered;
    };
    const Case cases[] = {
        {kAuthOpen, kEncryNone, false, true},
        {kAuthOpen, kEncryWep, false, true},
        {kAuthWpaPsk, kEncryTkip, true, false},
        {kAuthWpa2Psk, kEncryAes, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.encry));
        SettingsShared shared;
        SettingsFormState s = selectAuthMode(kt41Read("1.4.1", shared), c.auth);
        // Both keys are filled first so the test can see which one the encryption change clears.
        s = setKeyText(s, SettingsKeyField::WepKey, "wep");
        s = setKeyText(s, SettingsKeyField::WpaPsk, "wpa");
        s = selectEncryType(s, c.encry);
        EXPECT_EQ(s.wepKeyCovered, c.wepCovered);
        EXPECT_EQ(s.wpaPskCovered, c.wpaCovered);
        // Only the covered key is cleared.
        EXPECT_EQ(s.values.wepKey.empty(), c.wepCovered);
        EXPECT_EQ(s.values.wpaPsk.empty(), c.wpaCovered);
    }
}

TEST(KT41SettingsForm, ApListEntry) {
    const std::string entry = apListEntry("Back office", 87);
    // The entry is the SSID, " , ", then the signal strength with a percent sign; choosing it
    // takes back the SSID alone.
    EXPECT_EQ(entry, "Back office , 87%");
    SettingsShared shared;
    EXPECT_EQ(chooseApListEntry(kt41Read("1.4.1", shared), entry).values.ssid, "Back office");
}

TEST(QX41SettingsForm, OldLayoutOnlyWithFullWidths) {
    const SettingsFormProfile p = settingsFormProfile(Deliverable::QX41WMgr);
    // A 33-character SSID and a 9-digit port, both kept whole in QX41WMgr's old layout.
    const std::string ssid(33, 'n');
    const ModuleRecord r = makeRecord(LayoutKind::Old, "",
                                      {{Field::ModelName, "QX4100 WI-FI PRINTER"},
                                       {Field::TcpPort, "123456789"},
                                       {Field::WifiMode, "Infra"},
                                       {Field::AuthMode, "OPEN"},
                                       {Field::EncryType, "WEP"},
                                       {Field::SSID, ssid},
                                       {Field::Key, "0123456789"}},
                                      Deliverable::QX41WMgr);
    SettingsShared shared;
    const SettingsReadOutcome out = read(r, shared, openSettingsForm(p, SettingsMode::Usb, ""));
    ASSERT_TRUE(out.ok);
    const SettingsFormState& s = out.state;
    EXPECT_EQ(s.layout, LayoutKind::Old);
    EXPECT_EQ(s.values.modelName, "QX4100 WI-FI PRINTER");
    EXPECT_EQ(s.values.tcpPort, "123456789");
    EXPECT_EQ(s.values.ssid, ssid);
    EXPECT_EQ(s.values.wepKey, "0123456789");
    // No version was written, so the version text is empty and its control hidden.
    EXPECT_TRUE(s.values.moduleVersion.empty());
    EXPECT_FALSE(s.moduleVersionShown);
    EXPECT_FALSE(s.autoDisconnectShown);
    EXPECT_FALSE(s.ipModeEnabled);
    EXPECT_FALSE(s.factoryDefaultEnabled);
    // The second argument of settingsFormProfile turns IP mode editing on for QX41WMgr.
    EXPECT_TRUE(
        openSettingsForm(settingsFormProfile(Deliverable::QX41WMgr, true), SettingsMode::Usb, "")
            .ipModeEnabled);
}

TEST(QX41SettingsForm, SemicolonOneIsAskedAgain) {
    const SettingsFormProfile p = settingsFormProfile(Deliverable::QX41WMgr);
    ModuleRecord r{};
    // Only ";1" at the start, with the rest of the record zero.
    r[0] = ';';
    r[1] = '1';
    SettingsShared shared;
    const SettingsReadOutcome out = read(r, shared, openSettingsForm(p, SettingsMode::Usb, ""));
    EXPECT_FALSE(out.ok);
    // QX41WMgr asks for the read again instead of reporting an error.
    EXPECT_EQ(out.errorBox, kReadUsbConfigAgain);
    EXPECT_FALSE(out.state.writeEnabled);

    // mgr knows no such text: the same bytes are a short model name.
    EXPECT_EQ(read(r, shared).errorBox, kReadUsbConfigError);
}

TEST(SettingsProfile, CaptionsAndSwitchEthernet) {
    const SettingsFormProfile mgr = settingsFormProfile(Deliverable::mgr);
    // In USB mode the caption gets " (by USB Printer Class)" appended, without doubling the
    // trailing space of "Main ".
    EXPECT_EQ(settingsWindowCaption(mgr, SettingsMode::Usb, "Main "),
              "Main (by USB Printer Class)");
    EXPECT_EQ(settingsWindowCaption(mgr, SettingsMode::Network, "Main"), "Main");
    // KT41WMgr uses its own fixed title in place of the text passed in.
    EXPECT_EQ(settingsWindowCaption(settingsFormProfile(Deliverable::KT41WMgr), SettingsMode::Usb,
                                    "Main"),
              "Corvanti LAN / WI-FI POS Printer Manager v1.19 (by USB Printer Class)");
    // Switch Ethernet shows only for some models and not in network mode; QX3100 lacks it though
    // QX3100X has it.
    EXPECT_TRUE(showsSwitchEthernet(mgr, SettingsMode::Usb, "QX3100X"));
    EXPECT_TRUE(showsSwitchEthernet(mgr, SettingsMode::Usb, "QX5400"));
    EXPECT_FALSE(showsSwitchEthernet(mgr, SettingsMode::Usb, "QX3100"));
    EXPECT_FALSE(showsSwitchEthernet(mgr, SettingsMode::Network, "QX5400"));
    const SettingsFormState opened = mgrForm(SettingsMode::Usb, "QX5400");
    EXPECT_TRUE(opened.switchEthernetShown);
    // A freshly opened form shows the welcome text.
    EXPECT_EQ(opened.message, "Welcome to Corvanti Printter Manager");
}

}  // namespace
