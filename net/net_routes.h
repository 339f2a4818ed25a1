#pragma once
// The temporary host route and ARP entry that let the PC reach a module whose
// address lies outside every subnet of the PC: the ARP entry maps the module's
// address to its MAC on the chosen interface, the host route sends the address
// out of that interface. Both live only for one connection attempt.
//
// Every address here is an IPv4 address in network byte order, exactly as it
// sits in in_addr::s_addr (and in HostAddressTable).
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

using MacBytes = std::array<std::uint8_t, 6>;

// The message-list line when route and ARP changes are refused for lack of
// privilege: the device is then tried directly through the interface.
inline constexpr std::string_view kNoRoutePrivilege =
    "reaching modules on other subnets needs CAP_NET_ADMIN; trying the module directly";

class NetRoutes {
  public:
    using Memo = std::function<void(const std::string&)>;
    // One finished trace line (the program's trace log, when it is open).
    using Trace = std::function<void(const std::string&)>;

    struct Options {
        // Whether addHostRoute fails when the kernel refuses the route. QXLanMgr
        // only traces the kernel's answer and goes on to try the connection,
        // which then fails on its own if the route is missing.
        bool routeRefusalFails = true;
        Memo memo;
        Trace trace;
    };

    explicit NetRoutes(Options options);
    NetRoutes(const NetRoutes&) = delete;
    NetRoutes& operator=(const NetRoutes&) = delete;

    // Host route dest/32 out of ifIndex with `gateway` (the host's own address
    // on that interface) as preferred source. Refuses a broadcast destination
    // and a gateway of 0.0.0.0 or 255.255.255.255 with the memo line
    // "INADDR_NONE" (-1 in every program). When the kernel refuses the route
    // (also EEXIST for an identical route already there) it returns -1 when
    // Options::routeRefusalFails, else 0 and leaves the outcome to the trace.
    // notPermitted, when given, tells whether the kernel refused for lack of
    // CAP_NET_ADMIN, in every program, so the caller can still try the module
    // directly.
    int addHostRoute(std::uint32_t dest, std::uint32_t gateway, std::uint32_t ifIndex,
                     bool* notPermitted = nullptr);
    // Removes the first main-table route to exactly dest/32. Silent on failure.
    void deleteHostRoute(std::uint32_t dest);

    // Neighbour entry dest -> mac on ifIndex, state REACHABLE, created or
    // replaced. -1 when the kernel refuses, in every program.
    int addArpEntry(std::uint32_t dest, const MacBytes& mac, std::uint32_t ifIndex,
                    bool* notPermitted = nullptr);
    // Removes every IPv4 neighbour entry whose link-layer address is mac, on
    // any interface. A listing failure leaves "GetIpNetTable failed, <n>" in
    // the memo.
    void deleteArpEntries(const MacBytes& mac);

  private:
    void say(const std::string& line) const;
    void trace(const char* format, ...) const __attribute__((format(printf, 2, 3)));

    Options options_;
    std::mutex routeLock_;
    std::mutex arpLock_;
};

// "00:1A:2b:..." -> 6 bytes. The groups sit at offsets 0, 3, 6, 9, 12 and 15,
// whatever separates them; each is read like strtoul in base 16 (leading hex
// digits count, none gives 0). Groups beyond the end of a short text are 0.
MacBytes macFromText(std::string_view text);
