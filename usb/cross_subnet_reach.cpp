#include "usb/cross_subnet_reach.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <cerrno>
#include <cstdio>

#include "net/stop_wait.h"
#include "net/unique_fd.h"
#include "usb/settings_save.h"

CrossSubnetTiming CrossSubnetTiming::scaled(double factor) const {
    auto scale = [factor](std::chrono::milliseconds ms) {
        return std::chrono::milliseconds(
            static_cast<long>(static_cast<double>(ms.count()) * factor));
    };
    CrossSubnetTiming t = *this;
    t.routeSettle = scale(routeSettle);
    t.connectPause = scale(connectPause);
    return t;
}

std::string_view crossSubnetMessage(CrossSubnetResult r) {
    switch (r) {
        case CrossSubnetResult::NoHostAddress:
            return kGetHostIpFail;
        case CrossSubnetResult::NoSocket:
            return kInvalidSocket;
        case CrossSubnetResult::Unreachable:
        case CrossSubnetResult::Stopped:
            return kTcpConnectingFail;
        case CrossSubnetResult::Reachable:
            break;
    }
    return {};
}

CrossSubnetReach::CrossSubnetReach(NetRoutes& routes, CrossSubnetTiming timing, Line trace,
                                   Line memo)
    : routes_(routes), timing_(timing), trace_(std::move(trace)), memo_(std::move(memo)) {}

void CrossSubnetReach::trace(const char* format, int value) const {
    if (!trace_) return;
    char line[96];
    std::snprintf(line, sizeof line, format, value);
    trace_(line);
}

CrossSubnetResult CrossSubnetReach::reach(std::uint32_t device, const MacBytes& mac,
                                          const std::stop_token& stop) {
    device_ = device;
    mac_ = mac;
    if (trace_) {
        trace_("(crossnet)CrossNet Start");
        trace_("(crossnet)GetHostIP");
    }
    HostAddressTable hosts;
    if (!readHostAddresses(
            hosts, memo_ ? memo_ : [](const std::string&) {}))
        return CrossSubnetResult::NoHostAddress;

    // The first host address that leads to the printer keeps its entries for
    // the save; the entries of one that did not are taken away before the
    // next is tried, since the kernel keeps one host route per destination.
    bool toldNoPrivilege = false;
    for (int i = 0; i < hosts.total; ++i) {
        if (stop.stop_requested()) return CrossSubnetResult::Stopped;
        const auto n = static_cast<std::size_t>(i);
        bool denied = false;
        const int arp = routes_.addArpEntry(device_, mac_, hosts.ifIndex[n], &denied);
        trace("(crossnet)ARPAdd = %d", arp);
        if (arp != 0 && !denied) continue;
        if (arp == 0) {
            planted_ = true;
            // A refused route is traced; the connection then shows whether
            // the printer can be reached all the same.
            const int route =
                routes_.addHostRoute(device_, hosts.addresses[n], hosts.ifIndex[n], &denied);
            if (route != 0) routes_.deleteArpEntries(mac_);
            stoppableWait(stop, timing_.routeSettle);
            trace("(crossnet)RouteAdd = %d", route);
        }
        // Without the capability the printer is tried directly, once.
        if (denied) {
            if (toldNoPrivilege) continue;
            toldNoPrivilege = true;
            if (memo_) memo_(std::string(kNoRoutePrivilege));
        }
        const int connected = tryConnect(stop);
        if (connected == -2) return CrossSubnetResult::NoSocket;
        if (connected == 0) return CrossSubnetResult::Reachable;
        cleanUp();
    }
    return stop.stop_requested() ? CrossSubnetResult::Stopped : CrossSubnetResult::Unreachable;
}

int CrossSubnetReach::tryConnect(const std::stop_token& stop) {
    if (trace_) trace_("(crossnet)socket");
    UniqueFd sock(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
    if (!sock) {
        trace("(crossnet)WSAGetLastError = %d", errno);
        return -2;
    }
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(kPrinterPort);
    to.sin_addr.s_addr = device_;
    // A non-blocking connect asked again tells how the first one went:
    // EISCONN once it is through, EALREADY/EINPROGRESS while it is pending.
    for (int attempt = 0; attempt < timing_.connectTries; ++attempt) {
        const int rc = ::connect(sock.get(), reinterpret_cast<const sockaddr*>(&to), sizeof to);
        trace("(crossnet)connect = %d", rc);
        if (rc == 0) return 0;
        const int err = errno;
        trace("(crossnet)WSAGetLastError = %d", err);
        if (err == EISCONN) {
            if (trace_) trace_("(crossnet)already connected");
            return 0;
        }
        stoppableWait(stop, timing_.connectPause);
        if (stop.stop_requested()) break;
    }
    return -1;
}

void CrossSubnetReach::cleanUp() {
    if (!planted_) return;
    routes_.deleteArpEntries(mac_);
    routes_.deleteHostRoute(device_);
    planted_ = false;
}
