#pragma once
// The module login: the password (at most 8 bytes, zero-padded) enciphered with
// XTEA under the login key that the LAN modules' firmware shares with us, sent
// as 16 lowercase hex digits after "$LOG". An empty password logs in with the
// bare "$LOG".

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

using XteaKey = std::array<std::uint32_t, 4>;
using XteaBlock = std::array<std::uint32_t, 2>;

// XTEA as published: 32 cycles, delta 0x9E3779B9, the sum starting at 0.
XteaBlock xteaEncipher(XteaBlock v, const XteaKey& key);
XteaBlock xteaDecipher(XteaBlock v, const XteaKey& key);

inline constexpr std::size_t kMaxPasswordLength = 8;

// The 8 enciphered bytes as 16 lowercase hex digits. The password's bytes form
// two big-endian words; characters past the eighth are ignored.
std::string loginCode(std::string_view password, const XteaKey& key);

// "$LOG\r\n" for an empty password, else "$LOG<LoginCode>\r\n".
std::string loginCommand(std::string_view password, const XteaKey& key);

// "000102030405060708090a0b0c0d0e0f" -> four big-endian words; false when the
// text is not exactly 32 hex digits.
bool parseXteaKey(std::string_view hex, XteaKey& key);
