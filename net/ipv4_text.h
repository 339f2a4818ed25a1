#pragma once
// IPv4 addresses as text. One rule everywhere: exactly four groups of one to
// three decimal digits, each 0-255, separated by dots, nothing before or after.
// A leading zero is read in decimal ("010" is 10, never octal 8), and the
// shorthand forms inet_aton takes ("10.1", "0x0a.0.0.1") are refused.
//
// Addresses are 32-bit values with the first group in the high byte (host
// order); the *Net variants take and give network order, as in
// in_addr::s_addr.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

std::optional<std::uint32_t> parseIpv4(std::string_view text);
std::optional<std::uint32_t> parseIpv4Net(std::string_view text);

// "198.51.100.1"
std::string ipv4Text(std::uint32_t address);
std::string ipv4TextNet(std::uint32_t networkOrder);
