/*
 * Tests the fixed byte layout of a LanSettings record and how its writers behave. The layout keeps
 * fields back to back at set widths. set stays inside one field, while storeReply may spill into
 * the fields after it but never past the record's end. The tests also cover one-byte flags and the
 * model-text limit of LanReading.
 */
#include "lan/lan_settings.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(LanSettingsLayout, FieldsLieBackToBackInRecordOrder) {
    // Offsets the module's firmware and the writer agree on; a width typo
    // anywhere shifts every field behind it.
    struct Expect {
        LanField f;
        std::size_t offset, width;
    };
    const Expect cases[] = {
        {LanField::BN, 0, 20},   {LanField::SD, 48, 10},     {LanField::LI, 128, 20},
        {LanField::LC, 188, 10}, {LanField::LWflag, 198, 1}, {LanField::LW, 199, 10},
        {LanField::OP, 249, 10}, {LanField::OM, 259, 10},    {LanField::VPNew, 279, 10},
        {LanField::OU, 379, 10}, {LanField::CEflag, 389, 1}, {LanField::CE, 390, 10},
        {LanField::CS, 400, 40}, {LanField::OI, 490, 40},    {LanField::password, 530, 16},
        {LanField::BP, 546, 16}, {LanField::BPflag, 562, 1}, {LanField::webFlag, 563, 1},
        {LanField::LA, 564, 16},
    };
    for (const Expect& e : cases) {
        SCOPED_TRACE(std::string(lanFieldInfo(e.f).name));
        EXPECT_EQ(lanFieldInfo(e.f).offset, e.offset);
        EXPECT_EQ(lanFieldInfo(e.f).width, e.width);
    }
    // Each field must start exactly where the one before it ends, so the record has no gaps or
    // overlaps anywhere, not only at the sampled fields.
    for (std::size_t i = 1; i < kLanFields.size(); ++i)
        EXPECT_EQ(kLanFields[i].offset, kLanFields[i - 1].offset + kLanFields[i - 1].width);
    EXPECT_EQ(lanFieldByName("VPNew"), LanField::VPNew);
    EXPECT_EQ(lanFieldByName("CEflag"), LanField::CEflag);
    // An unknown name gives nullopt rather than a default field.
    EXPECT_EQ(lanFieldByName("XX"), std::nullopt);
}

TEST(LanSettings, SetStaysInsideItsFieldAndPadsWithNul) {
    LanSettings s;
    s.set(LanField::OM, "TS");
    s.set(LanField::OP, "1101");
    // A 13-character value in the 10-byte OP keeps only its first 10 characters, and OM right
    // behind it stays "TS".
    s.set(LanField::OP, "1234567890ABC");  // longer than the field: cut at 10
    EXPECT_EQ(s.get(LanField::OP), "1234567890");
    EXPECT_EQ(s.get(LanField::OM), "TS");
    s.set(LanField::OP, "11");
    EXPECT_EQ(s.get(LanField::OP), "11");
    // Writing "11" over "1234567890" NUL-fills bytes 2 to 9. This means a shorter value never
    // keeps digits left over from a longer one.
    EXPECT_EQ(s.at(LanField::OP, 2), '\0');
    EXPECT_EQ(s.at(LanField::OP, 9), '\0');
}

TEST(LanSettings, StoreReplySpillsIntoTheFollowingFieldsLikeTheModuleExpects) {
    LanSettings s;
    s.set(LanField::OM, "UDxxxxxx");
    s.set(LanField::VP, "4000");
    // The 12-character reply puts "1101000000" into OP's 10 bytes. Then "TS" and one NUL land in
    // OM bytes 0 to 2, and OM byte 3 keeps its 'x'.
    s.storeReply(LanField::OP, "1101000000TS");
    EXPECT_EQ(s.get(LanField::OP), "1101000000");
    // "TS" and its terminator; the rest of OM and the next field are untouched.
    EXPECT_EQ(s.get(LanField::OM), "TS");
    EXPECT_EQ(s.at(LanField::OM, 3), 'x');
    EXPECT_EQ(s.get(LanField::VP), "4000");
}

TEST(LanSettings, StoreReplyOfAShortDefaultKeepsTheRestOfTheField) {
    LanSettings s;
    s.storeReply(LanField::VPNew, "123456789");
    // storeReply writes only the value plus its NUL. "91" sets bytes 0 to 2, and byte 3 still
    // holds '4' from "123456789".
    s.storeReply(LanField::VPNew, "91");
    EXPECT_EQ(s.get(LanField::VPNew), "91");
    EXPECT_EQ(s.at(LanField::VPNew, 3), '4');
    // An empty reply writes just the terminator, so the field reads as empty.
    s.storeReply(LanField::BV, "");
    EXPECT_EQ(s.get(LanField::BV), "");
}

TEST(LanSettings, StoreReplyNeverWritesPastTheRecord) {
    struct Holder {
        LanSettings s;
        std::array<std::uint8_t, 32> guard;
    } h;
    h.guard.fill(0xA5);
    const std::string huge(600, 'Z');
    // 600 bytes starting at offset 0 run past the whole record. The record ends at LA's end,
    // 564+16 = 580, so every byte becomes 'Z' and no NUL fits. The guard bytes just after the
    // record show that nothing was written beyond it.
    h.s.storeReply(LanField::BN, huge);
    for (std::uint8_t b : h.s.bytes) ASSERT_EQ(b, 'Z');  // no room left for the NUL
    for (std::uint8_t b : h.guard) EXPECT_EQ(b, 0xA5);

    // Close to the end: clipped there.
    LanSettings t;
    // LA is the last field, so 40 characters are clipped to its 16 bytes. webFlag sits before LA
    // and stays unset.
    t.storeReply(LanField::LA, std::string(40, '1'));
    EXPECT_EQ(t.get(LanField::LA), std::string(16, '1'));
    EXPECT_EQ(t.get(LanField::webFlag), "");
    // A NUL inside the value ends it, as it would end a C string.
    t.storeReply(LanField::CN, std::string("host\0tail", 9));
    EXPECT_EQ(t.get(LanField::CN), "host");
    // Only "host" and one NUL are written. Byte 5 is still the zero the record started with,
    // because "tail" never reaches the field.
    EXPECT_EQ(t.at(LanField::CN, 5), '\0');
}

TEST(LanSettings, FlagsAreOneByteEach) {
    LanSettings s;
    s.set(LanField::LW, "3");
    // LWflag sits at the byte directly before LW. Setting it stores the single byte 1 and leaves
    // LW's "3" intact.
    s.setFlag(LanField::LWflag, true);
    s.setFlag(LanField::CEflag, true);
    EXPECT_TRUE(s.flag(LanField::LWflag));
    EXPECT_EQ(s.bytes[lanFieldInfo(LanField::LWflag).offset], 1);
    EXPECT_EQ(s.get(LanField::LW), "3");
    EXPECT_FALSE(s.flag(LanField::webFlag));
    s.setFlag(LanField::LWflag, false);
    EXPECT_FALSE(s.flag(LanField::LWflag));
    EXPECT_TRUE(s.flag(LanField::CEflag));
}

TEST(LanReading, ModelTextIsAtMostFifteenCharacters) {
    LanReading r;
    // An 18-character model string is cut to its first 15 characters.
    r.setModelText("0123456789ABCDEFGH");
    EXPECT_EQ(r.modelText, "0123456789ABCDE");
}

}  // namespace
