// The device table: which parsed replies become rows, what the cells show,
// and what each program keeps in a row's raw record slot.

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "discovery/device_table.h"
#include "discovery/discovery_protocol.h"
#include "record_fixtures.h"

using namespace fixtures;
using F = RecordField;
using D = Deliverable;

namespace {

// The low 16 bits of i become the last two octets, e.g. macNo(100) is "00:11:22:33:00:64"; values
// stay distinct up to 65535.
std::string macNo(int i) {
    char buf[24];
    std::snprintf(buf, sizeof buf, "00:11:22:33:%02X:%02X", (i >> 8) & 0xFF, i & 0xFF);
    return buf;
}

// Parses `record` as `program` would and hands it to the table.
bool offer(DeviceTable& t, const ModuleRecord& record, std::uint8_t version = 7) {
    // parseResponse uses the table's program and returns 0 on success; any other value returns
    // false before the table is touched.
    DeviceInfo s;
    // The record is passed as a 256-byte reply with `version` as its protocol byte, which
    // protocolVersion later reports.
    if (parseResponse(t.program(), ReceivedRecord{record, 256, version}, kSender, s) != 0)
        return false;
    // addDevice gets both the raw record and the parsed fields, so it can fill the raw slot as
    // well as the cells.
    return t.addDevice(record, s);
}

std::string slotText(const DeviceTable& t, int row, std::size_t offset, std::size_t length) {
    // Reads a text field from the row's raw slot at a byte offset, for checking what each program
    // writes back.
    return readField(t.rawSlot(row), offset, length);
}

TEST(DeviceTable, MgrRowShowsTheParsedFieldsInColumnOrder) {
    DeviceTable t(D::mgr);
    ASSERT_TRUE(offer(t, newLayoutRecord("1.4", "00:11:22:33:44:55")));
    ASSERT_TRUE(offer(t, oldLayoutRecord("", "00:11:22:33:44:66")));
    ASSERT_EQ(t.rowCount(), 2);
    const std::vector<std::string> want{"2",
                                        "192.168.1.23",
                                        "QX_WIFI_IFBOARD",
                                        "Back office",
                                        "00:11:22:33:44:66",
                                        "10.0.0.88",
                                        "9100",
                                        "5000",
                                        "STATIC",
                                        "Adhoc",
                                        "SHARED",
                                        "WEP",
                                        "legacy",
                                        "0123456789",
                                        "old-psk",
                                        "",
                                        "",
                                        ""};
    // 18 columns, one more than rowFields returns: column 0, the row number, has no field of its
    // own.
    ASSERT_EQ(t.columnCount(), static_cast<int>(want.size()));
    for (int c = 0; c < t.columnCount(); ++c) EXPECT_EQ(t.cell(1, c), want[c]) << c;
    // Row numbers in column 0 start at "1" and follow the order rows were added.
    EXPECT_EQ(t.cell(0, 0), "1");
    EXPECT_EQ(t.cell(0, t.columnOf(ColumnField::SubnetMask)), "255.255.255.0");
    EXPECT_EQ(t.cell(2, 0), "");  // outside the table
    EXPECT_EQ(t.protocolVersion(0), 7);
    // Version "1.4" gives level 14; the old-layout record with an empty version gives -1.
    EXPECT_EQ(t.versionLevel(0), 14);
    EXPECT_EQ(t.versionLevel(1), -1);

    const auto fields = t.rowFields(1);
    ASSERT_EQ(fields.size(), 17u);
    EXPECT_EQ(fields.front(), (std::pair<std::string, std::string>{"SourceIP", "192.168.1.23"}));
    EXPECT_EQ(fields[3], (std::pair<std::string, std::string>{"MacAddress", "00:11:22:33:44:66"}));
    EXPECT_EQ(fields.back().first, "Gateway");

    t.clear();
    EXPECT_EQ(t.rowCount(), 0);
    // clear also zeroes the raw record table, and numbering starts again at "1".
    EXPECT_EQ(t.rawRecordTable().records[0], (std::array<std::uint8_t, kRawSlotSize>{}));
    ASSERT_TRUE(offer(t, oldLayoutRecord("", "00:11:22:33:44:66")));
    EXPECT_EQ(t.cell(0, 0), "1");
}

TEST(DeviceTable, SameMacIsListedOnceByItsFirst17Characters) {
    DeviceTable t(D::mgr);
    std::vector<int> added;
    // The hook is called once per added row with its index; rejected offers do not call it.
    t.setRowAddedHook([&](int row) { added.push_back(row); });
    // A module answering the probe and the old request.
    EXPECT_TRUE(offer(t, newLayoutRecord("1.4", "00:11:22:33:44:55")));
    EXPECT_FALSE(offer(t, oldLayoutRecord("", "00:11:22:33:44:55")));
    // The MAC slot holds 18 characters; the 18th does not tell devices apart.
    EXPECT_FALSE(offer(t, oldLayoutRecord("", "00:11:22:33:44:55X")));
    // Sixteen characters differ from the first row's seventeen, so this is a new device.
    EXPECT_TRUE(offer(t, oldLayoutRecord("", "00:11:22:33:44:5")));
    EXPECT_TRUE(offer(t, oldLayoutRecord("", "00:11:22:33:44:77Y")));
    // The first 17 characters match the row added for "…:77Y", so it is a duplicate.
    EXPECT_FALSE(offer(t, oldLayoutRecord("", "00:11:22:33:44:77")));
    EXPECT_EQ(t.rowCount(), 3);
    EXPECT_EQ(added, (std::vector<int>{0, 1, 2}));
    // The first reply for a MAC keeps its row; the later old-layout duplicate changes nothing.
    EXPECT_EQ(t.cell(0, t.columnOf(ColumnField::ModelName)), "KT_WIFI_PRINTER");

    DeviceTable kt(D::KT41WMgr);
    EXPECT_TRUE(offer(kt, newLayoutRecord("1.4", "00:11:22:33:44:55")));
    // In this table a different model under the same MAC is still a duplicate.
    EXPECT_FALSE(offer(kt, newLayoutRecord("1.4", "00:11:22:33:44:55", "QX5300 WI-FI")));
    EXPECT_EQ(kt.rowCount(), 1);
}

TEST(DeviceTable, EachProgramListsOnlyItsDeviceTypes) {
    struct Case {
        D program;
        std::string_view model;
        bool listed;
    } cases[] = {
        {D::mgr, "QX4100 WI-FI", true},
        {D::mgr, "QX_WIFI_PRINTER", true},
        {D::mgr, "WiFiPRT", true},
        {D::mgr, "LanPRT", true},
        {D::mgr, "LanPRT-Z2", true},
        {D::mgr, "WiFiPRT2", false},
        {D::mgr, "KT_WIFI_PRINTER ", false},
        {D::mgr, "QX-3300LAN", false},
        {D::mgr, "", false},
        {D::KT41WMgr, "KT_WIFI_PRINTER", true},
        {D::KT41WMgr, "QX5300 WI-FI", true},
        {D::KT41WMgr, "RV_WIFI_PRINTER", true},
        {D::KT41WMgr, "QX_WIFI_IFBOARD", true},
        {D::KT41WMgr, "QX4100 WI-FI", false},
        {D::KT41WMgr, "QX_WIFI_PRINTER", false},
        {D::KT41WMgr, "WiFiPRT", false},
        {D::KT41WMgr, "LanPRT", false},
        {D::QX41WMgr, "RV_WIFI_PRINTER", true},
        {D::QX41WMgr, "QX4100 WI-FI", false},
        {D::QX41WMgr, "LanPRT", false},
    };
    // Each case gets a fresh table; QX41WMgr parses the old layout, the other programs the new
    // one.
    for (const Case& c : cases) {
        DeviceTable t(c.program);
        const ModuleRecord r = c.program == D::QX41WMgr
                                   ? oldLayoutRecord("", "00:11:22:33:44:55", c.model)
                                   : newLayoutRecord("1.4", "00:11:22:33:44:55", c.model);
        EXPECT_EQ(offer(t, r), c.listed) << deliverableName(c.program) << " '" << c.model << "'";
        // A model name counts only as an exact match, so one with a trailing space is not listed.
        EXPECT_EQ(t.rowCount(), c.listed ? 1 : 0);
    }
}

TEST(DeviceTable, AHundredRowsAtMost) {
    for (D program : {D::mgr, D::QX41WMgr}) {
        DeviceTable t(program);
        for (int i = 0; i < kMaxDeviceRows; ++i)
            ASSERT_TRUE(offer(t, oldLayoutRecord("", macNo(i), "RV_WIFI_PRINTER"))) << i;
        // The offer past kMaxDeviceRows is refused and the row count stays at the cap.
        EXPECT_FALSE(offer(t, oldLayoutRecord("", macNo(kMaxDeviceRows), "RV_WIFI_PRINTER")));
        EXPECT_EQ(t.rowCount(), kMaxDeviceRows);
        // The last row, index 99, shows number "100".
        EXPECT_EQ(t.cell(99, 0), "100");
    }
    DeviceTable lan(D::QXLanMgr);
    // The LAN table keeps the same cap for LanDeviceInfo rows.
    for (int i = 0; i <= kMaxDeviceRows; ++i) {
        LanDeviceInfo s;
        s.MacAddress = macNo(i);
        EXPECT_EQ(lan.addDevice(s), i < kMaxDeviceRows) << i;
    }
}

TEST(RawSlot, MgrKeepsTheRecordAsReceived) {
    DeviceTable t(D::mgr);
    ModuleRecord r = oldLayoutRecord("", "00:11:22:33:44:55");
    // Byte 16 lies between fields; mgr keeps it because the slot is a copy of the record.
    r[16] = 0x7F;  // bytes between fields, which no parser reads
    r[255] = 0xEE;
    ASSERT_TRUE(offer(t, r, 0));
    EXPECT_EQ(t.record(0), r);
    EXPECT_EQ(t.protocolVersion(0), 0);
    // The slot is longer than the 256-byte record; everything past it stays zero.
    for (std::size_t i = 256; i < kRawSlotSize; ++i) ASSERT_EQ(t.rawSlot(0)[i], 0);
}

// KT41WMgr writes the parsed texts back, so the slot shows the sender as IP
// address, loses bytes no field covers, and keeps only what its version rules read.
TEST(RawSlot, KT41RebuildsFromTheParsedFields) {
    struct Case {
        std::string_view version;
        std::uint8_t protocol;
        bool newLayout, mask, wireless;
    } cases[] = {
        {"1.4.0", 7, true, true, true},    // level 15
        {"1.3.3", 7, true, true, false},   // level 14: wireless mode read but not kept
        {"1.5", 7, true, false, false},    // level 15, but no mask for this version
        {"1.3.3", 0, true, false, false},  // old protocol: nothing past Key
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.version) + " protocol " + std::to_string(c.protocol));
        DeviceTable t(D::KT41WMgr);
        ModuleRecord r = newLayoutRecord(c.version, "00:11:22:33:44:55");
        // Byte 139 lies outside every field, so a slot rebuilt from fields has 0 there.
        r[139] = 0x7F;
        ASSERT_TRUE(offer(t, r, c.protocol));
        // Index 1 of kRecordLayouts gives the offsets of the new layout used to read the slot
        // back.
        const RecordLayout& l = kRecordLayouts[1];
        auto at = [&](F f) {
            return slotText(t, 0, static_cast<std::size_t>(l[f].offset),
                            static_cast<std::size_t>(l[f].length));
        };
        EXPECT_EQ(at(F::DeviceName), "Front counter");
        // The IP address field shows the sender's address, not the one inside the record.
        EXPECT_EQ(at(F::IPAddress), kSenderText);
        EXPECT_EQ(at(F::SSID), "shop-net");
        EXPECT_EQ(t.rawSlot(0)[139], 0);
        // With protocol 0 the version and fields after Key are not read, so their slot text stays
        // empty.
        EXPECT_EQ(at(F::ModuleVersion), c.protocol ? c.version : "");
        EXPECT_EQ(at(F::AutoDisconnect), c.protocol ? "A" : "");
        EXPECT_EQ(at(F::SubnetMask), c.mask ? "255.255.255.0" : "");
        EXPECT_EQ(at(F::Gateway), c.mask ? "10.0.0.1" : "");
        // Byte 238 is set only where the version rules keep the wireless mode.
        EXPECT_EQ(t.rawSlot(0)[238], c.wireless ? 1 : 0);
        EXPECT_EQ(t.protocolVersion(0), c.protocol);
        EXPECT_EQ(t.versionLevel(0), versionLevel(c.version, D::KT41WMgr));
    }
}

TEST(RawSlot, KT41OldLevelWritesTheOldOffsets) {
    DeviceTable t(D::KT41WMgr);
    ModuleRecord r = oldLayoutRecord("1.2", "00:11:22:33:44:55", "KT_WIFI_PRINTER");
    r[250] = 'A';
    ASSERT_TRUE(offer(t, r, 3));
    // At the old level the texts go to the old offsets: name at 24, IP at 58, key at 156,
    // pre-shared key at 184.
    EXPECT_EQ(slotText(t, 0, 24, 16), "Back office");
    EXPECT_EQ(slotText(t, 0, 58, 16), kSenderText);
    EXPECT_EQ(slotText(t, 0, 156, 26), "0123456789");
    EXPECT_EQ(slotText(t, 0, 184, 64), "old-psk");
    // Byte 250 and the version text at 251 are kept as well.
    EXPECT_EQ(t.rawSlot(0)[250], 'A');
    EXPECT_EQ(slotText(t, 0, 251, 5), "1.2");
}

// Key and WPAPSK share their bytes in the new layout: writing both back must
// leave the longer pre-shared key whole, and a key read alone must survive.
TEST(RawSlot, KT41KeyAndPskShareTheSlotAt140) {
    const std::string psk = "a-pre-shared-key-of-forty-characters-XYZ";
    ModuleRecord r = newLayoutRecord("1.4", "00:11:22:33:44:55");
    writeField(r, 140, 64, psk);
    DeviceTable t(D::KT41WMgr);
    ASSERT_TRUE(offer(t, r, 7));
    // The 40-character key is whole after both Key and WPAPSK were written back over offset 140.
    EXPECT_EQ(slotText(t, 0, 140, 64), psk);

    ModuleRecord wep = newLayoutRecord("1.4", "00:11:22:33:44:66");
    writeField(wep, 140, 64, "0123456789");
    // With protocol 0 only Key is read, and its 10 characters survive in the slot.
    ASSERT_TRUE(offer(t, wep, 0));  // old protocol: WPAPSK not read
    EXPECT_EQ(slotText(t, 1, 140, 64), "0123456789");
}

TEST(RawSlot, QX41RebuildsAtTheFullWidthOldOffsets) {
    const std::string model = "QX_WIFI_IFBOARD";
    // A 72-character key and a 34-character SSID test the full widths of this layout.
    const std::string psk(72, 'p');
    ModuleRecord r = makeRecord(kQX41RecordLayouts[0], {{F::ModelName, model},
                                                        {F::DeviceName, "Bar"},
                                                        {F::MacAddress, "00:11:22:33:44:77"},
                                                        {F::IPAddress, "10.1.1.1"},
                                                        {F::SSID, std::string(34, 's')},
                                                        {F::WPAPSK, psk}});
    // Byte 20 is past ModelName's NUL; the rebuilt slot zeroes it.
    r[20] = 0x7F;  // inside ModelName's slot, past its NUL
    DeviceTable t(D::QX41WMgr);
    ASSERT_TRUE(offer(t, r, 0));
    ModuleRecord want = r;
    want[20] = 0;
    // As with KT41WMgr, the IP field is replaced by the sender's text at offset 58.
    writeField(want, 58, 16, kSenderText);
    EXPECT_EQ(t.record(0), want);
    // The QX41WMgr table has 14 columns, the last being WPAPSK.
    EXPECT_EQ(t.columnCount(), 14);
    EXPECT_EQ(t.columnNames().back(), "WPAPSK");
}

TEST(LanTable, RowsDeriveTheModelAndDropRepeatedMacs) {
    DeviceTable t(D::QXLanMgr);
    LanDeviceInfo s;
    ASSERT_EQ(parseLanResponse(
                  std::vector<std::uint8_t>{0xAA, 0x01, 0x06, 0x00, 0x1B, 0x2C, 0x3D, 0x4E, 0x5F,
                                            0x08, 0x01, 0x01, 0x0A, 0x02, 0x0A, 0x42, 0x0B, 0x01,
                                            0x01, 0x07, 0x04, 'D',  'e',  's',  'k',  0x55},
                  kSender, s),
              0);
    ASSERT_TRUE(t.addDevice(s));
    // Parsing fills in ModelName, which the raw reply does not carry as text.
    EXPECT_EQ(s.ModelName, "QX-5100LAN");
    const std::vector<std::string> want{
        "1", "Desk", "00:1B:2C:3D:4E:5F", "192.168.1.23", "Yes", "QX-5100LAN", "Normal"};
    ASSERT_EQ(t.columnCount(), 7);
    for (int c = 0; c < 7; ++c) EXPECT_EQ(t.cell(0, c), want[c]) << c;
    EXPECT_EQ(t.rowFields(0)[2],
              (std::pair<std::string, std::string>{"IPAddress", "192.168.1.23"}));
    const auto boxes = lanDebugBoxes(s);
    EXPECT_EQ(boxes[1].first, "sInfo.ModelName");
    EXPECT_EQ(boxes[1].second, "QX-5100LAN");

    LanDeviceInfo again = s;
    again.ModelName.clear();
    int hooked = 0;
    t.setRowAddedHook([&](int) { ++hooked; });
    // A repeated MAC is refused before the model is derived: ModelName stays empty and the hook is
    // not called.
    EXPECT_FALSE(t.addDevice(again));
    EXPECT_EQ(hooked, 0);
    EXPECT_EQ(again.ModelName, "");
    EXPECT_EQ(t.rowCount(), 1);

    // Records and LAN descriptions never mix.
    DeviceInfo wifi;
    wifi.ModelName = "KT_WIFI_PRINTER";
    // A LAN table refuses Wi-Fi records and a Wi-Fi table refuses LAN descriptions.
    EXPECT_FALSE(t.addDevice(ModuleRecord{}, wifi));
    DeviceTable mgr(D::mgr);
    EXPECT_FALSE(mgr.addDevice(s));
}

}  // namespace
