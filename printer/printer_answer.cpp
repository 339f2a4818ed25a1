/*
 * Decodes printer replies. parsePrinterAnswer separates the header byte from the text up to the
 * first zero byte, answerNumber reads that text as a bounded decimal, and switchBankValue combines
 * the two steps into an 8-bit SW1 value.
 */
#include "printer/printer_answer.h"

#include <algorithm>
#include <charconv>

PrinterAnswer parsePrinterAnswer(std::span<const std::uint8_t> bytes) {
    PrinterAnswer a;
    if (bytes.empty()) return a;
    a.hasHeader = bytes[0] == kAnswerHeader;
    // The first byte is dropped whether or not it matched the header. Without a zero byte, the
    // text runs to the end of the reply.
    const auto rest = bytes.subspan(1);
    const auto end = std::find(rest.begin(), rest.end(), std::uint8_t{0});
    a.text.assign(rest.begin(), end);
    return a;
}

std::optional<int> answerNumber(const std::string& text, int low, int high) {
    // The digit check refuses a minus sign, which from_chars would accept, and any blanks. An
    // empty text gives nullopt.
    if (text.empty() ||
        !std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return std::nullopt;
    long long value = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
    // Bounds are inclusive, so switchBankValue accepts "0" through "255".
    if (value < low || value > high) return std::nullopt;
    return static_cast<int>(value);
}

std::optional<std::uint8_t> switchBankValue(const PrinterAnswer& answer) {
    if (!answer.hasHeader) return std::nullopt;
    const auto n = answerNumber(answer.text, 0, 255);
    if (!n) return std::nullopt;
    return static_cast<std::uint8_t>(*n);
}
