#pragma once
// The PC's own IPv4 addresses with the interface that carries each (Host_IP).
// Searches go out from every address in turn, and the route and ARP entries of
// a cross-subnet connection are planted on the interface found here.

#include <array>
#include <cstdint>
#include <functional>
#include <string>

struct HostAddressTable {
    static constexpr int kMaxAddresses = 32;

    int total = 0;
    // Network byte order, as in in_addr::s_addr.
    std::array<std::uint32_t, kMaxAddresses> addresses{};
    // 0 when the interface vanished between listing and lookup.
    std::array<std::uint32_t, kMaxAddresses> ifIndex{};
    std::array<std::string, kMaxAddresses> ifName{};

    // "198.51.100.1"; empty for an index outside 0..total-1.
    std::string addressText(int i) const;
};

// Rebuilds the table from the IPv4 addresses of every interface that is up,
// loopback left out, in the order the system lists them, at most 32. False
// after a line to memo ("GetIpAddrTable failed, <errno>" or "no valid host ip").
bool readHostAddresses(HostAddressTable& table,
                       const std::function<void(const std::string&)>& memo);
