/*
 * Reads and writes fixed-width text fields at byte offsets, clipped to the record's end.
 */
#include "shell/fixed_field.h"

#include <algorithm>

std::string readField(std::span<const std::uint8_t> record, std::size_t offset,
                      std::size_t length) {
    std::string out;
    for (std::size_t i = 0; i < length; ++i) {
        const std::size_t at = offset + i;
        // A field of bytes "AB\0CD" reads as "AB"; the read also stops at the end of the record.
        if (at >= record.size() || record[at] == 0) break;
        out.push_back(static_cast<char>(record[at]));
    }
    return out;
}

std::size_t writeField(std::span<std::uint8_t> record, std::size_t offset, std::size_t length,
                       std::string_view text) {
    if (offset >= record.size()) return 0;
    // Example: a 10-byte record with offset 8 and length 5 gives room 2, so text "ABC" writes "AB"
    // and the call returns 2.
    const std::size_t room = std::min(length, record.size() - offset);
    const std::size_t n = std::min(room, text.size());
    std::copy_n(text.begin(), n, record.begin() + static_cast<std::ptrdiff_t>(offset));
    // Only the part of the field after the text is NUL-filled. Text that fills the room gets no
    // terminating NUL.
    std::fill(record.begin() + static_cast<std::ptrdiff_t>(offset + n),
              record.begin() + static_cast<std::ptrdiff_t>(offset + room), std::uint8_t{0});
    return n;
}
