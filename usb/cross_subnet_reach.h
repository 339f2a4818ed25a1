#pragma once
// Makes a printer on another subnet reachable before the settings window
// sends it a record: through each host address in turn, an ARP entry for the
// printer's MAC and a host route to it on that address's interface, then a
// TCP connection to the printer port to see whether it answers. The entries
// of the first address that reaches the printer stay until the save's
// progress window closes (cleanUp(), or the object's end); the others are
// removed at once.
//
// Blocks for up to a second per host address: run it on a worker.

#include <chrono>
#include <cstdint>
#include <functional>
#include <stop_token>
#include <string>
#include <string_view>

#include "net/host_ip.h"
#include "net/net_routes.h"

inline constexpr std::uint16_t kPrinterPort = 9100;

struct CrossSubnetTiming {
    std::chrono::milliseconds routeSettle{200};   // after the host route is added
    std::chrono::milliseconds connectPause{200};  // between connection tries
    int connectTries = 3;

    CrossSubnetTiming scaled(double factor) const;
};

enum class CrossSubnetResult {
    Reachable,
    NoHostAddress,  // the host's addresses could not be listed
    NoSocket,       // a TCP socket could not be created
    Unreachable,    // no host address led to the printer
    Stopped,
};
// The message line of a failure ("Save setting FAIL, ..."); empty for Reachable.
std::string_view crossSubnetMessage(CrossSubnetResult r);

class CrossSubnetReach {
  public:
    using Line = std::function<void(const std::string&)>;

    // `trace` receives the "(crossnet)" trace lines, `memo` the message-list
    // lines of the host-address listing.
    CrossSubnetReach(NetRoutes& routes, CrossSubnetTiming timing, Line trace, Line memo);
    // Whatever is still planted goes with the object.
    ~CrossSubnetReach() { cleanUp(); }
    CrossSubnetReach(const CrossSubnetReach&) = delete;
    CrossSubnetReach& operator=(const CrossSubnetReach&) = delete;

    // `device` in network byte order; `mac` its 6 bytes.
    CrossSubnetResult reach(std::uint32_t device, const MacBytes& mac, const std::stop_token& stop);
    // Removes the printer's ARP entries and the host route to it, if reach()
    // planted any. Safe to call twice.
    void cleanUp();

  private:
    // Up to connectTries non-blocking connects; 0 connected, -1 not, -2 no socket.
    int tryConnect(const std::stop_token& stop);
    void trace(const char* format, int value) const;

    NetRoutes& routes_;
    CrossSubnetTiming timing_;
    Line trace_;
    Line memo_;
    std::uint32_t device_ = 0;
    MacBytes mac_{};
    bool planted_ = false;
};
