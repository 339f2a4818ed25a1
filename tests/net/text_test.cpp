/*
 * These tests pin down the text helpers. parseIpv4 and parseIpv4Net accept only strict dotted
 * decimal, returning host and network byte order. ipv4Text and ipv4TextNet format both orders
 * first octet first and round-trip through parseIpv4. The hex helpers take digits, bounded words,
 * and fixed-width word arrays that are left untouched on failure. parseDecimal accepts signed
 * 32-bit integers with nothing else in the text.
 */
#include <arpa/inet.h>
#include <gtest/gtest.h>

#include <array>
#include <optional>
#include <string>

#include "net/decimal_text.h"
#include "net/hex_text.h"
#include "net/ipv4_text.h"

namespace {

// Builds a host-order address with the first octet in the high byte, unlike the network-order ip()
// helpers in the other tests.
constexpr std::uint32_t ip(unsigned a, unsigned b, unsigned c, unsigned d) {
    return (a << 24) | (b << 16) | (c << 8) | d;
}

TEST(Ipv4Text, OnlyFourDecimalGroupsOfAtMostThreeDigits) {
    const std::pair<const char*, std::optional<std::uint32_t>> cases[] = {
        {"192.168.1.20", ip(192, 168, 1, 20)},
        {"0.0.0.0", 0u},
        {"255.255.255.255", 0xFFFFFFFFu},
        {"010.001.0.099", ip(10, 1, 0, 99)},  // decimal, never octal
        {"0255.1.1.1", std::nullopt},         // four digits
        {"256.1.1.1", std::nullopt},
        {"1.1.1.1000", std::nullopt},
        {"1.1.1", std::nullopt},
        {"10.1", std::nullopt},  // inet_aton's shorthand
        {"0x7f.0.0.1", std::nullopt},
        {"1.1.1.1.", std::nullopt},
        {"1.1.1.1 ", std::nullopt},
        {" 1.1.1.1", std::nullopt},
        {"1..1.1", std::nullopt},
        {"+1.1.1.1", std::nullopt},
        {"1.1.1.a", std::nullopt},
        {"99999999999.1.1.1", std::nullopt},
        {"", std::nullopt},
    };
    // Both parsers must accept and refuse the same texts. The network-order result converted with
    // ntohl must equal the host-order one.
    for (auto [text, want] : cases) {
        SCOPED_TRACE(text);
        EXPECT_EQ(parseIpv4(text), want);
        const auto net = parseIpv4Net(text);
        EXPECT_EQ(net.has_value(), want.has_value());
        if (net) {
            EXPECT_EQ(ntohl(*net), *want);
        }
    }
}

TEST(Ipv4Text, FormatsFirstOctetFirstInBothByteOrders) {
    EXPECT_EQ(ipv4Text(ip(192, 0, 2, 7)), "192.0.2.7");
    EXPECT_EQ(ipv4Text(0), "0.0.0.0");
    EXPECT_EQ(ipv4Text(0xFFFFFFFFu), "255.255.255.255");
    EXPECT_EQ(ipv4TextNet(htonl(ip(198, 51, 100, 1))), "198.51.100.1");
    for (std::uint32_t a : {ip(1, 2, 3, 4), ip(203, 0, 113, 250), 0u})
        EXPECT_EQ(parseIpv4(ipv4Text(a)), a);
}

TEST(HexText, DigitsWordsAndBounds) {
    EXPECT_EQ(hexDigitValue('0'), 0);
    EXPECT_EQ(hexDigitValue('f'), 15);
    EXPECT_EQ(hexDigitValue('F'), 15);
    EXPECT_EQ(hexDigitValue('g'), -1);
    // The second argument caps the digit count: "100" has three digits and is refused, and an
    // empty text or a bare "0x" gives nothing.
    EXPECT_EQ(parseHex("0a", 2), 0x0Au);
    EXPECT_EQ(parseHex("D", 2), 0x0Du);
    EXPECT_EQ(parseHex("100", 2), std::nullopt);
    EXPECT_EQ(parseHex("", 2), std::nullopt);
    EXPECT_EQ(parseHex("0x", 2), std::nullopt);

    // Each word takes exactly eight hex digits, so two words need exactly sixteen. The array is
    // prefilled with 7s so a partial write on failure would show.
    std::array<std::uint32_t, 2> words{7, 7};
    EXPECT_TRUE(parseHexWords("00010203A0B0C0D0", words));
    EXPECT_EQ(words, (std::array<std::uint32_t, 2>{0x00010203u, 0xA0B0C0D0u}));
    for (const char* bad : {"00010203A0B0C0D", "00010203A0B0C0D0F", "00010203A0B0C0DG"}) {
        words = {7, 7};
        EXPECT_FALSE(parseHexWords(bad, words)) << bad;
        EXPECT_EQ(words, (std::array<std::uint32_t, 2>{7, 7})) << "left alone";
    }
}

// An optional sign is allowed, but spaces, trailing letters and anything beyond the int32 range
// are refused. The minimum is written as -2147483647 - 1 because 2147483648 does not fit in int.
TEST(DecimalText, SignedThirtyTwoBitsAndNothingElse) {
    const std::pair<const char*, std::optional<std::int32_t>> cases[] = {
        {"9100", 9100},
        {"+7", 7},
        {"-1", -1},
        {"0", 0},
        {"2147483647", 2147483647},
        {"-2147483648", -2147483647 - 1},
        {"2147483648", std::nullopt},
        {"-2147483649", std::nullopt},
        {"", std::nullopt},
        {"-", std::nullopt},
        {"12a", std::nullopt},
        {" 1", std::nullopt},
        {"99999999999999999999", std::nullopt},
    };
    for (auto [text, want] : cases) EXPECT_EQ(parseDecimal(text), want) << text;
}

}  // namespace
