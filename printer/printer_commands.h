#pragma once
// The printer's own command set: reading and setting the values addressed by
// a value code (GS g 4 n, GS g 8 n), the unlock/lock pair that brackets every
// set block, and the printer-ID query (GS I n). The commands are the same over
// USB, over the module's raw port 9100 and over a COM port; only the carrier
// and its pauses differ.

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

inline constexpr std::uint8_t kGs = 0x1D;

enum class ValueCode : std::uint8_t {
    HoursPowered = 0x10,
    CutPaperCount = 0x15,
    CodePage = 0x21,
    CharacterSet = 0x22,
    LanguageModel = 0x24,  // set with the code-page name as its text
    NewFont = 0x25,        // new 8x16 font: 0 on, 1 off
    Switch1 = 0x27,
    Switch2 = 0x28,
    Switch3 = 0x29,
    Switch4 = 0x2A,
    Switch5 = 0x2B,       // also read as the Thai 1-pass/3-pass mode
    PrintDensity = 0x30,  // the printer ID is read with this same code
};

struct ValueCodeRow {
    ValueCode code;
    std::size_t readLength;  // bytes read for its answer
    // A set-value command is always sent this long, zero-padded; 0: never set.
    std::size_t setLength;
};

inline constexpr std::array<ValueCodeRow, 12> kValueCodes{{
    {ValueCode::Switch1, 5, 9},
    {ValueCode::Switch2, 5, 9},
    {ValueCode::Switch3, 5, 9},
    {ValueCode::Switch4, 5, 9},
    {ValueCode::Switch5, 5, 0},
    {ValueCode::HoursPowered, 10, 0},
    {ValueCode::CutPaperCount, 10, 0},
    {ValueCode::PrintDensity, 10, 8},
    {ValueCode::LanguageModel, 64, 25},
    {ValueCode::CodePage, 10, 8},
    {ValueCode::CharacterSet, 10, 7},
    {ValueCode::NewFont, 10, 8},
}};

// Switch bank 5 read as the Thai pass mode answers with a longer text.
inline constexpr std::size_t kThaiModeReadLength = 10;

constexpr const ValueCodeRow& valueCodeRow(ValueCode code) {
    for (const ValueCodeRow& row : kValueCodes)
        if (row.code == code) return row;
    return kValueCodes[0];  // every enumerator has a row
}

// Bank 1 to 5.
constexpr ValueCode switchBankCode(int bank) {
    return static_cast<ValueCode>(static_cast<int>(ValueCode::Switch1) + bank - 1);
}

// What GS I n reports.
enum class PrinterIdKind : std::uint8_t {
    FirmwareRevision = 0x41,
    ModelName = 0x43,
    FontRom = 0x45,
};

constexpr std::size_t printerIdReadLength(PrinterIdKind kind) {
    return kind == PrinterIdKind::FirmwareRevision ? 10 : 64;
}

inline constexpr std::array<std::uint8_t, 6> kUnlockCommand{kGs, 0x67, 0x75, 0x6E, 0x6C, 0x00};
inline constexpr std::array<std::uint8_t, 6> kLockCommand{kGs, 0x67, 0x6C, 0x63, 0x6B, 0x00};
inline constexpr std::uint8_t kReadValueFunction = 0x34;  // GS g 4
inline constexpr std::uint8_t kSetValueFunction = 0x38;   // GS g 8

constexpr std::array<std::uint8_t, 4> readValueCommand(ValueCode code) {
    return {kGs, 0x67, kReadValueFunction, static_cast<std::uint8_t>(code)};
}

constexpr std::array<std::uint8_t, 3> printerIdCommand(PrinterIdKind kind) {
    return {kGs, 0x49, static_cast<std::uint8_t>(kind)};
}

// GS g 8 n with `text` from the fifth byte on, in the code's fixed length: the
// text is cut to fit, and a shorter one is followed by zeros. Throws
// std::invalid_argument for a code that is never set.
std::vector<std::uint8_t> setValueCommand(ValueCode code, std::string_view text);
// The same with the value as decimal text without leading zeros.
std::vector<std::uint8_t> setValueCommand(ValueCode code, unsigned value);
