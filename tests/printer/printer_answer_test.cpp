/*
 * Checks how raw reply bytes become a header flag, a text and an optional switch bank value, and
 * how value commands are built to fixed lengths or refused.
 */
#include "printer/printer_answer.h"

#include <gtest/gtest.h>

#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "printer/printer_commands.h"

namespace {

// Keeps embedded zeros, since the sv literals below carry them inside their length.
std::vector<std::uint8_t> raw(std::string_view s) {
    return {s.begin(), s.end()};
}

TEST(PrinterAnswer, HeaderTextAndBankValue) {
    using namespace std::string_view_literals;
    struct Case {
        std::string_view bytes;
        bool header;
        std::string text;
        std::optional<int> bank;
    };
    // Text stops at the first zero or at the end of the read. A bank value comes only with the
    // header and plain decimal digits from 0 to 255, so leading zeros pass while signs, spaces,
    // 256 and an over-long number do not.
    const Case cases[] = {
        {""sv, false, "", std::nullopt},
        {"_5\0\0\0"sv, true, "5", 5},
        {"_255"sv, true, "255", 255},  // no terminating zero within the read
        {"_0007\0"sv, true, "0007", 7},
        {"_256\0"sv, true, "256", std::nullopt},
        {"_300\0"sv, true, "300", std::nullopt},
        {"_-1\0"sv, true, "-1", std::nullopt},
        {"_+5\0"sv, true, "+5", std::nullopt},
        {"_ 5\0"sv, true, " 5", std::nullopt},
        {"_5x\0"sv, true, "5x", std::nullopt},
        {"_\0\0\0\0"sv, true, "", std::nullopt},
        {"_99999999999999999999\0"sv, true, "99999999999999999999", std::nullopt},
        // Without the header the text is still shown, but no bank takes it.
        {"x12\0"sv, false, "12", std::nullopt},
        {"\0\0\0\0\0"sv, false, "", std::nullopt},
        {"_KT410\0junk"sv, true, "KT410", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.bytes));
        const PrinterAnswer a = parsePrinterAnswer(raw(c.bytes));
        EXPECT_EQ(a.hasHeader, c.header);
        EXPECT_EQ(a.text, c.text);
        const auto bank = switchBankValue(a);
        // Turns whatever optional switchBankValue returns into optional<int> so it compares with
        // the table.
        EXPECT_EQ(bank ? std::optional<int>(*bank) : std::nullopt, c.bank);
    }
}

TEST(PrinterCommands, SetValueFillsTheFixedLengthAndRefusesReadOnlyCodes) {
    // The name slot holds 21 characters; a longer name is cut with no zero.
    const auto name = setValueCommand(ValueCode::LanguageModel, "Thai character code page 14");
    // Four command bytes plus the 21 characters kept.
    ASSERT_EQ(name.size(), 25u);
    EXPECT_EQ(std::string(name.begin() + 4, name.end()), "Thai character code p");
    // A number field is its digits followed by one zero.
    EXPECT_EQ(setValueCommand(ValueCode::CharacterSet, 15u),
              (std::vector<std::uint8_t>{0x1D, 0x67, 0x38, 0x22, '1', '5', 0x00}));
    for (ValueCode readOnly :
         {ValueCode::Switch5, ValueCode::HoursPowered, ValueCode::CutPaperCount})
        EXPECT_THROW(setValueCommand(readOnly, 1u), std::invalid_argument);
}

}  // namespace
