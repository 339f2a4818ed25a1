/*
 * Checks the fixed-width field helpers on an 8-byte record: reads stop at a NUL, the field's width
 * or the record's end, and writes pad with NUL, clip at the field's width or the record's end, and
 * return the number of bytes written.
 */
#include "shell/fixed_field.h"

#include <gtest/gtest.h>

#include <array>

namespace {

TEST(FixedField, ReadStopsAtNulFieldEndAndRecordEnd) {
    std::array<std::uint8_t, 8> rec{'A', 'B', 'C', 0, 'D', 'E', 'F', 'G'};
    EXPECT_EQ(readField(rec, 0, 8), "ABC");
    EXPECT_EQ(readField(rec, 4, 2), "DE");
    EXPECT_EQ(readField(rec, 5, 10), "EFG");  // past the end reads as NUL
    EXPECT_EQ(readField(rec, 20, 4), "");
}

TEST(FixedField, WritePadsWithNulAndNeverLeavesTheField) {
    std::array<std::uint8_t, 8> rec;
    rec.fill('x');
    EXPECT_EQ(writeField(rec, 1, 4, "ab"), 2u);
    EXPECT_EQ(rec, (std::array<std::uint8_t, 8>{'x', 'a', 'b', 0, 0, 'x', 'x', 'x'}));
    EXPECT_EQ(writeField(rec, 1, 4, "abcdefgh"), 4u);
    EXPECT_EQ(rec[5], 'x');
    EXPECT_EQ(writeField(rec, 6, 10, "123456"), 2u);  // clipped at the record's end
    EXPECT_EQ(rec[7], '2');
    // A field that starts past the record's end writes nothing.
    EXPECT_EQ(writeField(rec, 9, 2, "zz"), 0u);
}

}  // namespace
