/*
 * Tests the XTEA block cipher and the login code built from it. loginCode packs up to eight
 * password characters into two 32-bit words, enciphers them with the key, and prints the result as
 * 16 lowercase hex digits. loginCommand wraps that code in "$LOG" and CRLF. parseXteaKey reads a
 * key from exactly 32 hex digits.
 */
#include "lan/login_code.h"

#include <gtest/gtest.h>

namespace {

const XteaKey kCounting{0x00010203, 0x04050607, 0x08090a0b, 0x0c0d0e0f};

TEST(Xtea, PublishedVectors) {
    // Key 000102...0f, plaintext "ABCDEFGH".
    EXPECT_EQ(xteaEncipher({0x41424344, 0x45464748}, kCounting),
              (XteaBlock{0x497df3d0, 0x72612cb5}));
    // All-zero key and block.
    EXPECT_EQ(xteaEncipher({0, 0}, XteaKey{}), (XteaBlock{0xdee9d4d8, 0xf7131ed9}));
    // Deciphering the enciphered block with the same key must give back the original plaintext
    // words.
    EXPECT_EQ(xteaDecipher({0x497df3d0, 0x72612cb5}, kCounting),
              (XteaBlock{0x41424344, 0x45464748}));
}

TEST(loginCode, EightCharactersUseEveryByteShorterOnesArePadded) {
    EXPECT_EQ(loginCode("ABCDEFGH", kCounting), "497df3d072612cb5");
    // Past the eighth character nothing counts.
    EXPECT_EQ(loginCode("ABCDEFGHIJ", kCounting), "497df3d072612cb5");
    // "ABC" is "ABC\0\0\0\0\0".
    const XteaBlock padded = xteaEncipher({0x41424300, 0x00000000}, kCounting);
    char expected[17];
    std::snprintf(expected, sizeof expected, "%08x%08x", padded[0], padded[1]);
    EXPECT_EQ(loginCode("ABC", kCounting), expected);
}

TEST(loginCode, LoginCommandForms) {
    // An empty password sends "$LOG" with no code at all rather than the code of an all-NUL block.
    EXPECT_EQ(loginCommand("", kCounting), "$LOG\r\n");
    EXPECT_EQ(loginCommand("ABCDEFGH", kCounting), "$LOG497df3d072612cb5\r\n");
    // 4 for "$LOG" + 16 hex digits + 2 for CRLF = 22.
    EXPECT_EQ(loginCommand("ABCDEFGH", kCounting).size(), 22u);
}

TEST(loginCode, KeyText) {
    XteaKey k{};
    // Hex digits are accepted in either case, as "0A0b" shows.
    EXPECT_TRUE(parseXteaKey("000102030405060708090A0b0c0d0e0f", k));
    EXPECT_EQ(k, kCounting);
    for (const char* bad :
         {"", "00010203", "000102030405060708090a0b0c0d0e0g", "000102030405060708090a0b0c0d0e0f00"})
        EXPECT_FALSE(parseXteaKey(bad, k)) << bad;
}

}  // namespace
