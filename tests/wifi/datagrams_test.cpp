// The datagrams of the settings write and what modules send back.
#include <gtest/gtest.h>

#include <vector>

#include "wifi/settings_datagrams.h"
#include "wifi/wifi_record.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

TEST(SettingsDatagrams, WriteRequestIsHeaderAndRecord) {
    ModuleRecord r{};
    // Each byte holds its own index, so a dropped, shifted or repeated byte shows up in the
    // comparison.
    for (std::size_t i = 0; i < r.size(); ++i) r[i] = static_cast<std::uint8_t>(i);
    const SettingsWriteRequest d = settingsWriteRequest(r);
    // 261 bytes are the 5-byte header plus the 256-byte record, copied after it unchanged.
    ASSERT_EQ(d.size(), 261u);
    EXPECT_EQ(Bytes(d.begin(), d.begin() + 5), (Bytes{0x05, 0x01, 0x00, 0x00, 0x02}));
    EXPECT_EQ(Bytes(d.begin() + 5, d.end()), Bytes(r.begin(), r.end()));
}

TEST(SettingsDatagrams, LegacyDatagrams) {
    // The legacy read is three bytes. The legacy write header carries the same bytes in reverse
    // order and keeps the record apart rather than joined to it.
    EXPECT_EQ(Bytes(kLegacyRead.begin(), kLegacyRead.end()), (Bytes{0x55, 0x11, 0xAA}));
    ModuleRecord r{};
    r[0] = 'Q';
    const LegacyWrite w = legacyWrite(r);
    EXPECT_EQ(Bytes(w.header.begin(), w.header.end()), (Bytes{0xAA, 0x11, 0x55}));
    EXPECT_EQ(w.record, r);
}

TEST(SettingsDatagrams, WriteKindAndPausePerProgram) {
    // The kind depends on the program: KT41WMgr frames and QX41WMgr uses the legacy pair here. For
    // mgr the number passed picks between them, 13 giving framed and 0 giving legacy.
    EXPECT_EQ(writeKindFor(Deliverable::KT41WMgr, 0), WifiWriteKind::Framed);
    EXPECT_EQ(writeKindFor(Deliverable::QX41WMgr, 7), WifiWriteKind::Legacy);
    EXPECT_EQ(writeKindFor(Deliverable::mgr, 13), WifiWriteKind::Framed);
    EXPECT_EQ(writeKindFor(Deliverable::mgr, 0), WifiWriteKind::Legacy);
    const WifiTiming t;
    // Only mgr pauses between legacy datagrams, 500 ms by default; QX41WMgr gets zero.
    EXPECT_EQ(legacyWritePause(Deliverable::mgr, t), std::chrono::milliseconds(500));
    EXPECT_EQ(legacyWritePause(Deliverable::QX41WMgr, t), std::chrono::milliseconds(0));
    EXPECT_EQ(t.tick, std::chrono::milliseconds(1000));
    // scaled multiplies each time: 0.01 turns the 1000 ms tick into 10 ms and the 500 ms pause
    // into 5 ms.
    EXPECT_EQ(t.scaled(0.01).tick, std::chrono::milliseconds(10));
    EXPECT_EQ(t.scaled(0.01).legacyWritePause, std::chrono::milliseconds(5));
}

// A datagram, whether it parses as a write reply, and if so its status and the message shown for
// it.
struct ReplyCase {
    Bytes datagram;
    bool isReply;
    WriteStatus status;
    const char* message;
};

TEST(SettingsDatagrams, OnlyFiveByteRepliesCountAndOneTableGivesTheirMessage) {
    // Only the fifth byte decides the status, so leading bytes of 0x00 or 0x99 still parse. Six
    // bytes, four bytes or none are not replies. 0x42 is outside the table and gives
    // UnknownResponse, whose message is lower case, unlike the UnknownError one for 0xFC.
    const std::vector<ReplyCase> cases{
        {{0x06, 0x00, 0x00, 0x00, 0x00}, true, WriteStatus::Accepted, "Save to Module OK"},
        {{0x06, 0x00, 0x00, 0x00, 0xFF},
         true,
         WriteStatus::IncorrectDataLength,
         "Save to Module FAILED, INCORRECT DATA LENGTH"},
        {{0x06, 0x00, 0x00, 0x00, 0xFE},
         true,
         WriteStatus::UnsupportedCommand,
         "Save to Module FAILED, UNSUPPORTED COMMAND"},
        {{0x00, 0x00, 0x00, 0x00, 0xFD},
         true,
         WriteStatus::IncorrectDataContent,
         "Save to Module FAILED, INCORRECT DATA CONTENT"},
        {{0x99, 0x01, 0x02, 0x03, 0xFC},
         true,
         WriteStatus::UnknownError,
         "Save to Module FAILED, UNKNOWN ERROR"},
        {{0x06, 0x00, 0x00, 0x00, 0x42},
         true,
         WriteStatus::UnknownResponse,
         "Save to Module FAILED, unknown error"},
        {{0x06, 0x00, 0x00, 0x00, 0x00, 0x00}, false, WriteStatus::Accepted, ""},
        {{0x06, 0x00, 0x00, 0xFE}, false, WriteStatus::Accepted, ""},
        {{}, false, WriteStatus::Accepted, ""},
    };
    for (const ReplyCase& c : cases) {
        const auto r = parseSettingsWriteReply(c.datagram);
        ASSERT_EQ(r.has_value(), c.isReply) << c.datagram.size();
        if (!r) continue;
        EXPECT_EQ(r->status, c.status);
        // The raw status byte is kept alongside the status, so a byte outside the table, such as
        // 0x42, can still be read back.
        EXPECT_EQ(r->statusByte, c.datagram[4]);
        EXPECT_EQ(writeStatusMessage(r->status), c.message);
    }
    EXPECT_EQ(writeStatusByte(WriteStatus::UnsupportedCommand), 0xFE);
    EXPECT_EQ(writeStatusOf(0x00), WriteStatus::Accepted);
    // 0x01 is not in the table, so it falls to UnknownResponse.
    EXPECT_EQ(writeStatusOf(0x01), WriteStatus::UnknownResponse);
}

TEST(SettingsDatagrams, ModuleAnswers) {
    const Bytes reply{0x06, 0, 0, 0, 0xFE};
    // A five-byte datagram is taken as a write reply; the sender address plays no part in that.
    const ModuleAnswer a = parseModuleAnswer(reply, 0xC0A80117);
    EXPECT_EQ(a.kind, ModuleAnswerKind::WriteReply);
    EXPECT_EQ(a.reply.status, WriteStatus::UnsupportedCommand);

    DeviceInfo d;
    d.ModelName = "QX4100 WI-FI";
    d.IPAddress = "10.0.0.9";
    d.SSID = "Office";
    const ModuleRecord r = writeModuleRecord(d, kQX41RecordLayouts[0]);
    const ModuleAnswer rec = parseModuleAnswer(r, 0xC0A80117);
    EXPECT_EQ(rec.kind, ModuleAnswerKind::LegacyRecord);
    EXPECT_EQ(rec.record, r);
    EXPECT_EQ(rec.info.SSID, "Office");
    EXPECT_EQ(rec.info.IPAddress, "192.168.1.23");  // the sender, as QX41WMgr lists it
    EXPECT_EQ(std::string(kResponseFrom) + rec.info.SourceIP, "Response from 192.168.1.23");

    // Too short for a record (74 bytes), and nothing at all.
    EXPECT_EQ(parseModuleAnswer(Bytes(74, 'x'), 1).kind, ModuleAnswerKind::Nothing);
    EXPECT_EQ(parseModuleAnswer(Bytes{}, 1).kind, ModuleAnswerKind::Nothing);
    // 75 bytes of filler already count as a legacy record, so 75 is the shortest length accepted.
    EXPECT_EQ(parseModuleAnswer(Bytes(75, 'x'), 1).kind, ModuleAnswerKind::LegacyRecord);
}

}  // namespace
