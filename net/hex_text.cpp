/*
 * Converts between bytes or 32-bit words and hex digit texts, reading digits in either case and
 * writing them in lower case.
 */
#include "net/hex_text.h"

#include <algorithm>
#include <vector>

std::string hexText(std::span<const std::uint8_t> bytes) {
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string out;
    out.reserve(bytes.size() * 2);
    for (std::uint8_t b : bytes) {
        // The high nibble comes first: byte 0x5A gives "5a".
        out.push_back(kDigits[b >> 4]);
        out.push_back(kDigits[b & 15]);
    }
    return out;
}

int hexDigitValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

std::optional<std::uint32_t> parseHex(std::string_view text, std::size_t maxDigits) {
    // More than 8 digits would shift bits out of 32, so that cap holds whatever maxDigits is.
    if (text.empty() || text.size() > maxDigits || text.size() > 8) return std::nullopt;
    std::uint32_t value = 0;
    for (char c : text) {
        const int d = hexDigitValue(c);
        if (d < 0) return std::nullopt;
        value = (value << 4) | static_cast<std::uint32_t>(d);
    }
    return value;
}

bool parseHexWords(std::string_view text, std::span<std::uint32_t> words) {
    if (text.size() != words.size() * 8) return false;
    std::vector<std::uint32_t> out(words.size());
    for (std::size_t w = 0; w < words.size(); ++w) {
        // Each word is a fixed 8-digit slice: "0000000aFFFFFFFF" gives 10 and 4294967295.
        const auto word = parseHex(text.substr(w * 8, 8), 8);
        if (!word) return false;
        out[w] = *word;
    }
    std::copy(out.begin(), out.end(), words.begin());
    return true;
}
