// Record layouts, reply classification and the three record parsers, and the
// LAN tagged reply. Datagrams are exactly-sized heap vectors so that the asan
// preset catches any read past a datagram's end.

#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "discovery/discovery_protocol.h"
#include "discovery/module_record.h"
#include "record_fixtures.h"

using namespace fixtures;
using F = RecordField;
using Kind = Classified::Kind;
using D = Deliverable;

namespace {

using Bytes = std::vector<std::uint8_t>;

// Exercises the discovery protocol with table-driven cases: version-text levels, layout choice and
// installation, the offset tables, the stateful reply classifier, parseResponse for each program,
// and the LAN tagged-reply parser with its model-name lookup. Classifier tests push a list of
// Steps through one ReplyClassifier, so each step sees the state the earlier steps left behind.
// Parse tests hand a fixture record, a received length and a protocol version to parseResponse,
// then compare every RecordField against a map in which unlisted fields must come back empty. LAN
// tests build tagged byte vectors by hand and check the result code and decoded fields. span2vec
// copies a span into a vector so gtest can compare it with an expected vector.
Bytes span2vec(std::span<const std::uint8_t> s) {
    return {s.begin(), s.end()};
}

// ---------------------------------------------------------------- layouts

TEST(VersionLevel, DigitsAtFirstAndThirdPlaceOneMoreForFourthDot) {
    // The level is built from the characters at index 0 and 2 as two digits, plus one when index 3
    // is a dot: "1.3.3" gives 13+1 = 14 and "2.0.1" gives 21. Index 1 is never checked, so "1x3"
    // still reads 13. Unreadable text yields -1 under mgr but 0 under KT41WMgr.
    struct Case {
        std::string_view text;
        int mgr;
        int kt41;
    } cases[] = {
        {"1.3", 13, 13}, {"1.3.3", 14, 14}, {"1.4", 14, 14},  {"1.4.0", 15, 15},
        {"1.5", 15, 15}, {"2.0.1", 21, 21}, {"1.3a", 13, 13}, {"1x3", 13, 13},
        {"A.3", -1, 0},  {"1.B", -1, 0},    {"1.", -1, 0},    {"", -1, 0},
    };
    // Each text is checked under both programs because they differ only in the failure value.
    for (const Case& c : cases) {
        EXPECT_EQ(versionLevel(c.text, D::mgr), c.mgr) << c.text;
        EXPECT_EQ(versionLevel(c.text, D::KT41WMgr), c.kt41) << c.text;
    }
}

TEST(ChooseLayout, PrefixesOnlyInMgrAndVersionThresholdsPerProgram) {
    // Under mgr, a model beginning with "LanPRT" or "WiFiPRT" picks that layout whatever the
    // level. "xLanPRT" is not a prefix match, so it falls back to the level rule: 1 or more gives
    // New, 0 or below gives Old. KT41WMgr ignores prefixes and switches to New only from level 14.
    // QX41WMgr stays Old even at 15.
    struct Case {
        D program;
        std::string_view model;
        int level;
        LayoutKind want;
    } cases[] = {
        {D::mgr, "KT_WIFI_PRINTER", 13, LayoutKind::New},
        {D::mgr, "KT_WIFI_PRINTER", 1, LayoutKind::New},
        {D::mgr, "KT_WIFI_PRINTER", 0, LayoutKind::Old},
        {D::mgr, "KT_WIFI_PRINTER", -1, LayoutKind::Old},
        {D::mgr, "LanPRT", -1, LayoutKind::LanPRT},
        {D::mgr, "LanPRT-Z2 rev B", 14, LayoutKind::LanPRT},
        {D::mgr, "WiFiPRT", 14, LayoutKind::WiFiPRT},
        {D::mgr, "WiFiPRTx", -1, LayoutKind::WiFiPRT},
        {D::mgr, "xLanPRT", 14, LayoutKind::New},
        {D::KT41WMgr, "KT_WIFI_PRINTER", 13, LayoutKind::Old},
        {D::KT41WMgr, "KT_WIFI_PRINTER", 14, LayoutKind::New},
        {D::KT41WMgr, "WiFiPRT", 13, LayoutKind::Old},
        {D::KT41WMgr, "LanPRT", 15, LayoutKind::New},
        {D::QX41WMgr, "KT_WIFI_PRINTER", 15, LayoutKind::Old},
    };
    // The trace names program, model and level, so a failing row can be found in the table.
    for (const Case& c : cases)
        EXPECT_EQ(chooseLayout(c.program, c.model, c.level), c.want)
            << deliverableName(c.program) << " " << c.model << " " << c.level;
}

TEST(SetLayout, KnownKindsPerProgramOthersLeaveTheLayoutAlone) {
    // The QX41 layout is the starting value. A rejected kind must leave it untouched, and an
    // accepted kind must overwrite it with the expected table entry.
    const RecordLayout sentinel = kQX41RecordLayouts[0];
    struct Case {
        D program;
        int kind;
        std::optional<RecordLayout> want;
    } cases[] = {
        {D::mgr, 0, kRecordLayouts[0]},      {D::mgr, 3, kRecordLayouts[3]},
        {D::mgr, 4, std::nullopt},           {D::mgr, -1, std::nullopt},
        {D::KT41WMgr, 1, kRecordLayouts[1]}, {D::KT41WMgr, 2, std::nullopt},
        {D::QX41WMgr, 1, std::nullopt},      {D::QXLanMgr, 0, std::nullopt},
    };
    // mgr accepts kinds 0 to 3, KT41WMgr accepts 0 and 1, and the QX programs accept none.
    // Negative or out-of-range kinds return false.
    for (const Case& c : cases) {
        RecordLayout l = sentinel;
        // The return value must be true exactly when the case expects a layout.
        EXPECT_EQ(setLayout(l, c.kind, c.program), c.want.has_value());
        EXPECT_EQ(l, c.want.value_or(sentinel)) << deliverableName(c.program) << c.kind;
    }
    // KT41WMgr's kind 0 is not the same as mgr's kind 0: it adds an AutoDisconnect slot of one
    // byte at offset 250, which mgr's table lacks.
    RecordLayout kt41Old;
    ASSERT_TRUE(setLayout(kt41Old, 0, D::KT41WMgr));
    EXPECT_EQ(kt41Old[F::AutoDisconnect], (FieldSlot{250, 1}));
    EXPECT_FALSE(kRecordLayouts[0][F::AutoDisconnect].present());
}

// Catches slips in the offset tables: every field inside the record, no two
// fields on the same bytes except Key and WPAPSK, which share theirs on purpose.
TEST(RecordLayouts, FieldsStayInsideTheRecordAndOnlyKeyAndPskOverlap) {
    // Seven layouts are collected: four for mgr, two for KT41 and one for QX41, each with a name
    // for the failure trace.
    std::vector<std::pair<std::string, const RecordLayout*>> all;
    for (int k = 0; k < 4; ++k) all.emplace_back("mgr " + std::to_string(k), &kRecordLayouts[k]);
    for (int k = 0; k < 2; ++k)
        all.emplace_back("kt41 " + std::to_string(k), &kKT41RecordLayouts[k]);
    all.emplace_back("qx41", &kQX41RecordLayouts[0]);
    for (const auto& [name, layout] : all) {
        for (int a = 0; a < kRecordFieldCount; ++a) {
            const FieldSlot& sa = layout->fields[a];
            // Absent fields occupy no bytes, so they are skipped on both sides of the pair.
            if (!sa.present()) continue;
            // The field's end, offset plus length, may equal 256 but must not pass it.
            EXPECT_LE(sa.offset + sa.length, 256) << name << " field " << a;
            for (int b = a + 1; b < kRecordFieldCount; ++b) {
                const FieldSlot& sb = layout->fields[b];
                if (!sb.present()) continue;
                // This is a half-open interval test: [a, a+len) and [b, b+len) overlap when each
                // one starts before the other ends. A field that ends exactly where the next
                // begins does not count.
                const bool overlap =
                    sa.offset < sb.offset + sb.length && sb.offset < sa.offset + sa.length;
                const bool shared =
                    a == static_cast<int>(F::Key) && b == static_cast<int>(F::WPAPSK);
                // Overlap is required to equal "this pair is Key then WPAPSK and Key starts at
                // 140". A Key/WPAPSK pair at 140 must therefore overlap, and any other pair must
                // not.
                EXPECT_EQ(overlap, shared && sa.offset == 140)
                    << name << " fields " << a << "," << b;
            }
        }
    }
    // Fields are walked in enum order from ModelName through WPAPSK. Each must start at the
    // running end of the previous one, and the lengths must add up to exactly 256.
    int end = 0;  // QX41's full widths lie back to back and fill the record
    for (int f = 0; f <= static_cast<int>(F::WPAPSK); ++f) {
        EXPECT_EQ(kQX41RecordLayouts[0].fields[f].offset, end) << f;
        end += kQX41RecordLayouts[0].fields[f].length;
    }
    EXPECT_EQ(end, 256);
}

// ---------------------------------------------------------------- classification

// One step of a datagram sequence: what arrives, and what it must yield.
struct Step {
    // The datagram is kept as an exactly sized vector so a read past its end is caught under the
    // sanitizer.
    std::vector<std::uint8_t> datagram;
    bool followUp = false;  // datagram is the reply to a follow-up request
    // This is the expected classification. runSteps stops the whole sequence when it differs,
    // since later steps depend on the state this one leaves.
    Kind kind;
    std::vector<std::uint8_t> request = {};                // FollowUp: what to send
    // This must be set whenever kind is Record, because runSteps dereferences it. Only its length
    // in leading bytes is compared.
    std::optional<std::vector<std::uint8_t>> record = {};  // Record: expected first bytes
    std::uint8_t version = 0;                              // Record: protocol version handed on
};

// A single ReplyClassifier serves every step, so the version answers and resets carried between
// datagrams are part of what is tested.
void runSteps(D program, const std::vector<Step>& steps) {
    ReplyClassifier replies(program);
    int i = 0;
    for (const Step& s : steps) {
        SCOPED_TRACE("step " + std::to_string(i++));
        // Datagrams marked followUp go through classifyFollowUp, which treats them as replies to
        // the request the previous step returned.
        const Classified c =
            s.followUp ? replies.classifyFollowUp(s.datagram) : replies.classify(s.datagram);
        // ASSERT returns from runSteps, so a wrong kind ends the sequence instead of checking
        // steps whose state no longer matches.
        ASSERT_EQ(c.kind, s.kind);
        if (c.kind == Kind::FollowUp) {
            // The request the classifier wants sent is compared byte for byte with the expected
            // command.
            EXPECT_EQ(span2vec(c.followUp), s.request);
        }
        if (c.kind != Kind::Record) continue;
        EXPECT_EQ(c.record.protocolVersion, s.version);
        const auto& want = *s.record;
        // Only the expected prefix of the 256-byte record is compared; the zero check below covers
        // the rest.
        EXPECT_EQ(
            std::vector<std::uint8_t>(c.record.bytes.begin(), c.record.bytes.begin() + want.size()),
            want);
        // Past the received bytes the record reads as zeros.
        for (std::size_t b = std::min<std::size_t>(c.record.length, 256); b < 256; ++b)
            ASSERT_EQ(c.record.bytes[b], 0) << "byte " << b;
    }
}

// The commands are copied into vectors so they compare directly with span2vec output.
const std::vector<std::uint8_t> kRead(kReadCommand.begin(), kReadCommand.end());
const std::vector<std::uint8_t> kOld(kOldRequest.begin(), kOldRequest.end());

// A version answer of 7 is met with the read command, and the framed record that answers it
// carries 7 on.
TEST(MgrClassify, VersionAnswerThenFramedRecordKeepsTheAnsweredVersion) {
    const ModuleRecord r = newLayoutRecord("1.4.0", "00:11:22:33:44:55");
    runSteps(D::mgr, {{versionAnswer(7), false, Kind::FollowUp, kRead},
                      {framed(r), true, Kind::Record, {}, bytes(r), 7}});
}

// With no version answer beforehand, a framed record is given protocol version 13.
TEST(MgrClassify, FramedRecordAloneImpliesVersion13) {
    const ModuleRecord r = newLayoutRecord("1.3", "00:11:22:33:44:55");
    runSteps(D::mgr, {{framed(r), false, Kind::Record, {}, bytes(r), 13}});
}

// An unframed record is taken from byte 0, so the record starts with the model text and gets
// version 0.
TEST(MgrClassify, OldFormatRecordIsReadFromByteZeroWithVersion0) {
    const ModuleRecord r = oldLayoutRecord("", "00:11:22:33:44:66");
    runSteps(D::mgr, {{bytes(r), false, Kind::Record, {}, text("QX_WIFI_IFBOARD"), 0}});
}

// Version 9 survives a timed-out follow-up and two later framed records. An old record resets it,
// after which framed records read as 13, and an empty unsolicited datagram changes nothing.
TEST(MgrClassify, StateCarriesAcrossDatagramsUntilAnOldRecordClearsIt) {
    const ModuleRecord a = newLayoutRecord("1.4", "00:11:22:33:44:01");
    const ModuleRecord b = oldLayoutRecord("", "00:11:22:33:44:02");
    runSteps(D::mgr, {
                         {versionAnswer(9), false, Kind::FollowUp, kRead},
                         {{}, true, Kind::Nothing},  // follow-up timed out: the version stays
                         {framed(a), false, Kind::Record, {}, bytes(a), 9},
                         {framed(a), false, Kind::Record, {}, bytes(a), 9},
                         {bytes(b), false, Kind::Record, {}, text("QX_WIFI_IFBOARD"), 0},
                         {framed(a), false, Kind::Record, {}, bytes(a), 13},
                         {{}, false, Kind::Nothing},
                         {framed(a), false, Kind::Record, {}, bytes(a), 13},
                     });
}

// An old record arriving as the follow-up reply clears the answered version, just as an
// unsolicited one does.
TEST(MgrClassify, UnframedReplyToTheReadCommandIsAnOldRecord) {
    const ModuleRecord b = oldLayoutRecord("", "00:11:22:33:44:02");
    const ModuleRecord a = newLayoutRecord("1.4", "00:11:22:33:44:01");
    runSteps(D::mgr, {
                         {versionAnswer(7), false, Kind::FollowUp, kRead},
                         {bytes(b), true, Kind::Record, {}, text("QX_WIFI_IFBOARD"), 0},
                         // ...and the answered version is gone with it.
                         {framed(a), false, Kind::Record, {}, bytes(a), 13},
                     });
}

// The first three datagrams show where framing begins. 05 01 is framed with an empty body, so the
// whole record is zeros at version 13. A lone 05 or plain text is an old record from byte 0. big
// is a framed record padded with 0xEE to 512 bytes.
TEST(MgrClassify, ShortAndLongDatagramsReadAsZeroPaddedRecords) {
    std::vector<std::uint8_t> big = framed(newLayoutRecord("1.4", "00:11:22:33:44:01"));
    big.resize(512, 0xEE);  // trailing junk past the 256 record bytes
    runSteps(D::mgr,
             {
                 {{0x05, 0x01}, false, Kind::Record, {}, std::vector<std::uint8_t>(256, 0), 13},
                 {{0x05}, false, Kind::Record, {}, Bytes{0x05}, 0},
                 {text("QX"), false, Kind::Record, {}, text("QX"), 0},
                 // A lone 06 reads as 06 00 00 00 00 00: a version answer of version 0.
                 {{0x06}, false, Kind::FollowUp, kRead},
                 {big,
                  true,
                  Kind::Record,
                  {},
                  std::vector<std::uint8_t>(big.begin() + 5, big.begin() + 261),
                  0},
             });
    // A fresh classifier sees big as an unsolicited framed record. Length counts every byte after
    // the five-byte header, 512 - 5 = 507, though only 256 are kept.
    ReplyClassifier replies(D::mgr);
    EXPECT_EQ(replies.classify(big).record.length, 507u);
}

// KT41WMgr answers every unsolicited datagram. A version answer gets the read command, while an
// unasked framed record gets the old request and its reply is taken as an old record at version 0.
// Empty datagrams yield Nothing in either position.
TEST(KT41Classify, EveryDatagramIsAnsweredAndTheNextOneIsTheRecord) {
    const ModuleRecord r = newLayoutRecord("1.4", "00:11:22:33:44:01");
    const ModuleRecord o = oldLayoutRecord("", "00:11:22:33:44:02");
    runSteps(D::KT41WMgr,
             {
                 {versionAnswer(7), false, Kind::FollowUp, kRead},
                 {framed(r), true, Kind::Record, {}, bytes(r), 7},
                 // A framed record that was not asked for is answered with the old request.
                 {framed(r), false, Kind::FollowUp, kOld},
                 {bytes(o), true, Kind::Record, {}, text("QX_WIFI_IFBOARD"), 0},
                 // After a version answer the follow-up is read from byte 5 whatever it holds.
                 {versionAnswer(3), false, Kind::FollowUp, kRead},
                 {text("12345QX"), true, Kind::Record, {}, text("QX"), 3},
                 {versionAnswer(3), false, Kind::FollowUp, kRead},
                 {{}, true, Kind::Nothing},
                 {{}, false, Kind::Nothing},
             });
}

// QX41WMgr takes every unsolicited datagram from byte 0, header and version answers included, and
// its follow-up path yields Nothing. QXLanMgr classifies nothing.
TEST(OtherClassify, QX41ReadsEveryDatagramAsOldRecordAndLanLeavesThemAlone) {
    const ModuleRecord o = oldLayoutRecord("", "00:11:22:33:44:02");
    runSteps(D::QX41WMgr, {{framed(o), false, Kind::Record, {}, Bytes{0x05, 0x01, 0, 0, 0, 'Q'}, 0},
                           {versionAnswer(7), false, Kind::Record, {}, versionAnswer(7), 0},
                           {bytes(o), true, Kind::Nothing}});
    runSteps(D::QXLanMgr, {{{0xAA, 0x55}, false, Kind::Nothing}});
}

// ---------------------------------------------------------------- parseResponse

struct ParseCase {
    std::string name;
    D program;
    ModuleRecord record;
    std::uint8_t version;
    // This is the number of bytes reported as received. QX41 parsing depends on it, and the other
    // cases pass the full 256.
    std::size_t length;
    // 0 means parseResponse accepted the record and -1 means it refused; only accepted cases have
    // their fields checked.
    int result;
    std::map<RecordField, std::string> want;  // fields not listed must be empty
    // This is the expected VersionLevel stored in the DeviceInfo, which is 0 unless a case sets
    // it.
    int level = 0;
};

void checkParse(const ParseCase& c) {
    SCOPED_TRACE(c.name);
    ReceivedRecord rec{c.record, c.length, c.version};
    DeviceInfo s;
    // Key starts out non-empty, so any case expecting an empty Key shows that parseResponse clears
    // fields it does not fill.
    s.Key = "stale";
    ASSERT_EQ(parseResponse(c.program, rec, kSender, s), c.result);
    // A refused record is judged by the return code alone.
    if (c.result != 0) return;
    for (int f = 0; f < kRecordFieldCount; ++f) {
        const auto it = c.want.find(static_cast<RecordField>(f));
        EXPECT_EQ(s.field(static_cast<RecordField>(f)), it == c.want.end() ? "" : it->second)
            << "field " << f;
    }
    EXPECT_EQ(s.VersionLevel, c.level);
    // SourceIP must be the text form of the sender, and ProtocolVersion the version from the
    // received record.
    EXPECT_EQ(s.SourceIP, kSenderText);
    EXPECT_EQ(s.ProtocolVersion, c.version);
}

// This is 31 characters, longer than the Key slot, so the shared bytes at 140 show how much of it
// each field reads.
const std::string kPsk = "correct horse battery staple 42";

// These are the fields expected from newLayoutRecord with the given version text. Key is the first
// 26 characters of kPsk because Key and WPAPSK start on the same bytes.
std::map<RecordField, std::string> newFields(std::string version) {
    return {{F::ModelName, "KT_WIFI_PRINTER"},
            {F::DeviceName, "Front counter"},
            {F::MacAddress, "00:11:22:33:44:55"},
            {F::IPAddress, "10.0.0.77"},
            {F::TcpPort, "9100"},
            {F::UdpPort, "5000"},
            {F::IPMode, "DHCP"},
            {F::WifiMode, "Infra"},
            {F::AuthMode, "WPA2PSK"},
            {F::EncryType, "AES"},
            {F::SSID, "shop-net"},
            {F::Key, kPsk.substr(0, 26)},
            {F::WPAPSK, kPsk},
            {F::SubnetMask, "255.255.255.0"},
            {F::Gateway, "10.0.0.1"},
            {F::AutoDisconnect, "A"},
            {F::ModuleVersion, version},
            {F::WirelessMode, "\x01"}};
}

// The map is taken by value, so the caller's map is not changed. Erasing a field marks it as one
// that must come back empty.
std::map<RecordField, std::string> without(std::map<RecordField, std::string> m,
                                           std::initializer_list<RecordField> drop) {
    for (F f : drop) m.erase(f);
    return m;
}

TEST(ParseResponse, MgrReadsEveryFieldThroughTheChosenLayout) {
    const std::string mac = "00:11:22:33:44:55";
    // This record is built in mgr's kind 2 table and named with the LanPRT prefix, so chooseLayout
    // must select that table.
    ModuleRecord lan = makeRecord(kRecordLayouts[2], {{F::ModelName, "LanPRT-Z2"},
                                                      {F::DeviceName, "Kitchen"},
                                                      {F::MacAddress, mac},
                                                      {F::SubnetMask, "255.255.0.0"},
                                                      {F::UsingPing, "\x01"},
                                                      {F::ModuleVersion, "2.1"}});
    ModuleRecord wifiPrt = makeRecord(kRecordLayouts[3], {{F::ModelName, "WiFiPRT"},
                                                          {F::SSID, "x"},
                                                          {F::WPA2ENP, "enterprise1"},
                                                          {F::AutoDisconnect, "A"}});
    // mgr's old layout has no AutoDisconnect, whatever byte 250 holds.
    ModuleRecord oldWithAutoDisconnect = oldLayoutRecord("", mac);
    oldWithAutoDisconnect[250] = 'A';
    // A 16-character name with the MAC right behind it must not run on.
    ModuleRecord tight = newLayoutRecord("1.3", mac);
    // The 16 bytes from offset 16 are filled with no terminating NUL, so the name has to stop at
    // its slot length instead of running into the MAC behind it.
    writeField(tight, 16, 16, "ABCDEFGHIJKLMNOP");
    std::map<RecordField, std::string> tightWant = newFields("1.3");
    tightWant[F::DeviceName] = "ABCDEFGHIJKLMNOP";

    // Levels follow versionLevel: "1.4.0" gives 15, "1.3" gives 13, "2.1" gives 21, and records
    // without version text give -1 while still parsing through the layout picked by prefix or by
    // level.
    const ParseCase cases[] = {
        {"new layout", D::mgr, newLayoutRecord("1.4.0", mac), 7, 256, 0, newFields("1.4.0"), 15},
        {"1.3 is new in mgr", D::mgr, tight, 13, 256, 0, tightWant, 13},
        {"no version: old layout",
         D::mgr,
         oldWithAutoDisconnect,
         0,
         256,
         0,
         {{F::ModelName, "QX_WIFI_IFBOARD"},
          {F::DeviceName, "Back office"},
          {F::MacAddress, mac},
          {F::IPAddress, "10.0.0.88"},
          {F::TcpPort, "9100"},
          {F::UdpPort, "5000"},
          {F::IPMode, "STATIC"},
          {F::WifiMode, "Adhoc"},
          {F::AuthMode, "SHARED"},
          {F::EncryType, "WEP"},
          {F::SSID, "legacy"},
          {F::Key, "0123456789"},
          {F::WPAPSK, "old-psk"}},
         -1},
        {"LanPRT prefix",
         D::mgr,
         lan,
         0,
         256,
         0,
         {{F::ModelName, "LanPRT-Z2"},
          {F::DeviceName, "Kitchen"},
          {F::MacAddress, mac},
          {F::SubnetMask, "255.255.0.0"},
          {F::UsingPing, "\x01"},
          {F::ModuleVersion, "2.1"}},
         21},
        {"WiFiPRT",
         D::mgr,
         wifiPrt,
         0,
         256,
         0,
         {{F::ModelName, "WiFiPRT"},
          {F::SSID, "x"},
          {F::WPA2ENP, "enterprise1"},
          {F::AutoDisconnect, "A"}},
         -1},
    };
    for (const ParseCase& c : cases) checkParse(c);
}

TEST(ParseResponse, KT41TakesFieldsByProtocolAndVersion) {
    const std::string mac = "00:11:22:33:44:55";
    const std::string sender(kSenderText);
    // KT41WMgr reports the sender's address instead of the address inside the record, so every
    // expected map gets IPAddress overwritten.
    auto kt = [&](std::map<RecordField, std::string> m) {
        m[F::IPAddress] = sender;  // the sender replaces the payload address
        return m;
    };
    // 1.3 in the new layout: KT41WMgr reads it with its old layout, so every
    // slot from DeviceName on lands in the middle of some other field.
    const ModuleRecord v13 = newLayoutRecord("1.3", mac);
    // An old-layout module on KT41 firmware: AutoDisconnect at 250.
    ModuleRecord oldKt = oldLayoutRecord("1.2", mac, "KT_WIFI_PRINTER");
    // Byte 250 is set to show that KT41's old layout reads AutoDisconnect there, unlike mgr's.
    oldKt[250] = 'A';
    // Version text decides both the layout and the field set. "1.3.3" and "1.4.0" give levels 14
    // and 15, and 1.5 drops mask, gateway and wireless mode. Protocol version 0 stops after Key.
    // Level 13 or 12 reads through the old layout.
    const ParseCase cases[] = {
        {"1.3.3 new protocol: everything", D::KT41WMgr, newLayoutRecord("1.3.3", mac), 7, 256, 0,
         kt(newFields("1.3.3")), 14},
        {"1.4.0 counts as 1.4", D::KT41WMgr, newLayoutRecord("1.4.0", mac), 7, 256, 0,
         kt(newFields("1.4.0")), 15},
        {"1.5: no mask, gateway, wireless mode", D::KT41WMgr, newLayoutRecord("1.5", mac), 7, 256,
         0, kt(without(newFields("1.5"), {F::SubnetMask, F::Gateway, F::WirelessMode})), 15},
        {"version 0: stops after Key", D::KT41WMgr, newLayoutRecord("1.3.3", mac), 0, 256, 0,
         kt(without(newFields("1.3.3"), {F::WPAPSK, F::ModuleVersion, F::AutoDisconnect,
                                         F::SubnetMask, F::Gateway, F::WirelessMode})),
         14},
        {"1.3 is old in KT41", D::KT41WMgr, v13, 7, 256, 0,
         kt({{F::ModelName, "KT_WIFI_PRINTER"},
             {F::DeviceName, "unter"},
             {F::MacAddress, ":33:44:55"},
             {F::TcpPort, "00"},
             {F::IPMode, "A2PSK"},
             {F::WifiMode, "S"},
             {F::AuthMode, "op-net"},
             {F::Key, "ttery staple 42"},
             {F::ModuleVersion, "1.3"},
             {F::AutoDisconnect, "A"}}),
         13},
        {"old layout keeps AutoDisconnect at 250", D::KT41WMgr, oldKt, 3, 256, 0,
         kt({{F::ModelName, "KT_WIFI_PRINTER"},
             {F::DeviceName, "Back office"},
             {F::MacAddress, mac},
             {F::TcpPort, "9100"},
             {F::UdpPort, "5000"},
             {F::IPMode, "STATIC"},
             {F::WifiMode, "Adhoc"},
             {F::AuthMode, "SHARED"},
             {F::EncryType, "WEP"},
             {F::SSID, "legacy"},
             {F::Key, "0123456789"},
             {F::WPAPSK, "old-psk"},
             {F::ModuleVersion, "1.2"},
             {F::AutoDisconnect, "A"}}),
         12},
    };
    for (const ParseCase& c : cases) checkParse(c);
}

TEST(ParseResponse, QX41ReadsFullWidthsAndNeedsMoreThan74Bytes) {
    // These widths exceed the 16-byte slots of the other layouts, so a value is returned whole
    // only if the QX41 full-width table is used.
    const std::string model = "QX_WIFI_IFBOARD-R2-XYZ";  // 22 characters: wider than 16
    const std::string ssid(34, 's');
    const std::string key(28, 'k');
    const std::string psk(72, 'p');  // runs over the place of the version text
    const ModuleRecord r = makeRecord(kQX41RecordLayouts[0], {{F::ModelName, model},
                                                              {F::DeviceName, "Bar"},
                                                              {F::MacAddress, "00:11:22:33:44:77"},
                                                              {F::IPAddress, "10.1.1.1"},
                                                              {F::TcpPort, "1234567890"},
                                                              {F::SSID, ssid},
                                                              {F::Key, key},
                                                              {F::WPAPSK, psk}});
    const std::map<RecordField, std::string> want{{F::ModelName, model},
                                                  {F::DeviceName, "Bar"},
                                                  {F::MacAddress, "00:11:22:33:44:77"},
                                                  {F::IPAddress, std::string(kSenderText)},
                                                  {F::TcpPort, "1234567890"},
                                                  {F::SSID, ssid},
                                                  {F::Key, key},
                                                  {F::WPAPSK, psk}};
    // 75 received bytes are accepted and 74 refused, so the parser needs more than 74. An empty
    // record and QXLanMgr are both refused.
    const ParseCase cases[] = {
        {"full", D::QX41WMgr, r, 0, 256, 0, want},
        {"75 bytes", D::QX41WMgr, r, 0, 75, 0, want},
        {"74 bytes", D::QX41WMgr, r, 0, 74, -1, {}},
        {"empty", D::QX41WMgr, ModuleRecord{}, 0, 0, -1, {}},
        {"QXLanMgr has no record parser", D::QXLanMgr, r, 0, 256, -1, {}},
    };
    for (const ParseCase& c : cases) checkParse(c);
}

// ---------------------------------------------------------------- LAN reply

struct LanWant {
    // Every argument after the result code defaults to empty or zero, so a case lists only the
    // fields it expects to be set.
    LanWant(int r, std::string n = {}, std::string m = {}, std::string pw = {}, std::string md = {},
            std::uint32_t c = 0)
        : result(r),
          name(std::move(n)),
          mac(std::move(m)),
          password(std::move(pw)),
          mode(std::move(md)),
          code(c) {}
    int result;
    std::string name, mac, password, mode;
    std::uint32_t code;
};

// The callback passed to parseLanResponse collects each name it is handed, when a vector is
// supplied. This shows a name was reported even if the whole reply is later refused.
LanWant parseLan(const std::vector<std::uint8_t>& d, std::vector<std::string>* names = nullptr) {
    LanDeviceInfo s;
    const int r = parseLanResponse(d, kSender, s, [&](const std::string& n) {
        if (names) names->push_back(n);
    });
    // Only these five fields and the return code are compared; other LanDeviceInfo members are not
    // checked.
    return {r, s.DeviceName, s.MacAddress, s.passwordState, s.DeviceMode, s.modelCode};
}

void expectLan(const std::vector<std::uint8_t>& d, const LanWant& w, const std::string& what) {
    SCOPED_TRACE(what);
    const LanWant got = parseLan(d);
    EXPECT_EQ(got.result, w.result);
    EXPECT_EQ(got.name, w.name);
    EXPECT_EQ(got.mac, w.mac);
    EXPECT_EQ(got.password, w.password);
    EXPECT_EQ(got.mode, w.mode);
    EXPECT_EQ(got.code, w.code);
}

// A reply with every kind of item, and where each item ends.
struct LanReply {
    // The reply opens with the start tag 0xAA. itemEnds starts at 1, the byte count just after
    // that tag, so a cut there counts as a boundary.
    std::vector<std::uint8_t> bytes{0xAA};
    std::set<std::size_t> itemEnds{1};
    // Appends one complete item and records the reply's new size as a place where a cut falls
    // between items.
    void item(std::initializer_list<std::uint8_t> b) {
        bytes.insert(bytes.end(), b);
        itemEnds.insert(bytes.size());
    }
};

// One item of each tag in use, ending with the name item and then the 0x55 end tag.
LanReply fullLanReply() {
    LanReply r;
    r.item({0x01, 0x06, 0x00, 0x1B, 0x2C, 0x3D, 0x4E, 0x5F});
    r.item({0x02, 0x02, 0x10, 0x20});
    r.item({0x03, 0x04, 1, 2, 3, 4});
    r.item({0x04, 0x04, 5, 6, 7, 8});
    r.item({0x06, 0x00});
    r.item({0x08, 0x01, 0x01});
    r.item({0x09, 0x01, 0x33});
    r.item({0x0A, 0x02, 0x0A, 0x42});
    r.item({0x0B, 0x01, 0x01});
    r.item({0x07, 0x05, 'Q', 'X', '-', '4', '1'});
    r.bytes.push_back(0x55);
    return r;
}

TEST(LanParse, TaggedRepliesAndTheirFraming) {
    const LanReply full = fullLanReply();
    // The MAC comes out in uppercase hex pairs joined by colons. 08 01 01 gives "Yes", 0B 01 01
    // gives "Normal", and the code bytes 0A 42 read high byte first as 0x0A42.
    expectLan(full.bytes, {0, "QX-41", "00:1B:2C:3D:4E:5F", "Yes", "Normal", 0x0A42}, "full");
    expectLan({0xAA, 0x07, 0x03, 'A', 'B', 'C', 0x55}, {0, "ABC"}, "name only");
    // A reply needs both tags: a missing end or start tag fails, as do either tag alone and an
    // empty datagram, while AA 55 alone parses with every field empty.
    expectLan({0xAA, 0x07, 0x03, 'A', 'B', 'C'}, {-1}, "no end tag");
    expectLan({0x00, 0x07, 0x03, 'A', 'B', 'C', 0x55}, {-1}, "no start tag");
    expectLan({0xAA, 0x55}, {0}, "end tag alone");
    expectLan({0xAA}, {-1}, "AA alone");
    expectLan({0x55}, {-1}, "55 alone");
    expectLan({}, {-1}, "empty");
    // An unrecognised tag such as 0C makes the whole reply fail instead of being skipped.
    expectLan({0xAA, 0x0C, 0x00, 0x55}, {-1}, "unknown tag");
    // 08 00 02 gives the password state "None", and 0B 00 00 leaves the mode empty.
    expectLan({0xAA, 0x08, 0x00, 0x02, 0x0B, 0x00, 0x00, 0x55}, {0, "", "", "None", ""},
              "password 'None', mode not Normal");
    // The name stops at the first NUL even though the declared length is 3.
    expectLan({0xAA, 0x07, 0x03, 'A', 0x00, 'C', 0x55}, {0, "A"}, "name ends at NUL");
    // Items after the first end tag are not read, so the second name never replaces "A".
    expectLan({0xAA, 0x07, 0x01, 'A', 0x55, 0x07, 0x01, 'B', 0x55}, {0, "A"},
              "first end tag ends the walk");
    std::vector<std::uint8_t> longName{0xAA, 0x07, 25};
    for (int i = 0; i < 25; ++i) longName.push_back(static_cast<std::uint8_t>('a' + i));
    longName.push_back(0x55);
    // A 25-byte name is cut to its first 19 characters.
    expectLan(longName, {0, "abcdefghijklmnopqrs"}, "name cut to 19");
}

// Each item's length check, at the exact byte where it flips. Items that read
// their data only after the check show an over-lax check through the fields.
TEST(LanParse, EveryItemChecksItsLengthAtTheExactBoundary) {
    // MAC needs p+8 < length: the item may not end on the last byte.
    expectLan({0xAA, 0x01, 0x06, 1, 2, 3, 4, 5, 0x55}, {-1}, "MAC one short");
    // With the MAC tag at p = 1 the item needs p+8 < length: 10 bytes give 9 < 10 and the item
    // fits. One byte fewer gives 9 < 9, which fails.
    expectLan({0xAA, 0x01, 0x06, 1, 2, 3, 4, 5, 6, 0x55}, {0, "", "01:02:03:04:05:06"}, "MAC fits");
    // Password state and mode need p+3 < length, the model code p+4 < length.
    expectLan({0xAA, 0x08, 0x00, 0x55}, {-1}, "password one short");
    expectLan({0xAA, 0x0A, 0x02, 0x0A, 0x55}, {-1}, "model code one short");
    expectLan({0xAA, 0x0A, 0x02, 0x0A, 0x42, 0x55}, {0, "", "", "", "", 0x0A42}, "code fits");
    expectLan({0xAA, 0x0B, 0x00, 0x55}, {-1}, "mode one short");
    // Fixed six-byte items need something after them.
    expectLan({0xAA, 0x03, 0, 0, 0, 0, 0x55}, {-1}, "fixed item ends the datagram");
    expectLan({0xAA, 0x04, 0, 0, 0, 0, 0, 0x55}, {0}, "fixed item then end tag");
    // Length-prefixed items: the length byte must be inside, and the data may
    // reach the last byte, which then counts as data (and the end tag is lost).
    expectLan({0xAA, 0x02, 0x55}, {-1}, "the end tag read as a length");
    expectLan({0xAA, 0x06, 0x03, 'x', 0x55}, {-1}, "data past the end");
    std::vector<std::string> names;
    // Length 2 takes 'A' and the final 0x55 as name data, so "AU" is reported while the reply
    // fails for lack of an end tag.
    EXPECT_EQ(parseLan({0xAA, 0x07, 0x02, 'A', 0x55}, &names).result, -1);
    EXPECT_EQ(names, std::vector<std::string>{"AU"}) << "name data reaching the last byte";
    names.clear();
    // A length that would run past the datagram is refused before any name is handed to the
    // callback.
    EXPECT_EQ(parseLan({0xAA, 0x07, 0x03, 'A', 0x55}, &names).result, -1);
    EXPECT_TRUE(names.empty()) << "name data past the end is never read";
}

// Cut the full reply after every byte and close it with an end tag: only a cut
// on an item boundary parses, and no cut reads outside the datagram.
TEST(LanParse, TruncatedRepliesFailInsideTheirBytes) {
    const LanReply full = fullLanReply();
    // Cuts run from 1 to two bytes short of the full reply. The longest cut that keeps every item
    // is the full reply minus its end tag, which the full case already covers.
    for (std::size_t k = 1; k < full.bytes.size() - 1; ++k) {
        std::vector<std::uint8_t> cut(full.bytes.begin(), full.bytes.begin() + k);
        EXPECT_EQ(parseLan(cut).result, -1) << "unterminated cut " << k;
        cut.push_back(0x55);
        // Appending an end tag rescues the cut only when k is a recorded item end; a cut inside an
        // item must fail without reading past its bytes.
        EXPECT_EQ(parseLan(cut).result, full.itemEnds.count(k) ? 0 : -1) << "closed cut " << k;
    }
}

TEST(LanModelName, TableHexAndTheQX41NameRule) {
    // Codes in the table map to names, and unknown codes fall back to lowercase hex without
    // leading zeros: 0x0A99 gives "a99" and 0 gives "0". A device name with "41" at its fourth and
    // fifth characters is returned instead, whatever the code. "41" one place early, or a name too
    // short to hold it, leaves the table name.
    struct Case {
        std::uint32_t code;
        std::string_view deviceName;
        std::string_view want;
    } cases[] = {
        {0x0A42, "Front", "QX-5100LAN"},
        {0x0A99, "Front", "a99"},
        {0x0A04, "", "Lumen-611S"},
        {0x0A19, "", "Lumen-611S"},
        {0x0B2A, "", "QX-5100L"},
        {0x0A01, "", "NX-310M"},
        {0x0000, "", "0"},
        {0xFFFF, "", "ffff"},
        {0x0A42, "QX-41 bar", "QX-41 bar"},  // 4th and 5th characters "41"
        {0x0A99, "ABC41", "ABC41"},
        {0x0A42, "QX41-bar", "QX-5100LAN"},  // "41" one place early
        {0x0A42, "ABC4", "QX-5100LAN"},
    };
    // The trace prints the code in hex so the failing row is easy to find.
    for (const Case& c : cases)
        EXPECT_EQ(lanModelName(c.code, c.deviceName), c.want) << std::hex << c.code;
}

}  // namespace
