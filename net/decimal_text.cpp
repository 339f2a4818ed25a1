/*
 * Reads an optional sign and decimal digits into an int32; empty text, a lone sign or any other
 * character gives nullopt.
 */
#include "net/decimal_text.h"

#include <limits>

std::optional<std::int32_t> parseDecimal(std::string_view t) {
    bool negative = false;
    if (!t.empty() && (t[0] == '-' || t[0] == '+')) {
        negative = t[0] == '-';
        t.remove_prefix(1);
    }
    if (t.empty()) return std::nullopt;
    constexpr std::int64_t kMax = std::numeric_limits<std::int32_t>::max();
    std::int64_t v = 0;
    for (char c : t) {
        if (c < '0' || c > '9') return std::nullopt;
        v = v * 10 + (c - '0');
        // The extra one admits -2147483648; unsigned 2147483648 passes here and fails below.
        if (v > kMax + 1) return std::nullopt;
    }
    if (negative) v = -v;
    if (v > kMax) return std::nullopt;
    return static_cast<std::int32_t>(v);
}
