/*
 * Parses and prints dotted IPv4 text. parseIpv4 builds a host-order value group by group, and the
 * Net variants only convert byte order around it with htonl and ntohl.
 */
#include "net/ipv4_text.h"

#include <arpa/inet.h>

#include <cstdio>

std::optional<std::uint32_t> parseIpv4(std::string_view text) {
    std::uint32_t address = 0;
    std::size_t i = 0;
    for (int group = 0; group < 4; ++group) {
        if (group > 0) {
            if (i >= text.size() || text[i] != '.') return std::nullopt;
            ++i;
        }
        unsigned value = 0;
        std::size_t digits = 0;
        while (i < text.size() && text[i] >= '0' && text[i] <= '9') {
            // A fourth digit is refused before it is added, so value stays below 1000; "0255"
            // fails here even though its value is 255.
            if (++digits > 3) return std::nullopt;
            value = value * 10 + static_cast<unsigned>(text[i] - '0');
            ++i;
        }
        if (digits == 0 || value > 255) return std::nullopt;
        address = (address << 8) | value;
    }
    if (i != text.size()) return std::nullopt;
    return address;
}

std::optional<std::uint32_t> parseIpv4Net(std::string_view text) {
    const auto address = parseIpv4(text);
    if (!address) return std::nullopt;
    return htonl(*address);
}

std::string ipv4Text(std::uint32_t a) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "%u.%u.%u.%u", (a >> 24) & 0xFFu, (a >> 16) & 0xFFu,
                  (a >> 8) & 0xFFu, a & 0xFFu);
    return buf;
}

std::string ipv4TextNet(std::uint32_t networkOrder) {
    return ipv4Text(ntohl(networkOrder));
}
