/*
 * Lists the host's IPv4 addresses through getifaddrs into a fixed table of at most 32 entries.
 * Each address is recorded with its interface index and name, and an entry can be formatted as
 * dotted text.
 */
#include "net/host_ip.h"

#include "net/ipv4_text.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>

#include <cerrno>
#include <memory>

namespace {

constexpr const char* kNoValidHostIp = "no valid host ip";
constexpr const char* kAddressTableFailed = "GetIpAddrTable failed, ";

struct IfAddrsDeleter {
    void operator()(ifaddrs* list) const { ::freeifaddrs(list); }
};

}  // namespace

std::string HostAddressTable::addressText(int i) const {
    if (i < 0 || i >= total) return {};
    return ipv4TextNet(addresses[static_cast<std::size_t>(i)]);
}

bool readHostAddresses(HostAddressTable& table,
                       const std::function<void(const std::string&)>& memo) {
    auto say = [&](const std::string& line) {
        if (memo) memo(line);
    };
    // The table is emptied first, so a failure leaves it with total 0 rather than the previous
    // listing.
    table = HostAddressTable{};

    ifaddrs* raw = nullptr;
    if (::getifaddrs(&raw) != 0) {
        say(kAddressTableFailed + std::to_string(errno));
        return false;
    }
    // The deleter frees the list on every return that follows.
    std::unique_ptr<ifaddrs, IfAddrsDeleter> list(raw);

    for (const ifaddrs* p = list.get();
         p != nullptr && table.total < HostAddressTable::kMaxAddresses; p = p->ifa_next) {
        if (p->ifa_addr == nullptr || p->ifa_addr->sa_family != AF_INET) continue;
        // Interfaces that are down, and loopback ones, are skipped; once 32 addresses are stored,
        // the loop condition ends the walk.
        if ((p->ifa_flags & IFF_UP) == 0 || (p->ifa_flags & IFF_LOOPBACK) != 0) continue;
        const auto* sin = reinterpret_cast<const sockaddr_in*>(p->ifa_addr);
        const auto n = static_cast<std::size_t>(table.total++);
        table.addresses[n] = sin->sin_addr.s_addr;
        table.ifIndex[n] = ::if_nametoindex(p->ifa_name);
        table.ifName[n] = p->ifa_name;
    }
    if (table.total == 0) {
        say(kNoValidHostIp);
        return false;
    }
    return true;
}
