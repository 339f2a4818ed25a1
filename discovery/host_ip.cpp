/*
 * Collects the IPv4 addresses of the host's interfaces that are up and not loopback into a
 * HostIPTable, in getifaddrs list order, and renders the table as text. GetHostIP empties the
 * table first and holds hostLock only while it reads the interface list. Failures go to the
 * optional memo after the lock is released. addressText and hostIpReportText read the filled
 * entries back, with addresses kept in network order as inet_ntop expects.
 */
#include "discovery/host_ip.h"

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

std::string HostIPTable::addressText(int i) const {
    if (i < 0 || i >= total) return {};
    in_addr a{};
    a.s_addr = addresses[static_cast<std::size_t>(i)];
    char text[INET_ADDRSTRLEN] = {};
    ::inet_ntop(AF_INET, &a, text, sizeof text);
    return text;
}

int GetHostIP(HostIPTable& table, const std::function<void(const std::string&)>& memo,
              std::mutex& hostLock) {
    auto say = [&](const std::string& line) {
        if (memo) memo(line);
    };
    // The table is emptied before anything else, so a failed call leaves total at 0.
    table = HostIPTable{};

    std::unique_lock lock(hostLock);
    ifaddrs* raw = nullptr;
    if (::getifaddrs(&raw) != 0) {
        // errno is saved before the unlock and the memo call, either of which could overwrite it.
        const int err = errno;
        lock.unlock();
        say(kAddressTableFailed + std::to_string(err));
        return -1;
    }
    std::unique_ptr<ifaddrs, IfAddrsDeleter> list(raw);

    // Interfaces past kMaxAddresses are dropped without a memo line.
    for (const ifaddrs* p = list.get(); p != nullptr && table.total < HostIPTable::kMaxAddresses;
         p = p->ifa_next) {
        if (p->ifa_addr == nullptr || p->ifa_addr->sa_family != AF_INET) continue;
        if ((p->ifa_flags & IFF_UP) == 0 || (p->ifa_flags & IFF_LOOPBACK) != 0) continue;
        const auto* sin = reinterpret_cast<const sockaddr_in*>(p->ifa_addr);
        const auto n = static_cast<std::size_t>(table.total++);
        table.addresses[n] = sin->sin_addr.s_addr;
        table.ifIndex[n] = ::if_nametoindex(p->ifa_name);
        table.ifName[n] = p->ifa_name;
    }
    lock.unlock();

    if (table.total == 0) {
        say(kNoValidHostIp);
        return -1;
    }
    return 0;
}

std::string hostIpReportText(const HostIPTable& table) {
    std::string out;
    for (int i = 0; i < table.total; ++i) {
        const auto n = static_cast<std::size_t>(i);
        out += table.addressText(i) + "  ifindex " + std::to_string(table.ifIndex[n]) + "  " +
               table.ifName[n] + "\n";
    }
    return out;
}
