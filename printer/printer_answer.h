#pragma once
// The printer's answer to a read-value or printer-ID command: a header byte
// "_", the value as ASCII text, a 0 byte. A read is zero-filled up to the
// length asked for, and a silent printer leaves it empty or all zeros.

#include <cstdint>
#include <optional>
#include <span>
#include <string>

inline constexpr std::uint8_t kAnswerHeader = 0x5F;  // "_"

struct PrinterAnswer {
    bool hasHeader = false;  // the first byte is "_"
    // The bytes after the first one, up to the first 0 byte or the end. Shown
    // as the printer sent them, whatever the first byte was.
    std::string text;
};

PrinterAnswer parsePrinterAnswer(std::span<const std::uint8_t> bytes);

// The text as a whole decimal number within [low, high]: digits only, at
// least one; nothing otherwise.
std::optional<int> answerNumber(const std::string& text, int low, int high);

// A switch bank's byte: only from an answer with its header and a number 0 to
// 255. Anything else leaves the bank as it was.
std::optional<std::uint8_t> switchBankValue(const PrinterAnswer& answer);
