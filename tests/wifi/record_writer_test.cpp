// The record writer against records written out by hand, byte for byte: every
// offset below is typed from the layout tables, not taken from the code under
// test.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "wifi/wifi_record.h"

namespace {

// The text is copied without a terminator, so a one-character string such as "\x02" sets exactly
// one byte.
struct Put {
    int offset;
    std::string bytes;  // written as they are; the rest of the record stays zero
};

// Value-initialising the record zeroes every byte, and then each Put is copied in turn, so a later
// Put overwrites an earlier one where they overlap. Offsets are not bounds-checked, so every
// offset plus its length must fit inside the record.
ModuleRecord expected(std::initializer_list<Put> puts) {
    ModuleRecord r{};
    for (const Put& p : puts) std::memcpy(r.data() + p.offset, p.bytes.data(), p.bytes.size());
    return r;
}

// Settings with every text shorter than its slot. The encryption type picks the auth mode: SHARED
// for WEP, WPAPSK otherwise. Key and WPAPSK hold different texts, so each case shows which key the
// writer placed.
DeviceInfo sample(std::string encry) {
    DeviceInfo d;
    d.ModelName = "KT_WIFI_PRINTER";
    d.DeviceName = "Front";
    d.MacAddress = "00:90:E8:12:34:56";
    d.IPAddress = "192.168.1.23";
    d.TcpPort = "9100";
    d.UdpPort = "9101";
    d.IPMode = "STATIC";
    d.WifiMode = "Infra";
    d.AuthMode = encry == "WEP" ? "SHARED" : "WPAPSK";
    d.EncryType = encry;
    d.SSID = "Office";
    d.Key = "wepkey123";
    d.WPAPSK = "presharedkey";
    d.SubnetMask = "255.255.255.0";
    d.Gateway = "192.168.1.1";
    d.ModuleVersion = "1.4.0";
    return d;
}

// Appends " @index:got!=want" in decimal for each byte that differs. It walks the size of a, so
// both records must be the same size.
std::string hexDiff(const ModuleRecord& a, const ModuleRecord& b) {
    std::string out;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (a[i] != b[i])
            out +=
                " @" + std::to_string(i) + ":" + std::to_string(a[i]) + "!=" + std::to_string(b[i]);
    return out;
}

// layout points into one of the layout tables. bytes holds the single-byte values given to the
// writer. Where the layout writes them, the first lands at 238 and the second at 250.
struct WriterCase {
    const char* name;
    DeviceInfo settings;
    const RecordLayout* layout;
    RecordBytes bytes;
    ModuleRecord want;
};

std::vector<WriterCase> writerCases() {
    std::vector<WriterCase> cases;
    // 80 characters is longer than any slot in these layouts, the widest being 72, so every text
    // field built from it must be cut.
    const std::string longText(80, 'x');

    // New layout, TKIP: the pre-shared key in the shared slot at 140.
    cases.push_back({"new_tkip",
                     sample("TKIP"),
                     &kRecordLayouts[1],
                     {2, 'A', 0},
                     expected({{0, "KT_WIFI_PRINTER"},
                               {16, "Front"},
                               {32, "00:90:E8:12:34:56"},
                               {50, "192.168.1.23"},
                               {66, "9100"},
                               {72, "9101"},
                               {78, "STATIC"},
                               {86, "Infra"},
                               {92, "WPAPSK"},
                               {100, "TKIP"},
                               {106, "Office"},
                               {140, "presharedkey"},
                               {206, "255.255.255.0"},
                               {222, "192.168.1.1"},
                               {238, "\x02"},
                               {250, "A"},
                               {251, "1.4.0"}})});
    // New layout, WEP: the WEP key there instead.
    cases.push_back({"new_wep",
                     sample("WEP"),
                     &kRecordLayouts[1],
                     {0, 0, 0},
                     expected({{0, "KT_WIFI_PRINTER"},
                               {16, "Front"},
                               {32, "00:90:E8:12:34:56"},
                               {50, "192.168.1.23"},
                               {66, "9100"},
                               {72, "9101"},
                               {78, "STATIC"},
                               {86, "Infra"},
                               {92, "SHARED"},
                               {100, "WEP"},
                               {106, "Office"},
                               {140, "wepkey123"},
                               {206, "255.255.255.0"},
                               {222, "192.168.1.1"},
                               {251, "1.4.0"}})});
    // WiFiPRT: the same shared slot; WPA2ENP at 238 as text, no wireless byte.
    {
        // The WEP sample with a different model name and an enterprise user, written with the
        // fourth entry of kRecordLayouts.
        DeviceInfo d = sample("WEP");
        d.ModelName = "WiFiPRT";
        d.WPA2ENP = "enterprise-user";  // 15 characters, read length 11
        // In this layout 238 holds the cut WPA2ENP text, so the first single byte, 2, is not
        // written anywhere. 'A' still lands at 250.
        cases.push_back({"wifiprt_wep",
                         d,
                         &kRecordLayouts[3],
                         {2, 'A', 1},
                         expected({{0, "WiFiPRT"},
                                   {16, "Front"},
                                   {32, "00:90:E8:12:34:56"},
                                   {50, "192.168.1.23"},
                                   {66, "9100"},
                                   {72, "9101"},
                                   {78, "STATIC"},
                                   {86, "Infra"},
                                   {92, "SHARED"},
                                   {100, "WEP"},
                                   {106, "Office"},
                                   {140, "wepkey123"},
                                   {206, "255.255.255.0"},
                                   {222, "192.168.1.1"},
                                   {238, "enterprise-"},
                                   {250, "A"},
                                   {251, "1.4.0"}})});
        // The same settings with AES. The shared slot at 140 now takes the pre-shared key instead
        // of the WEP key. With all single bytes zero, 250 stays zero.
        d.EncryType = "AES";
        cases.push_back({"wifiprt_aes",
                         d,
                         &kRecordLayouts[3],
                         {0, 0, 0},
                         expected({{0, "WiFiPRT"},
                                   {16, "Front"},
                                   {32, "00:90:E8:12:34:56"},
                                   {50, "192.168.1.23"},
                                   {66, "9100"},
                                   {72, "9101"},
                                   {78, "STATIC"},
                                   {86, "Infra"},
                                   {92, "SHARED"},
                                   {100, "AES"},
                                   {106, "Office"},
                                   {140, "presharedkey"},
                                   {206, "255.255.255.0"},
                                   {222, "192.168.1.1"},
                                   {238, "enterprise-"},
                                   {251, "1.4.0"}})});
    }
    // Old layout (KT41WMgr's): each key in its own slot, no mask or gateway,
    // AutoDisconnect at 250.
    cases.push_back({"old_kt41",
                     sample("TKIP"),
                     &kKT41RecordLayouts[0],
                     {2, 'A', 0},
                     expected({{0, "KT_WIFI_PRINTER"},
                               {24, "Front"},
                               {40, "00:90:E8:12:34:56"},
                               {58, "192.168.1.23"},
                               {74, "9100"},
                               {84, "9101"},
                               {94, "STATIC"},
                               {102, "Infra"},
                               {108, "WPAPSK"},
                               {116, "TKIP"},
                               {122, "Office"},
                               {156, "wepkey123"},
                               {184, "presharedkey"},
                               {250, "A"},
                               {251, "1.4.0"}})});
    // Overlong texts in the new layout: each cut at its read length, the next
    // field intact.
    {
        // Every text is replaced except Key and WPA2ENP. Key stays "wepkey123", which the old
        // layouts write in their own slot at 156.
        DeviceInfo d = sample("TKIP");
        d.ModelName = longText;
        d.DeviceName = longText;
        d.MacAddress = longText;
        d.IPAddress = longText;
        d.TcpPort = longText;
        d.UdpPort = longText;
        d.IPMode = longText;
        d.WifiMode = longText;
        d.AuthMode = longText;
        d.EncryType = longText;
        d.SSID = longText;
        d.WPAPSK = longText;
        d.SubnetMask = longText;
        d.Gateway = longText;
        d.ModuleVersion = longText;
        // The expected slot contents: n copies of 'x'.
        auto x = [&](int n) { return std::string(static_cast<std::size_t>(n), 'x'); };
        // The version slot at 251 takes five characters. Every field keeps its offset however long
        // the input is, so a cut field never spills into its neighbour.
        cases.push_back({"new_overlong",
                         d,
                         &kRecordLayouts[1],
                         {1, 0, 0},
                         expected({{0, x(16)},
                                   {16, x(16)},
                                   {32, x(18)},
                                   {50, x(16)},
                                   {66, x(6)},
                                   {72, x(6)},
                                   {78, x(8)},
                                   {86, x(6)},
                                   {92, x(8)},
                                   {100, x(6)},
                                   {106, x(32)},  // 138, 139 stay zero
                                   {140, x(64)},  // 204, 205 stay zero
                                   {206, x(15)},  // 221 zero
                                   {222, x(15)},  // 237 zero
                                   {238, "\x01"},
                                   {251, x(5)}})});
        // Old layout: cut at the read length, not at the wider slot.
        cases.push_back({"old_overlong",
                         d,
                         &kKT41RecordLayouts[0],
                         {0, 0, 0},
                         expected({{0, x(16)},
                                   {24, x(16)},
                                   {40, x(18)},
                                   {58, x(16)},
                                   {74, x(6)},
                                   {84, x(6)},
                                   {94, x(8)},
                                   {102, x(6)},
                                   {108, x(8)},
                                   {116, x(6)},
                                   {122, x(32)},
                                   {156, "wepkey123"},
                                   {184, x(64)},
                                   {251, x(5)}})});
        // QX41WMgr's full widths: back to back to the last byte.
        cases.push_back({"qx41_overlong",
                         d,
                         &kQX41RecordLayouts[0],
                         {0, 0, 0},
                         expected({{0, x(24)},
                                   {24, x(16)},
                                   {40, x(18)},
                                   {58, x(16)},
                                   {74, x(10)},
                                   {84, x(10)},
                                   {94, x(8)},
                                   {102, x(6)},
                                   {108, x(8)},
                                   {116, x(6)},
                                   {122, x(34)},
                                   {156, "wepkey123"},
                                   {184, x(72)}})});
    }
    return cases;
}

// Each case writes its settings with its layout and single bytes. A mismatch reports the case name
// and every differing byte.
TEST(RecordWriter, WritesEveryLayoutByteForByte) {
    for (const WriterCase& c : writerCases()) {
        const ModuleRecord got = writeModuleRecord(c.settings, *c.layout, c.bytes);
        EXPECT_EQ(got, c.want) << c.name << hexDiff(got, c.want);
    }
}

// Without explicit single bytes, the writer takes them from the WirelessMode and AutoDisconnect
// texts. Empty texts leave 238 and 250 at zero.
TEST(RecordWriter, SingleBytesFromTheTextsByDefault) {
    DeviceInfo d = sample("TKIP");
    d.WirelessMode = "\x02";
    d.AutoDisconnect = "A";
    const ModuleRecord r = writeModuleRecord(d, kRecordLayouts[1]);
    EXPECT_EQ(r[238], 2);
    EXPECT_EQ(r[250], 'A');
    d.WirelessMode.clear();
    d.AutoDisconnect.clear();
    const ModuleRecord z = writeModuleRecord(d, kRecordLayouts[1]);
    EXPECT_EQ(z[238], 0);
    EXPECT_EQ(z[250], 0);
}

TEST(RecordWriter, ReaderGivesTheTextsBack) {
    const DeviceInfo d = sample("WEP");
    // Written as WEP, so the shared slot at 140 holds "wepkey123". The single bytes 1 and 'A' come
    // back as one-character texts.
    const ModuleRecord r = writeModuleRecord(d, kRecordLayouts[1], {1, 'A', 0});
    const DeviceInfo back = readModuleRecord(r, kRecordLayouts[1]);
    EXPECT_EQ(back.ModelName, d.ModelName);
    EXPECT_EQ(back.SSID, d.SSID);
    // Both keys read from the shared slot.
    EXPECT_EQ(back.Key, "wepkey123");
    // WPAPSK therefore reads back the WEP key, not the sample's "presharedkey", because the record
    // keeps only one of the two keys.
    EXPECT_EQ(back.WPAPSK, "wepkey123");
    EXPECT_EQ(back.AutoDisconnect, "A");
    EXPECT_EQ(back.WirelessMode, "\x01");
    EXPECT_EQ(back.Gateway, d.Gateway);
}

TEST(RecordWriter, SettingsFromRecordChoosesTheProgramsLayout) {
    DeviceInfo d = sample("TKIP");
    d.ModuleVersion = "1.4.0";
    // Written with the second entry of kKT41RecordLayouts, version 1.4.0, and the 7 passed in as
    // the protocol version. It must read as the new kind at version level 15, and the new-layout
    // fields come back: the mask, wireless byte 2 and the pre-shared key.
    const ModuleRecord fresh = writeModuleRecord(d, kKT41RecordLayouts[1], {2, 'A', 0});
    const WifiModuleSettings kt = settingsFromRecord(Deliverable::KT41WMgr, fresh, 7);
    EXPECT_EQ(kt.layoutKind, LayoutKind::New);
    EXPECT_EQ(kt.info.VersionLevel, 15);
    EXPECT_EQ(kt.info.ProtocolVersion, 7);
    EXPECT_EQ(kt.wirelessMode, 2);
    EXPECT_EQ(kt.info.SubnetMask, "255.255.255.0");
    EXPECT_EQ(kt.info.WPAPSK, "presharedkey");

    d.ModuleVersion = "1.3";
    // Version "1.3", written with the first entry, must read as the old kind at level 13. The old
    // layout has no mask slot, so SubnetMask reads empty, while AutoDisconnect still comes back
    // from 250.
    const ModuleRecord old = writeModuleRecord(d, kKT41RecordLayouts[0], {0, 'A', 0});
    const WifiModuleSettings kt13 = settingsFromRecord(Deliverable::KT41WMgr, old);
    EXPECT_EQ(kt13.layoutKind, LayoutKind::Old);
    EXPECT_EQ(kt13.info.VersionLevel, 13);
    EXPECT_EQ(kt13.info.IPAddress, "192.168.1.23");
    EXPECT_EQ(kt13.info.AutoDisconnect, "A");
    EXPECT_EQ(kt13.info.SubnetMask, "");

    // The kQX41RecordLayouts entry writes no version, so ModuleVersion reads empty and the level
    // is 0. The layout reported is compared by address with the table's first entry.
    const ModuleRecord qx = writeModuleRecord(d, kQX41RecordLayouts[0]);
    const WifiModuleSettings q = settingsFromRecord(Deliverable::QX41WMgr, qx);
    EXPECT_EQ(q.layout, &kQX41RecordLayouts[0]);
    EXPECT_EQ(q.info.VersionLevel, 0);
    EXPECT_EQ(q.info.SSID, "Office");
    EXPECT_EQ(q.info.ModuleVersion, "");
}

}  // namespace
