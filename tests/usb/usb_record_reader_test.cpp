// Taking apart what the printer sends, without a device.
#include <gtest/gtest.h>

#include <string>

#include "usb/usb_record_reader.h"

namespace {

// Takes the view's bytes, so no terminating zero is added.
std::vector<std::uint8_t> bytes(std::string_view s) {
    return {s.begin(), s.end()};
}

TEST(RecordAssembler, SearchesTheStartOnlyUntilItIsFound) {
    RecordAssembler a(RecordReadStyle::SearchFirstPart);
    // Junk before any record start is thrown away: the call reports true yet leaves fill at zero.
    EXPECT_TRUE(a.take(bytes("xxxx stale")));
    EXPECT_EQ(a.fill(), 0u);
    // A read that begins like a record becomes the start, at offset 0.
    EXPECT_TRUE(a.take(bytes("Wi")));  // overwrites the stale start
    EXPECT_EQ(a.fill(), 2u);
    // Later reads are appended even when they begin like a record.
    EXPECT_FALSE(a.take(bytes("QX")));
    EXPECT_EQ(a.record()[2], 'Q');
    std::vector<std::uint8_t> rest(300, 'z');
    // 300 bytes are offered, but only what still fits in the record is kept.
    a.take(rest);  // never past the record's end
    EXPECT_TRUE(a.complete());
    // A complete record asks for no more bytes. After reset the reader asks for 64 bytes again,
    // the size of a fresh first read.
    EXPECT_EQ(a.nextReadSize(), 0u);
    a.reset();
    EXPECT_EQ(a.fill(), 0u);
    EXPECT_EQ(a.nextReadSize(), 64u);
}

TEST(RecordAssembler, RestartNoticeIsDroppedOnlyAtTheStart) {
    RecordAssembler a(RecordReadStyle::DropNewPrefix);
    // An empty read does not count as the start, so the NEW at the front of the next read is still
    // dropped, and "NEWKT" leaves the two bytes "KT".
    a.take({});
    a.take(bytes("NEWKT"));
    EXPECT_EQ(a.fill(), 2u);
    a.take(bytes("NEW"));  // later: part of the record
    EXPECT_EQ(a.fill(), 5u);

    RecordAssembler plain(RecordReadStyle::Plain);
    plain.take(bytes("NEW"));
    EXPECT_EQ(plain.fill(), 3u);
}

TEST(LinkAnswer, NineCharactersAfterTheHeader) {
    struct Case {
        std::string answer;
        LinkState expected;
    };
    // The first byte is a header of any value, and the next nine characters are compared without
    // regard to case. "CONNECTED!" fails because its 'C' is taken as the header and "ONNECTED!" is
    // compared. "CONNECTE" is one character short.
    const Case cases[] = {
        {"\x01"
         "CONNECTED\0\0\0\0\0\0",
         LinkState::Connected},
        {std::string("\0coNNected", 10), LinkState::Connected},
        {"\x01"
         "DISCONNECTED",
         LinkState::Disconnected},
        {"\x01"
         "disconnec",
         LinkState::Disconnected},
        {"CONNECTED!", LinkState::Unknown},  // no header byte
        {"\x01"
         "CONNECTE",
         LinkState::Unknown},
        {"", LinkState::Unknown},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.answer);
        EXPECT_EQ(classifyLinkAnswer(bytes(c.answer)), c.expected);
    }
}

TEST(ReadDump, FormatsEveryByteAndMasks) {
    const std::vector<std::uint8_t> data{0x00, 0xAB, 0x0F, 0x41};
    // The mask range {1, 3} covers bytes 1 and 2 but not byte 3, because its end is exclusive.
    // Bytes print in upper-case hex without leading zeros, so 0x00 shows as "0x0". The time line
    // is passed in with its own newline.
    EXPECT_EQ(formatReadDump(data, "Sun Dec 13 06:10:11 2026\n", {1, 3}),
              "\nSun Dec 13 06:10:11 2026\nData length=4"
              "\nReadData[0]\t\t= 0x0\nReadData[1]\t\t= 0x**\nReadData[2]\t\t= 0x**"
              "\nReadData[3]\t\t= 0x41\nEND\n");
}

TEST(ReadDump, KeySlotsFollowTheRecordsLayout) {
    ModuleRecord r{};
    auto set = [&r](std::size_t at, std::string_view s) {
        std::copy(s.begin(), s.end(), r.begin() + at);
    };
    set(0, "QX_WIFI_IFBOARD");
    // A record whose model starts with QX_WIFI_IFBOARD and that has no version at 251 is read in
    // the old layout, with key bytes 156 up to 250.
    EXPECT_EQ(keyBytes(r).begin, 156u);  // no version: old layout
    EXPECT_EQ(keyBytes(r).end, 250u);
    set(251, "1.4.0");
    EXPECT_EQ(keyBytes(r).begin, 140u);
    EXPECT_EQ(keyBytes(r).end, 206u);
    set(0, "LanPRT");
    EXPECT_EQ(keyBytes(r).end, 0u);
}

}  // namespace
