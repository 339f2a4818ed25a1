#include "net/net_routes.h"

#include <netinet/in.h>

#include <linux/neighbour.h>
#include <linux/netlink.h>
#include <linux/rtnetlink.h>

#include <netlink/addr.h>
#include <netlink/cache.h>
#include <netlink/errno.h>
#include <netlink/msg.h>
#include <netlink/netlink.h>
#include <netlink/route/neighbour.h>
#include <netlink/route/nexthop.h>
#include <netlink/route/route.h>
#include <netlink/socket.h>

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "net/clock.h"
#include "net/hex_text.h"

namespace {

constexpr const char* kInaddrNone = "INADDR_NONE";
constexpr const char* kNeighbourTableFailed = "GetIpNetTable failed, ";
constexpr std::uint32_t kAddrNone = 0xffffffffu;  // 255.255.255.255, any byte order
constexpr std::uint32_t kAddrAny = 0;

// --- libnl handles, each released exactly once ---

struct SockDeleter {
    void operator()(nl_sock* s) const { nl_socket_free(s); }  // also closes the fd
};
struct MsgDeleter {
    void operator()(nl_msg* m) const { nlmsg_free(m); }
};
struct AddrDeleter {
    void operator()(nl_addr* a) const { nl_addr_put(a); }
};
struct CacheDeleter {
    void operator()(nl_cache* c) const { nl_cache_free(c); }
};
struct RouteDeleter {
    void operator()(rtnl_route* r) const { rtnl_route_put(r); }
};
struct NeighDeleter {
    void operator()(rtnl_neigh* n) const { rtnl_neigh_put(n); }
};
struct NextHopDeleter {
    void operator()(rtnl_nexthop* n) const { rtnl_route_nh_free(n); }
};

using NlSocket = std::unique_ptr<nl_sock, SockDeleter>;
using NlMsg = std::unique_ptr<nl_msg, MsgDeleter>;
using NlAddr = std::unique_ptr<nl_addr, AddrDeleter>;
using NlCache = std::unique_ptr<nl_cache, CacheDeleter>;
using Route = std::unique_ptr<rtnl_route, RouteDeleter>;
using Neigh = std::unique_ptr<rtnl_neigh, NeighDeleter>;
using NextHop = std::unique_ptr<rtnl_nexthop, NextHopDeleter>;

// Results below are libnl's: 0 or a negative NLE_* code.

int openRouteSocket(NlSocket& out) {
    NlSocket sock(nl_socket_alloc());
    if (!sock) return -NLE_NOMEM;
    if (int err = nl_connect(sock.get(), NETLINK_ROUTE); err < 0) return err;
    out = std::move(sock);
    return 0;
}

// Sends one request and waits for the kernel's acknowledgement.
int transact(const NlMsg& msg) {
    NlSocket sock;
    if (int err = openRouteSocket(sock); err < 0) return err;
    if (int err = nl_send_auto(sock.get(), msg.get()); err < 0) return err;
    return nl_wait_for_ack(sock.get());
}

NlAddr ipv4Addr(std::uint32_t networkOrder, unsigned prefixLen) {
    NlAddr a(nl_addr_build(AF_INET, &networkOrder, sizeof networkOrder));
    if (a) nl_addr_set_prefixlen(a.get(), static_cast<int>(prefixLen));
    return a;
}

bool isHostRouteTo(rtnl_route* route, std::uint32_t dest) {
    if (rtnl_route_get_family(route) != AF_INET || rtnl_route_get_table(route) != RT_TABLE_MAIN)
        return false;
    nl_addr* dst = rtnl_route_get_dst(route);
    return dst != nullptr && nl_addr_get_prefixlen(dst) == 32 &&
           nl_addr_get_len(dst) == sizeof dest &&
           std::memcmp(nl_addr_get_binary_addr(dst), &dest, sizeof dest) == 0;
}

bool hasLinkAddress(rtnl_neigh* neigh, const MacBytes& mac) {
    if (rtnl_neigh_get_family(neigh) != AF_INET) return false;
    nl_addr* ll = rtnl_neigh_get_lladdr(neigh);
    // A byte compare over the full length: a MAC that starts with 00 is not a
    // C string and must not match every other MAC starting with 00.
    return ll != nullptr && nl_addr_get_len(ll) == mac.size() &&
           std::memcmp(nl_addr_get_binary_addr(ll), mac.data(), mac.size()) == 0;
}

// --- requests, built without touching the kernel ---

// dest/32, scope link, next hop = the interface only: the module answers ARP
// (or has its entry planted) on that link, so no gateway is involved. The
// preferred source keeps the connection on the host's address of that
// interface. EXCL: an identical route already present is reported by the
// kernel as EEXIST and counts as a failed add, as the kernel says.
int buildHostRouteAdd(std::uint32_t dest, std::uint32_t source, std::uint32_t ifIndex, NlMsg& out) {
    Route route(rtnl_route_alloc());
    NlAddr dst = ipv4Addr(dest, 32);
    NlAddr src = ipv4Addr(source, 32);
    NextHop hop(rtnl_route_nh_alloc());
    if (!route || !dst || !src || !hop) return -NLE_NOMEM;

    rtnl_route_set_family(route.get(), AF_INET);
    rtnl_route_set_table(route.get(), RT_TABLE_MAIN);
    rtnl_route_set_scope(route.get(), RT_SCOPE_LINK);
    rtnl_route_set_protocol(route.get(), RTPROT_STATIC);
    rtnl_route_set_type(route.get(), RTN_UNICAST);
    if (int err = rtnl_route_set_dst(route.get(), dst.get()); err < 0) return err;
    if (int err = rtnl_route_set_pref_src(route.get(), src.get()); err < 0) return err;
    rtnl_route_nh_set_ifindex(hop.get(), static_cast<int>(ifIndex));
    rtnl_route_add_nexthop(route.get(), hop.release());  // the route owns it now

    nl_msg* msg = nullptr;
    if (int err = rtnl_route_build_add_request(route.get(), NLM_F_EXCL, &msg); err < 0) return err;
    out.reset(msg);
    return 0;
}

// REACHABLE, like the dynamic entry the kernel would learn itself: it serves
// the connection attempt without any ARP traffic, and an entry left behind by a
// crashed program ages out instead of staying for good. libnl adds no CREATE
// flag for neighbours; without it a new entry is refused.
int buildNeighbourAdd(std::uint32_t dest, const MacBytes& mac, std::uint32_t ifIndex, NlMsg& out) {
    Neigh neigh(rtnl_neigh_alloc());
    NlAddr dst = ipv4Addr(dest, 32);
    NlAddr ll(nl_addr_build(AF_LLC, mac.data(), mac.size()));
    if (!neigh || !dst || !ll) return -NLE_NOMEM;

    rtnl_neigh_set_ifindex(neigh.get(), static_cast<int>(ifIndex));
    if (int err = rtnl_neigh_set_dst(neigh.get(), dst.get()); err < 0) return err;
    rtnl_neigh_set_lladdr(neigh.get(), ll.get());
    rtnl_neigh_set_state(neigh.get(), NUD_REACHABLE);

    nl_msg* msg = nullptr;
    if (int err = rtnl_neigh_build_add_request(neigh.get(), NLM_F_CREATE | NLM_F_REPLACE, &msg);
        err < 0)
        return err;
    out.reset(msg);
    return 0;
}

int netlinkAddHostRoute(std::uint32_t dest, std::uint32_t source, std::uint32_t ifIndex) {
    NlMsg msg;
    if (int err = buildHostRouteAdd(dest, source, ifIndex, msg); err < 0) return err;
    return transact(msg);
}

int netlinkAddNeighbour(std::uint32_t dest, const MacBytes& mac, std::uint32_t ifIndex) {
    NlMsg msg;
    if (int err = buildNeighbourAdd(dest, mac, ifIndex, msg); err < 0) return err;
    return transact(msg);
}

void netlinkDeleteHostRoute(std::uint32_t dest) {
    NlSocket sock;
    if (openRouteSocket(sock) < 0) return;
    nl_cache* raw = nullptr;
    if (rtnl_route_alloc_cache(sock.get(), AF_INET, 0, &raw) < 0) return;
    NlCache cache(raw);
    for (nl_object* o = nl_cache_get_first(cache.get()); o != nullptr; o = nl_cache_get_next(o)) {
        auto* route = reinterpret_cast<rtnl_route*>(o);
        if (!isHostRouteTo(route, dest)) continue;
        nl_msg* msg = nullptr;
        if (rtnl_route_build_del_request(route, 0, &msg) < 0) return;
        transact(NlMsg(msg));
        return;
    }
}

// Returns the listing's result; entries that refuse deletion stay.
int netlinkDeleteNeighbours(const MacBytes& mac) {
    NlSocket sock;
    if (int err = openRouteSocket(sock); err < 0) return err;
    nl_cache* raw = nullptr;
    if (int err = rtnl_neigh_alloc_cache(sock.get(), &raw); err < 0) return err;
    NlCache cache(raw);
    for (nl_object* o = nl_cache_get_first(cache.get()); o != nullptr; o = nl_cache_get_next(o)) {
        auto* neigh = reinterpret_cast<rtnl_neigh*>(o);
        if (!hasLinkAddress(neigh, mac)) continue;
        nl_msg* msg = nullptr;
        if (rtnl_neigh_build_delete_request(neigh, 0, &msg) < 0) continue;
        transact(NlMsg(msg));
    }
    return 0;
}

}  // namespace

NetRoutes::NetRoutes(Options options) : options_(std::move(options)) {}

void NetRoutes::say(const std::string& line) const {
    if (options_.memo) options_.memo(line);
}

void NetRoutes::trace(const char* format, ...) const {
    if (!options_.trace) return;
    char line[256];
    va_list args;
    va_start(args, format);
    std::vsnprintf(line, sizeof line, format, args);
    va_end(args);
    options_.trace(line);
}

int NetRoutes::addHostRoute(std::uint32_t dest, std::uint32_t gateway, std::uint32_t ifIndex,
                            bool* notPermitted) {
    if (notPermitted) *notPermitted = false;
    // Addresses go to the trace as the raw 32-bit value, so 198.51.100.1 reads 16433c6.
    trace(" in RouteAdd at %ld \n", monotonicSeconds());
    trace(" DestIP=%lx, Gateway=%lx, dwIfIndex=%lu \n", static_cast<unsigned long>(dest),
          static_cast<unsigned long>(gateway), static_cast<unsigned long>(ifIndex));
    trace(" INADDR_NONE=%lx, INADDR_ANY=%lu \n", static_cast<unsigned long>(kAddrNone),
          static_cast<unsigned long>(kAddrAny));
    if (dest == kAddrNone || gateway == kAddrNone || gateway == kAddrAny) {
        say(kInaddrNone);
        return -1;
    }

    int err;
    {
        std::lock_guard lock(routeLock_);
        err = netlinkAddHostRoute(dest, gateway, ifIndex);
    }
    // The call's result is traced as libnl's error number, 0 on success.
    trace(" SetIpForwardEntry=%lu, %lu \n", static_cast<unsigned long>(std::abs(err)), 0UL);
    if (err == -NLE_PERM && notPermitted) *notPermitted = true;
    if (err < 0 && options_.routeRefusalFails) return -1;
    return 0;
}

void NetRoutes::deleteHostRoute(std::uint32_t dest) {
    std::lock_guard lock(routeLock_);
    netlinkDeleteHostRoute(dest);
}

int NetRoutes::addArpEntry(std::uint32_t dest, const MacBytes& mac, std::uint32_t ifIndex,
                           bool* notPermitted) {
    if (notPermitted) *notPermitted = false;
    trace(" in ARPadd at %ld \n", monotonicSeconds());
    int err;
    {
        std::lock_guard lock(arpLock_);
        err = netlinkAddNeighbour(dest, mac, ifIndex);
    }
    if (err == -NLE_PERM && notPermitted) *notPermitted = true;
    return err < 0 ? -1 : 0;
}

void NetRoutes::deleteArpEntries(const MacBytes& mac) {
    int err;
    {
        std::lock_guard lock(arpLock_);
        err = netlinkDeleteNeighbours(mac);
    }
    // libnl's error number stands in for the system's last error.
    if (err < 0) say(kNeighbourTableFailed + std::to_string(-err));
}

MacBytes macFromText(std::string_view text) {
    // The text is a C string to the programs that hand it over: it ends at a NUL.
    text = text.substr(0, text.find('\0'));
    MacBytes out{};
    for (std::size_t g = 0; g < out.size(); ++g) {
        const std::size_t at = g * 3;
        if (at >= text.size()) break;
        // Read like strtoul in base 16 over the group's two characters:
        // leading blanks and a sign are taken, then the leading hex digits.
        std::string_view group = text.substr(at, 2);
        while (!group.empty() && (group.front() == ' ' || group.front() == '\t'))
            group.remove_prefix(1);
        bool negative = false;
        if (!group.empty() && (group.front() == '+' || group.front() == '-')) {
            negative = group.front() == '-';
            group.remove_prefix(1);
        }
        unsigned value = 0;
        for (char c : group) {
            const int d = hexDigitValue(c);
            if (d < 0) break;
            value = value * 16 + static_cast<unsigned>(d);
        }
        out[g] = static_cast<std::uint8_t>(negative ? 0u - value : value);
    }
    return out;
}
