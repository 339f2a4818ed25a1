/*
 * Enciphers a login password with XTEA and formats it as the module's "$LOG" command; the key
 * itself is parsed from 32 hex digits.
 */
#include "lan/login_code.h"

#include <cstdio>

#include "net/hex_text.h"

namespace {
constexpr std::uint32_t kDelta = 0x9E3779B9u;
constexpr int kCycles = 32;

}  // namespace

XteaBlock xteaEncipher(XteaBlock v, const XteaKey& k) {
    std::uint32_t v0 = v[0], v1 = v[1], sum = 0;
    // The 32-bit arithmetic wraps modulo 2^32 as the cipher needs; sum & 3 and (sum >> 11) & 3
    // pick the key word for each half.
    for (int i = 0; i < kCycles; ++i) {
        v0 += (((v1 << 4) ^ (v1 >> 5)) + v1) ^ (sum + k[sum & 3]);
        sum += kDelta;
        v1 += (((v0 << 4) ^ (v0 >> 5)) + v0) ^ (sum + k[(sum >> 11) & 3]);
    }
    return {v0, v1};
}

XteaBlock xteaDecipher(XteaBlock v, const XteaKey& k) {
    // Starts from the sum the encipher ends with, kDelta times 32 wrapped to 32 bits, and undoes
    // its steps in reverse order.
    std::uint32_t v0 = v[0], v1 = v[1], sum = kDelta * static_cast<std::uint32_t>(kCycles);
    for (int i = 0; i < kCycles; ++i) {
        v1 -= (((v0 << 4) ^ (v0 >> 5)) + v0) ^ (sum + k[(sum >> 11) & 3]);
        sum -= kDelta;
        v0 -= (((v1 << 4) ^ (v1 >> 5)) + v1) ^ (sum + k[sum & 3]);
    }
    return {v0, v1};
}

std::string loginCode(std::string_view password, const XteaKey& key) {
    // Zero-initialised, so a password under 8 bytes is padded with zeros. For example, "ab" gives
    // the words 0x61620000 and 0.
    std::array<std::uint8_t, 8> bytes{};
    for (std::size_t i = 0; i < bytes.size() && i < password.size(); ++i)
        bytes[i] = static_cast<std::uint8_t>(password[i]);
    auto word = [&](std::size_t at) {
        return static_cast<std::uint32_t>(bytes[at]) << 24 |
               static_cast<std::uint32_t>(bytes[at + 1]) << 16 |
               static_cast<std::uint32_t>(bytes[at + 2]) << 8 | bytes[at + 3];
    };
    const XteaBlock out = xteaEncipher({word(0), word(4)}, key);
    // Room for 16 digits plus the NUL that snprintf writes.
    char hex[17];
    std::snprintf(hex, sizeof hex, "%08x%08x", out[0], out[1]);
    return hex;
}

std::string loginCommand(std::string_view password, const XteaKey& key) {
    if (password.empty()) return "$LOG\r\n";
    return "$LOG" + loginCode(password, key) + "\r\n";
}

bool parseXteaKey(std::string_view hex, XteaKey& key) {
    return parseHexWords(hex, key);
}
