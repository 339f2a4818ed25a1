#pragma once
// Hexadecimal digits in the texts we read: keys in the settings file and on
// the command line, delimiter bytes, MAC address groups.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

// Lower-case hex digits, two per byte ("05010000...").
std::string hexText(std::span<const std::uint8_t> bytes);

// 0-15, or -1 for anything but 0-9, a-f, A-F.
int hexDigitValue(char c);

// The value of a text of 1 to maxDigits hex digits and nothing else.
std::optional<std::uint32_t> parseHex(std::string_view text, std::size_t maxDigits);

// Exactly 8 hex digits per word, words big-endian ("00010203..."); false
// leaves `words` alone.
bool parseHexWords(std::string_view text, std::span<std::uint32_t> words);
