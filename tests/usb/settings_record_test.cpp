// What the settings window's save writes: the record built from the window's
// state (read back through the same layout) and the check for empty fields.
#include <gtest/gtest.h>

#include <string>

#include "discovery/device_info.h"
#include "usb/settings_record.h"
#include "wifi/wifi_record.h"

namespace {

// Builds a fully filled printer for the round trips. `encry` chooses the key fields: "WEP" gives
// AuthMode SHARED, a filled Key and an empty WPAPSK. Any other value gives WPA2PSK, an empty Key
// and the passphrase.
DeviceInfo wifiPrinter(std::string model, std::string version, std::string encry) {
    DeviceInfo d;
    d.ModelName = std::move(model);
    d.DeviceName = "Counter 2";
    d.MacAddress = "00:11:22:33:44:55";
    d.IPAddress = "192.168.1.40";
    d.TcpPort = "9100";
    d.UdpPort = "6000";
    d.IPMode = "STATIC";
    d.WifiMode = "Infra";
    // Reads `encry` before the next line moves it out. The key fields below must therefore test
    // d.EncryType rather than the parameter.
    d.AuthMode = encry == "WEP" ? "SHARED" : "WPA2PSK";
    d.EncryType = std::move(encry);
    d.SSID = "ShopFloor";
    d.Key = d.EncryType == "WEP" ? "0123456789" : "";
    d.WPAPSK = d.EncryType == "WEP" ? "" : "secret-passphrase";
    d.SubnetMask = "255.255.255.0";
    d.Gateway = "192.168.1.1";
    d.AutoDisconnect = "A";
    d.ModuleVersion = std::move(version);
    return d;
}

// The window as READ SETTING leaves it for `record`.
SettingsFormState readInto(const ModuleRecord& record, SettingsShared& shared,
                           SettingsMode mode = SettingsMode::Network) {
    // Opens the form with the mgr profile and the chosen mode, then runs a read that applies
    // `record`. A failed read is reported through EXPECT_TRUE, but the state is still returned, so
    // the caller's own checks also run.
    SettingsFormState s = openSettingsForm(settingsFormProfile(Deliverable::mgr), mode, "QX4200");
    SettingsReadOutcome r = applyRecord(beginRead(s), record, shared);
    EXPECT_TRUE(r.ok) << r.state.message;
    return r.state;
}

// Each record goes through writeModuleRecord, is read into the form, and is rebuilt by
// recordFromSettingsForm. The rebuilt record must equal the original byte for byte.
TEST(SettingsRecord, WhatIsReadIsWrittenBackUnchanged) {
    struct Case {
        const char* name;
        DeviceInfo info;
        LayoutKind kind;
    };
    DeviceInfo lan = wifiPrinter("LanPRT", "1.0.1", "NONE");
    // The LanPRT printer has no Wi-Fi values. UsingPing holds a single byte of value 1, so that
    // field also takes part in the round trip.
    lan.WifiMode = lan.AuthMode = lan.EncryType = lan.SSID = lan.WPAPSK = "";
    lan.UsingPing = std::string(1, '\1');
    const Case cases[] = {
        {"new layout, WPA key in the shared slot", wifiPrinter("KT_WIFI_PRINTER", "1.4.0", "AES"),
         LayoutKind::New},
        {"new layout, WEP key in the shared slot", wifiPrinter("KT_WIFI_PRINTER", "1.4.0", "WEP"),
         LayoutKind::New},
        {"old layout", wifiPrinter("QX_WIFI_IFBOARD", "V1.0", "AES"), LayoutKind::Old},
        {"LanPRT", lan, LayoutKind::LanPRT},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DeviceInfo info = c.info;
        // Old-layout records are built with subnet mask, gateway and auto-disconnect blank, the
        // same setup the next test uses for the old layout.
        if (c.kind == LayoutKind::Old) info.SubnetMask = info.Gateway = info.AutoDisconnect = "";
        const ModuleRecord record = writeModuleRecord(info, layoutFor(Deliverable::mgr, c.kind));
        SettingsShared shared;
        const SettingsFormState s = readInto(record, shared);
        // The read must pick the expected layout before bytes are compared. ASSERT_EQ returns from
        // the whole test, so a wrong layout skips the remaining cases too.
        ASSERT_EQ(s.layout, c.kind);
        EXPECT_EQ(recordFromSettingsForm(s, shared), record);
    }
}

TEST(SettingsRecord, KeysWirelessModeAndEnterpriseUser) {
    SettingsShared shared;
    DeviceInfo info = wifiPrinter("KT_WIFI_PRINTER", "1.4.0", "AES");
    const RecordLayout& newLayout = layoutFor(Deliverable::mgr, LayoutKind::New);
    SettingsFormState s = readInto(writeModuleRecord(info, newLayout), shared);
    // The 1.4.0 module must give a level of at least 14. Only from that level is the wireless-mode
    // byte written, as the check below shows.
    ASSERT_GE(shared.versionLevel, 14);

    s = setWirelessMode(s, 2);
    ModuleRecord r = recordFromSettingsForm(s, shared);
    // Looks up the byte at the WirelessMode offset of the new layout; the mode set above, 2, must
    // land there.
    EXPECT_EQ(r[static_cast<std::size_t>(newLayout[RecordField::WirelessMode].offset)], 2);
    // At level 13 and below the byte is not written.
    SettingsShared older = shared;
    // Same form, but a copy of the shared state at level 13. The wireless-mode byte stays zero.
    older.versionLevel = 13;
    r = recordFromSettingsForm(s, older);
    EXPECT_EQ(r[static_cast<std::size_t>(newLayout[RecordField::WirelessMode].offset)], 0);

    // The old layout has a slot for each key: the unused one is zero-filled.
    DeviceInfo old = wifiPrinter("QX_WIFI_IFBOARD", "V1.0", "WEP");
    old.WPAPSK = "left-over";
    old.SubnetMask = old.Gateway = old.AutoDisconnect = "";
    const RecordLayout& oldLayout = layoutFor(Deliverable::mgr, LayoutKind::Old);
    SettingsFormState o = readInto(writeModuleRecord(old, oldLayout), shared);
    // A stale WPA text left in the form must not reach the record while WEP is selected. Key keeps
    // its value and WPAPSK comes back empty.
    o.values.wpaPsk = "left-over";  // whatever the field still holds
    const DeviceInfo written = readModuleRecord(recordFromSettingsForm(o, shared), oldLayout);
    EXPECT_EQ(written.Key, "0123456789");
    EXPECT_EQ(written.WPAPSK, "");

    // WPA2-Enterprise: the user field goes to WPA2ENP of the WiFiPRT layout.
    DeviceInfo ent = wifiPrinter("WiFiPRT", "1.0.2", "AES");
    const RecordLayout& wifiPrt = layoutFor(Deliverable::mgr, LayoutKind::WiFiPRT);
    SettingsFormState e = readInto(writeModuleRecord(ent, wifiPrt), shared);
    // Selecting WPA2ENP keeps the AES encryption. The user name and the passphrase then go to two
    // separate fields of the WiFiPRT layout.
    e = selectAuthMode(e, "WPA2ENP");
    e = setKeyText(e, SettingsKeyField::EnterpriseUser, "clerk");
    e = setKeyText(e, SettingsKeyField::WpaPsk, "pa55word");
    const DeviceInfo entWritten = readModuleRecord(recordFromSettingsForm(e, shared), wifiPrt);
    EXPECT_EQ(entWritten.AuthMode, "WPA2ENP");
    EXPECT_EQ(entWritten.EncryType, "AES");
    EXPECT_EQ(entWritten.WPA2ENP, "clerk");
    EXPECT_EQ(entWritten.WPAPSK, "pa55word");
}

TEST(SettingsRecord, AnOverlongTextStopsAtItsField) {
    SettingsShared shared;
    const RecordLayout& layout = layoutFor(Deliverable::mgr, LayoutKind::New);
    SettingsFormState s =
        readInto(writeModuleRecord(wifiPrinter("KT_WIFI_PRINTER", "1.4.0", "AES"), layout), shared);
    // 40 characters into a 32-byte field. Only the first 32 are written.
    s.values.ssid = std::string(40, 'S');  // the SSID field holds 32
    const ModuleRecord r = recordFromSettingsForm(s, shared);
    const DeviceInfo back = readModuleRecord(r, layout);
    EXPECT_EQ(back.SSID, std::string(32, 'S'));
    // The cut-off text does not spill into the field that follows it.
    EXPECT_EQ(back.WPAPSK, "secret-passphrase");  // the next field is intact
}

TEST(SettingsRecord, EmptyFields) {
    SettingsShared shared;
    const RecordLayout& layout = layoutFor(Deliverable::mgr, LayoutKind::New);
    const SettingsFormState full =
        readInto(writeModuleRecord(wifiPrinter("KT_WIFI_PRINTER", "1.4.0", "AES"), layout), shared);
    EXPECT_TRUE(checkEmptyFields(full).ok());

    SettingsFormState s = full;
    s.values.deviceName.clear();
    EmptyFieldCheck c = checkEmptyFields(s);
    // With only the device name empty, the System Information page is brought forward.
    EXPECT_EQ(c.empty, std::vector{SaveField::DeviceName});
    EXPECT_EQ(c.frontPage, SettingsPage::SystemInformation);

    // A blank SSID counts as empty and brings the Wi-Fi page forward; the
    // disabled WEP key field is not checked.
    s.values.ssid = "   ";
    c = checkEmptyFields(s);
    EXPECT_EQ(c.empty, (std::vector{SaveField::DeviceName, SaveField::Ssid}));
    // `filled` lists the checked fields that hold text. Here that is only WpaPsk: DeviceName and
    // Ssid are empty, and the WEP key is not checked.
    EXPECT_EQ(c.filled, std::vector{SaveField::WpaPsk});
    EXPECT_EQ(c.frontPage, SettingsPage::NetworkWifi);

    // Encryption NONE: neither key is asked for.
    SettingsFormState open = selectEncryType(selectAuthMode(full, "OPEN"), "NONE");
    EXPECT_TRUE(checkEmptyFields(open).ok());

    // A LanPRT printer has no Wi-Fi group: only the device name is checked.
    DeviceInfo lan = wifiPrinter("LanPRT", "1.0.1", "NONE");
    // The empty SSID is in the record but is not checked, because the LanPRT form has no Wi-Fi
    // group.
    lan.SSID.clear();
    const SettingsFormState l =
        readInto(writeModuleRecord(lan, layoutFor(Deliverable::mgr, LayoutKind::LanPRT)), shared);
    c = checkEmptyFields(l);
    EXPECT_TRUE(c.ok());
    EXPECT_EQ(c.filled, std::vector{SaveField::DeviceName});
}

}  // namespace
