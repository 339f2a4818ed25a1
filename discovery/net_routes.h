#pragma once
// The temporary host route and ARP entry that let the PC reach a module whose
// address lies outside every subnet of the PC: the ARP entry maps the module's
// address to its MAC on the chosen interface, the host route sends the address
// out of that interface. Both live only for one connection attempt.
//
// Every address here is an IPv4 address in network byte order, exactly as it
// sits in in_addr::s_addr (and in HostIPTable).
//
// Changes go through netlink (libnl-route-3) and need CAP_NET_ADMIN; reading
// the tables needs nothing. Each operation takes only its own lock, so route
// and ARP changes from several workers run one of each kind at a time.

#include <array>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>

#include "shell/deliverable.h"

using MacBytes = std::array<std::uint8_t, 6>;

class NetRoutes {
public:
    using Memo = std::function<void(const std::string&)>;

    explicit NetRoutes(Deliverable deliverable, Memo memo = {});
    NetRoutes(const NetRoutes&) = delete;
    NetRoutes& operator=(const NetRoutes&) = delete;

    // Host route dest/32 out of ifIndex with `gateway` (the host's own address
    // on that interface) as preferred source. Refuses a broadcast destination
    // and a gateway of 0.0.0.0 or 255.255.255.255 with the memo line
    // "INADDR_NONE" (-1 in every program). When the kernel refuses the route
    // (also EEXIST for an identical route already there) KT41WMgr, QX41WMgr and
    // mgr return -1; QXLanMgr returns 0 and leaves the outcome to the trace.
    // notPermitted, when given, tells whether the kernel refused for lack of
    // CAP_NET_ADMIN, in every program, so the caller can still try the module
    // directly.
    int RouteAdd(std::uint32_t dest, std::uint32_t gateway, std::uint32_t ifIndex,
                 bool* notPermitted = nullptr);
    // Removes the first main-table route to exactly dest/32. Silent on failure.
    void RouteDelete(std::uint32_t dest);

    // Neighbour entry dest -> mac on ifIndex, state REACHABLE, created or
    // replaced. -1 when the kernel refuses, in every program.
    int ARPadd(std::uint32_t dest, const MacBytes& mac, std::uint32_t ifIndex,
               bool* notPermitted = nullptr);
    // Removes every IPv4 neighbour entry whose link-layer address is mac, on
    // any interface. A listing failure leaves "GetIpNetTable failed, <n>" in
    // the memo.
    void ARPDelete(const MacBytes& mac);

private:
    void say(const std::string& line) const;

    Deliverable deliverable_;
    Memo memo_;
    std::mutex routeLock_;
    std::mutex arpLock_;
};

// "00:1A:2b:..." -> 6 bytes. The groups sit at offsets 0, 3, 6, 9, 12 and 15,
// whatever separates them; each is read like strtoul in base 16 (leading hex
// digits count, none gives 0). Groups beyond the end of a short text are 0.
MacBytes macstr2bytes(std::string_view text);
