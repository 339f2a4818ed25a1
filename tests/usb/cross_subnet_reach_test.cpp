// Reaching a printer on another subnet before a save: the ARP entry and host
// route through the host address that leads to it, the connection to the
// printer port, and the clean-up, checked with iproute2 in the lab.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <algorithm>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "net/unique_fd.h"
#include "tests/netlab/netlab.h"
#include "usb/cross_subnet_reach.h"

namespace {

constexpr const char* kFarIp = "203.0.113.50";
constexpr const char* kFarMac = "02:00:00:00:00:50";

// h0 leads to an empty namespace, h1 to the printer, which sits on a subnet
// of its own and listens on the printer port.
struct FarPrinter {
    NetLab lab;
    NetLab::Ns& empty = lab.addDevice("empty");
    NetLab::Ns& far = lab.addDevice("far");
    UniqueFd listener;

    FarPrinter() {
        lab.link(lab.host(), "h0", empty, "d0");
        lab.link(lab.host(), "h1", far, "d0");
        lab.addAddress(lab.host(), "h0", "198.51.100.1/24");
        lab.addAddress(lab.host(), "h1", "192.0.2.1/24");
        lab.setMac(far, "d0", kFarMac);
        lab.addAddress(far, "d0", std::string(kFarIp) + "/24");
        lab.addRoute(far, {"192.0.2.0/24", "dev", "d0"});
        listen();
    }
    // The kernel completes connections into the backlog: no accept needed.
    void listen() {
        lab.runIn(far, [this] {
            listener.reset(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
            sockaddr_in a{};
            a.sin_family = AF_INET;
            a.sin_port = htons(kPrinterPort);
            a.sin_addr.s_addr = inet_addr(kFarIp);
            const int on = 1;
            ::setsockopt(listener.get(), SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
            if (::bind(listener.get(), reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
                ::listen(listener.get(), 8) != 0)
                throw std::runtime_error("printer port");
        });
    }
    std::string routes() { return lab.check(lab.host(), {"ip", "route", "show", kFarIp}); }
    std::string neighbours() { return lab.check(lab.host(), {"ip", "neigh", "show", kFarIp}); }
};

struct ReachRun {
    NetRoutes routes{{true, {}, {}}};
    std::vector<std::string> trace;
    CrossSubnetReach reach{routes,
                           CrossSubnetTiming{}.scaled(0.1),
                           [this](const std::string& l) { trace.push_back(l); },
                           {}};
    CrossSubnetResult run() {
        return reach.reach(inet_addr(kFarIp), macFromText(kFarMac), std::stop_token{});
    }
    long count(const std::string& line) const { return std::ranges::count(trace, line); }
};

TEST(CrossSubnetReach, ThroughTheSecondHostAddressAndCleanedUpAfterwards) {
    FarPrinter f;
    ReachRun r;
    ASSERT_EQ(r.run(), CrossSubnetResult::Reachable);
    // The first address's entries went when it did not lead to the printer;
    // the second's stay for the save.
    const std::string during = f.routes();
    EXPECT_NE(during.find("dev h1"), std::string::npos) << during;
    EXPECT_EQ(during.find("dev h0"), std::string::npos) << during;
    const std::string neigh = f.neighbours();
    EXPECT_NE(neigh.find("dev h1 lladdr 02:00:00:00:00:50"), std::string::npos) << neigh;
    EXPECT_EQ(neigh.find("dev h0"), std::string::npos) << neigh;
    EXPECT_EQ(r.trace.front(), "(crossnet)CrossNet Start");
    EXPECT_EQ(r.count("(crossnet)ARPAdd = 0"), 2);
    EXPECT_EQ(r.count("(crossnet)RouteAdd = 0"), 2);
    EXPECT_EQ(r.count("(crossnet)socket"), 2);

    r.reach.cleanUp();
    EXPECT_EQ(f.routes(), "");
    EXPECT_EQ(f.neighbours().find("lladdr"), std::string::npos) << f.neighbours();
}

TEST(CrossSubnetReach, APrinterThatAnswersNowhereFailsAlsoAfterAnEarlierSuccess) {
    FarPrinter f;
    ReachRun first;
    ASSERT_EQ(first.run(), CrossSubnetResult::Reachable);
    first.reach.cleanUp();

    f.listener.reset();  // the printer port closes
    ReachRun second;
    const CrossSubnetResult r = second.run();
    EXPECT_EQ(r, CrossSubnetResult::Unreachable);
    EXPECT_EQ(crossSubnetMessage(r), "Save setting FAIL, TCP CONNECTING FAIL");
    EXPECT_EQ(second.count("(crossnet)connect = -1"), 6);  // three tries per address
    // Nothing is left behind.
    EXPECT_EQ(f.routes(), "");
    EXPECT_EQ(f.neighbours().find("lladdr"), std::string::npos) << f.neighbours();
}

TEST(CrossSubnetReach, WithoutTheCapabilityThePrinterIsTriedDirectly) {
    // A printer on the PC's own subnet needs no entries: it is reached, and
    // the message list says why other subnets stay out of reach.
    NetLab lab;
    NetLab::Ns& near = lab.addDevice("near");
    lab.link(lab.host(), "h0", near, "d0");
    lab.addAddress(lab.host(), "h0", "192.0.2.1/24");
    lab.addAddress(near, "d0", "192.0.2.50/24");
    UniqueFd listener;
    lab.runIn(near, [&] {
        listener.reset(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(kPrinterPort);
        ASSERT_EQ(::bind(listener.get(), reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
        ASSERT_EQ(::listen(listener.get(), 8), 0);
    });
    NetRoutes routes({true, {}, {}});
    std::vector<std::string> memo;
    CrossSubnetReach reach(routes, CrossSubnetTiming{}.scaled(0.1), {},
                           [&](const std::string& l) { memo.push_back(l); });
    CrossSubnetResult r = CrossSubnetResult::Stopped;
    std::thread([&] {
        dropNetAdminOnThisThread();
        r = reach.reach(inet_addr("192.0.2.50"), macFromText(kFarMac), std::stop_token{});
    }).join();
    EXPECT_EQ(r, CrossSubnetResult::Reachable);
    EXPECT_EQ(memo, std::vector<std::string>{std::string(kNoRoutePrivilege)});
}

}  // namespace
