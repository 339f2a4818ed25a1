#pragma once
// Fixed-width, NUL-padded ASCII fields inside byte records. Every record of the
// system (module record, LAN settings, export file) reads and writes its text
// fields through these two helpers, so bounds are checked in one place.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

// Copies at most `length` bytes starting at `offset`, stopping at the first NUL.
// Bytes outside the record read as NUL.
std::string readField(std::span<const std::uint8_t> record, std::size_t offset, std::size_t length);

// Writes `text` at `offset`, at most `length` bytes, and pads the rest of the
// field with NUL. Nothing is written outside the record. Returns the number of
// text bytes written.
std::size_t writeField(std::span<std::uint8_t> record, std::size_t offset, std::size_t length,
                       std::string_view text);
