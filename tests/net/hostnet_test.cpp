// Host address table, cross-subnet route and ARP entries, checked against the
// kernel with iproute2 inside a NetLab.

#include <arpa/inet.h>
#include <fcntl.h>
#include <linux/capability.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "net/host_ip.h"
#include "net/net_routes.h"
#include "net/unique_fd.h"
#include "shell/trace_log.h"
#include "tests/netlab/netlab.h"

using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::MatchesRegex;
using ::testing::Not;
using ::testing::UnorderedElementsAre;

namespace {

// Returns the address in network byte order, as inet_pton stores it. Malformed text throws
// invalid_argument, so a typo in a test address fails loudly and never becomes 0.
std::uint32_t ip(const char* text) {
    in_addr a{};
    if (::inet_pton(AF_INET, text, &a) != 1) throw std::invalid_argument(text);
    return a.s_addr;
}

// iproute2 output as trimmed lines.
std::vector<std::string> lines(const std::string& text) {
    // Only trailing spaces are stripped and blank lines dropped. That lets whole-line comparisons
    // such as kOurRoute match what iproute2 prints.
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        while (!line.empty() && line.back() == ' ') line.pop_back();
        if (!line.empty()) out.push_back(line);
    }
    return out;
}

// The sink captures this, so the recorder must outlive every NetRoutes or reader that was given
// the sink.
struct MemoRecorder {
    std::vector<std::string> lines;
    std::function<void(const std::string&)> sink() {
        return [this](const std::string& l) { lines.push_back(l); };
    }
};

// 0 or the errno of a connect that did not complete within two seconds.
int tcpConnect(std::uint32_t dest, std::uint16_t port) {
    // A non-blocking connect normally returns EINPROGRESS. The socket is then polled for
    // writability for up to 2000 ms, and SO_ERROR gives the final result: 0 for connected, or an
    // errno such as EHOSTUNREACH. UniqueFd closes the socket on every return.
    UniqueFd s(::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(port);
    to.sin_addr.s_addr = dest;
    if (::connect(s.get(), reinterpret_cast<sockaddr*>(&to), sizeof to) == 0) return 0;
    if (errno != EINPROGRESS) return errno;
    pollfd p{s.get(), POLLOUT, 0};
    // A poll that fails or sees nothing in time is reported as ETIMEDOUT.
    if (::poll(&p, 1, 2000) != 1) return ETIMEDOUT;
    int err = 0;
    socklen_t len = sizeof err;
    ::getsockopt(s.get(), SOL_SOCKET, SO_ERROR, &err, &len);
    return err;
}

// The module's MAC is given twice, as text for setting the interface and as bytes for the ARP
// calls; the two must stay equal.
constexpr const char* kModuleIp = "203.0.113.50";
constexpr const char* kHostIp = "198.51.100.1";
constexpr const char* kModuleMacText = "02:00:5e:00:00:32";
constexpr MacBytes kModuleMac{0x02, 0x00, 0x5e, 0x00, 0x00, 0x32};

// The PC on 198.51.100.1/24 (h0) and one module at 203.0.113.50/24 on the
// same wire: outside every subnet of the PC. The module answers toward the
// PC's subnet on its link, as a module replying to the sender does.
class CrossSubnet : public ::testing::Test {
  protected:
    CrossSubnet() : module(lab.addDevice("module")) {
        lab.link(lab.host(), "h0", module, "d0");
        lab.setMac(module, "d0", kModuleMacText);
        lab.addAddress(lab.host(), "h0", std::string(kHostIp) + "/24");
        lab.addAddress(module, "d0", std::string(kModuleIp) + "/24");
        lab.addRoute(module, {"198.51.100.0/24", "dev", "d0"});
        // The interface index is read after the link exists and is passed to every NetRoutes call.
        h0 = lab.ifIndex(lab.host(), "h0");
    }

    // Only IPv4 and only the main table are listed, which is where the host route lands.
    std::vector<std::string> routes() {
        return lines(lab.check(lab.host(), {"ip", "-4", "route", "show", "table", "main"}));
    }
    std::vector<std::string> neighbours() {
        return lines(lab.check(lab.host(), {"ip", "-4", "neigh", "show"}));
    }
    void sh(const std::vector<std::string>& argv) { lab.check(lab.host(), argv); }

    NetLab lab;
    NetLab::Ns& module;
    unsigned h0 = 0;
    MemoRecorder memo;
};

// The exact line iproute2 prints for the route addHostRoute creates: a /32 to the module on h0.
// The second address given to addHostRoute appears as the preferred source, which is also the peer
// address the module sees in the TCP test.
const std::string kOurRoute = "203.0.113.50 dev h0 proto static scope link src 198.51.100.1";

}  // namespace

// ---------- host address table ----------

TEST(HostIp, ThreeAddressesOnTwoInterfacesSkippingDownAndLoopback) {
    // h0 carries two addresses, h1 one, and h2 is taken down. The expected table therefore has
    // three entries, with both h0 addresses under the same index.
    NetLab lab;
    auto& lan = lab.addDevice("lan");
    lab.link(lab.host(), "h0", lan, "d0");
    lab.link(lab.host(), "h1", lan, "d1");
    lab.link(lab.host(), "h2", lan, "d2");
    lab.addAddress(lab.host(), "h0", "198.51.100.1/24");
    lab.addAddress(lab.host(), "h0", "198.51.100.2/24");
    lab.addAddress(lab.host(), "h1", "192.0.2.1/24");
    lab.addAddress(lab.host(), "h2", "203.0.113.1/24");
    lab.check(lab.host(), {"ip", "link", "set", "dev", "h2", "down"});

    HostAddressTable table;
    table.total = 32;  // a stale table is rebuilt, not appended to
    // Every slot is prefilled so that any slot the read forgets to clear would show up.
    table.addresses.fill(ip("192.0.2.99"));
    MemoRecorder memo;
    // On success nothing goes to the memo sink.
    ASSERT_TRUE(readHostAddresses(table, memo.sink()));
    EXPECT_THAT(memo.lines, IsEmpty());
    ASSERT_EQ(table.total, 3);

    // The kernel's listing order is not fixed, so the entries are compared unordered.
    std::vector<std::tuple<std::string, unsigned, std::string>> got;
    for (int i = 0; i < table.total; ++i)
        got.emplace_back(table.addressText(i), table.ifIndex[i], table.ifName[i]);
    const unsigned i0 = lab.ifIndex(lab.host(), "h0");
    const unsigned i1 = lab.ifIndex(lab.host(), "h1");
    EXPECT_THAT(got, UnorderedElementsAre(std::tuple{"198.51.100.1", i0, "h0"},
                                          std::tuple{"198.51.100.2", i0, "h0"},
                                          std::tuple{"192.0.2.1", i1, "h1"}));
    // The slot just past the total is zeroed by the rebuild, and a zero address renders as empty
    // text.
    EXPECT_EQ(table.addresses[3], 0u);
    EXPECT_EQ(table.addressText(3), "");
}

// With the only interface down, the read fails, reports exactly one memo line and leaves the total
// at zero.
TEST(HostIp, NoInterfaceUpGivesNoValidHostIp) {
    NetLab lab;
    auto& lan = lab.addDevice("lan");
    lab.link(lab.host(), "h0", lan, "d0");
    lab.addAddress(lab.host(), "h0", "198.51.100.1/24");
    lab.check(lab.host(), {"ip", "link", "set", "dev", "h0", "down"});

    HostAddressTable table;
    MemoRecorder memo;
    EXPECT_FALSE(readHostAddresses(table, memo.sink()));
    EXPECT_THAT(memo.lines, ElementsAre("no valid host ip"));
    EXPECT_EQ(table.total, 0);
}

// Adding 33 addresses is one more than the table's capacity; the read still succeeds, stops at 32
// and fills the last slot. Which 32 are kept is not checked.
TEST(HostIp, KeepsAtMost32Addresses) {
    NetLab lab;
    auto& lan = lab.addDevice("lan");
    lab.link(lab.host(), "h0", lan, "d0");
    // One `ip -batch` run instead of 33 processes.
    const std::string batch = ::testing::TempDir() + "hostip_batch.txt";
    {
        // The inner scope closes the stream, flushing the file before ip reads it.
        std::ofstream out(batch);
        for (int i = 1; i <= 33; ++i) out << "addr add 198.51.100." << i << "/24 dev h0\n";
    }
    lab.check(lab.host(), {"ip", "-batch", batch});
    std::remove(batch.c_str());

    HostAddressTable table;
    MemoRecorder memo;
    EXPECT_TRUE(readHostAddresses(table, memo.sink()));
    EXPECT_EQ(table.total, 32);
    EXPECT_NE(table.addresses[31], 0u);
}

// ---------- routes ----------

TEST_F(CrossSubnet, RouteAddWritesAHostRouteOnTheInterface) {
    // The options are the flag that decides whether a kernel refusal counts as failure, the memo
    // sink and an empty trace sink. notPermitted starts true to show the call clears it.
    NetRoutes kt({true, memo.sink(), {}});
    bool notPermitted = true;
    EXPECT_EQ(kt.addHostRoute(ip(kModuleIp), ip(kHostIp), h0, &notPermitted), 0);
    EXPECT_FALSE(notPermitted);
    EXPECT_THAT(routes(), Contains(kOurRoute));

    // The same route again: the kernel says EEXIST. Only QXLanMgr shrugs it off.
    EXPECT_EQ(kt.addHostRoute(ip(kModuleIp), ip(kHostIp), h0, &notPermitted), -1);
    // With the flag set, EEXIST gives -1 without marking notPermitted; the third call passes no
    // pointer at all. With the flag clear, the same EEXIST gives 0. Neither case writes to the
    // memo.
    EXPECT_FALSE(notPermitted);
    NetRoutes mgr({true, memo.sink(), {}});
    EXPECT_EQ(mgr.addHostRoute(ip(kModuleIp), ip(kHostIp), h0), -1);
    NetRoutes qx({false, memo.sink(), {}});
    EXPECT_EQ(qx.addHostRoute(ip(kModuleIp), ip(kHostIp), h0, &notPermitted), 0);
    EXPECT_FALSE(notPermitted);
    EXPECT_THAT(memo.lines, IsEmpty());
}

// Alongside our route, three look-alikes are planted: a second /32 to the module with metric 7, a
// /31 containing the module, and a /32 to the next address. Each delete removes one exact /32 to
// the module, the one added first going first. Only the /32 routes to the module are candidates.
TEST_F(CrossSubnet, RouteDeleteRemovesOnlyTheFirstExactHostRoute) {
    NetRoutes routesApi({true, memo.sink(), {}});
    ASSERT_EQ(routesApi.addHostRoute(ip(kModuleIp), ip(kHostIp), h0), 0);
    lab.addRoute(lab.host(), {"203.0.113.50/32", "dev", "h0", "metric", "7"});
    // Same address, wider prefix: not a route to the module alone.
    lab.addRoute(lab.host(), {"203.0.113.50/31", "dev", "h0"});
    lab.addRoute(lab.host(), {"203.0.113.51/32", "dev", "h0"});
    const auto others = {std::string("203.0.113.50/31 dev h0 scope link"),
                         std::string("203.0.113.51 dev h0 scope link")};

    routesApi.deleteHostRoute(ip(kModuleIp));
    auto now = routes();
    EXPECT_THAT(now, Not(Contains(kOurRoute)));
    EXPECT_THAT(now, Contains("203.0.113.50 dev h0 scope link metric 7"));
    for (const auto& r : others) EXPECT_THAT(now, Contains(r));

    // The second delete takes the metric-7 route; the third finds nothing and leaves the table as
    // it was.
    routesApi.deleteHostRoute(ip(kModuleIp));
    routesApi.deleteHostRoute(ip(kModuleIp));  // nothing left to delete: no effect
    now = routes();
    EXPECT_THAT(now, Not(Contains("203.0.113.50 dev h0 scope link metric 7")));
    for (const auto& r : others) EXPECT_THAT(now, Contains(r));
}

TEST_F(CrossSubnet, RouteAddRefusesBroadcastAndUnsetAddresses) {
    struct Case {
        const char* dest;
        const char* gateway;
    };
    const Case cases[] = {
        {kModuleIp, "0.0.0.0"},
        {kModuleIp, "255.255.255.255"},
        {"255.255.255.255", kHostIp},
    };
    const auto before = routes();
    for (bool routeRefusalFails : {true, false}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(routeRefusalFails ? "fails " : "traces ") + c.dest + " via " +
                         c.gateway);
            // A fresh recorder per case, so ElementsAre sees only this call's line.
            MemoRecorder lines;
            NetRoutes r({routeRefusalFails, lines.sink(), {}});
            EXPECT_EQ(r.addHostRoute(ip(c.dest), ip(c.gateway), h0), -1);
            EXPECT_THAT(lines.lines, ElementsAre("INADDR_NONE"));
            EXPECT_EQ(routes(), before);
        }
    }
}

TEST_F(CrossSubnet, RouteAndArpWriteTheirTraceLines) {
    const std::string logPath = ::testing::TempDir() + "hostnet_mgr.log";
    { std::ofstream(logPath) << ""; }
    TraceLog log;
    ASSERT_TRUE(log.open({logPath}));
    NetRoutes qx({false, memo.sink(), log.sink()});
    qx.addHostRoute(ip(kModuleIp), 0, h0);
    qx.addHostRoute(ip(kModuleIp), ip(kHostIp), h0);
    qx.addHostRoute(ip(kModuleIp), ip(kHostIp), h0);  // EEXIST
    qx.addArpEntry(ip(kModuleIp), kModuleMac, h0);
    log.close();

    std::ifstream in(logPath);
    std::vector<std::string> got;
    for (std::string line; std::getline(in, line);) got.push_back(line);
    std::remove(logPath.c_str());
    // Skip the log's own header.
    got.erase(got.begin(), std::find_if(got.begin(), got.end(), [](const std::string& l) {
                  return l.rfind(" in ", 0) == 0;
              }));

    // Addresses as the raw 32-bit value: on this little-endian machine the
    // first octet is the low byte (203.0.113.50 -> 327100cb).
    const std::string dest = " DestIP=327100cb, Gateway=";
    const std::string idx = ", dwIfIndex=" + std::to_string(h0) + " ";
    const std::string none = " INADDR_NONE=ffffffff, INADDR_ANY=0 ";
    ASSERT_EQ(got.size(), 12u);
    EXPECT_THAT(got[0], MatchesRegex(" in RouteAdd at [0-9]+ "));
    EXPECT_EQ(got[1], dest + "0" + idx);
    EXPECT_EQ(got[2], none);
    EXPECT_THAT(got[3], MatchesRegex(" in RouteAdd at [0-9]+ "));
    EXPECT_EQ(got[4], dest + "16433c6" + idx);
    EXPECT_EQ(got[5], none);
    EXPECT_EQ(got[6], " SetIpForwardEntry=0, 0 ");
    EXPECT_EQ(got[8], dest + "16433c6" + idx);
    EXPECT_EQ(got[10], " SetIpForwardEntry=6, 0 ");  // libnl's NLE_EXIST
    EXPECT_THAT(got[11], MatchesRegex(" in ARPadd at [0-9]+ "));
}

// ---------- ARP entries ----------

TEST_F(CrossSubnet, ArpAddCreatesThenReplacesTheEntry) {
    // The first call creates a REACHABLE entry. The second, with the last byte changed, replaces
    // it rather than adding one, which is why ElementsAre expects a single entry. An unknown
    // interface index gives -1, still without a memo line.
    NetRoutes r({true, memo.sink(), {}});
    bool notPermitted = true;
    ASSERT_EQ(r.addArpEntry(ip(kModuleIp), kModuleMac, h0, &notPermitted), 0);
    EXPECT_FALSE(notPermitted);
    EXPECT_THAT(neighbours(), Contains("203.0.113.50 dev h0 lladdr 02:00:5e:00:00:32 REACHABLE"));

    ASSERT_EQ(r.addArpEntry(ip(kModuleIp), {0x02, 0, 0x5e, 0, 0, 0x33}, h0), 0);
    EXPECT_THAT(neighbours(),
                ElementsAre("203.0.113.50 dev h0 lladdr 02:00:5e:00:00:33 REACHABLE"));

    EXPECT_EQ(r.addArpEntry(ip(kModuleIp), kModuleMac, 9999), -1);  // no such interface
    EXPECT_THAT(memo.lines, IsEmpty());
}

// Six permanent entries, so none ages out during the test. The three sharing the target MAC are
// spread over two addresses and two interfaces; the others differ in one byte, share only a zero
// byte, or are all zero. Only exact six-byte matches are deleted.
TEST_F(CrossSubnet, ArpDeleteRemovesEveryEntryWithExactlyThatMac) {
    auto& other = lab.addDevice("other");
    lab.link(lab.host(), "h1", other, "d1");
    const std::vector<std::vector<std::string>> planted = {
        {"203.0.113.60", "00:11:22:33:44:55", "h0"},  // target
        {"203.0.113.61", "00:11:22:33:44:55", "h0"},  // target, second address
        {"192.0.2.60", "00:11:22:33:44:55", "h1"},    // target, other interface
        {"203.0.113.62", "00:11:22:33:44:56", "h0"},  // last byte differs
        {"203.0.113.63", "00:aa:bb:cc:dd:ee", "h0"},  // only the leading zero byte shared
        {"203.0.113.64", "00:00:00:00:00:00", "h0"},
    };
    for (const auto& p : planted)
        sh({"ip", "neigh", "add", p[0], "lladdr", p[1], "dev", p[2], "nud", "permanent"});

    NetRoutes r({false, memo.sink(), {}});
    r.deleteArpEntries(macFromText("00:11:22:33:44:55"));
    EXPECT_THAT(neighbours(),
                UnorderedElementsAre("203.0.113.62 dev h0 lladdr 00:11:22:33:44:56 PERMANENT",
                                     "203.0.113.63 dev h0 lladdr 00:aa:bb:cc:dd:ee PERMANENT",
                                     "203.0.113.64 dev h0 lladdr 00:00:00:00:00:00 PERMANENT"));
    EXPECT_THAT(memo.lines, IsEmpty());
}

// ---------- the connection they exist for ----------

TEST_F(CrossSubnet, TcpReachesTheModuleOnlyWhileRouteAndArpEntryExist) {
    UniqueFd listener;
    // The socket is created inside the module's namespace and stays bound there after runIn
    // returns, listening on the module's address.
    lab.runIn(module, [&] {
        listener.reset(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(5001);
        a.sin_addr.s_addr = ip(kModuleIp);
        ASSERT_EQ(::bind(listener.get(), reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
        ASSERT_EQ(::listen(listener.get(), 4), 0);
    });
    ASSERT_TRUE(listener);

    EXPECT_NE(tcpConnect(ip(kModuleIp), 5001), 0) << "module reachable without any entry";

    NetRoutes r({true, memo.sink(), {}});
    // Both the ARP entry and the host route are added before connecting; the test expects the pair
    // to make the module reachable.
    ASSERT_EQ(r.addArpEntry(ip(kModuleIp), kModuleMac, h0), 0);
    ASSERT_EQ(r.addHostRoute(ip(kModuleIp), ip(kHostIp), h0), 0);
    EXPECT_EQ(tcpConnect(ip(kModuleIp), 5001), 0);

    // The module sees the PC's address of that interface as the source.
    UniqueFd accepted(::accept4(listener.get(), nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC));
    ASSERT_TRUE(accepted);
    sockaddr_in peer{};
    socklen_t len = sizeof peer;
    ASSERT_EQ(::getpeername(accepted.get(), reinterpret_cast<sockaddr*>(&peer), &len), 0);
    // The connection's source is the host address given to addHostRoute, matching the src in
    // kOurRoute.
    EXPECT_EQ(peer.sin_addr.s_addr, ip(kHostIp));

    // With both entries gone the module is unreachable again and neither table keeps a trace of
    // it.
    r.deleteArpEntries(kModuleMac);
    r.deleteHostRoute(ip(kModuleIp));
    EXPECT_NE(tcpConnect(ip(kModuleIp), 5001), 0);
    EXPECT_THAT(routes(), Not(Contains(kOurRoute)));
    for (const auto& n : neighbours()) EXPECT_THAT(n, Not(::testing::HasSubstr("203.0.113.50")));
}

// Only this thread loses the capability. With the flag set, both calls return -1 and mark
// notPermitted. With it clear, the route call returns 0 while still marking notPermitted, and the
// ARP call still returns -1. Afterwards nothing has been added and the memo stays empty.
TEST_F(CrossSubnet, WithoutNetAdminTheKernelRefusesAndSaysWhy) {
    lab.runIn(lab.host(), [&] {
        dropNetAdminOnThisThread();
        bool notPermitted = false;
        NetRoutes kt({true, memo.sink(), {}});
        EXPECT_EQ(kt.addArpEntry(ip(kModuleIp), kModuleMac, h0, &notPermitted), -1);
        EXPECT_TRUE(notPermitted);
        notPermitted = false;
        EXPECT_EQ(kt.addHostRoute(ip(kModuleIp), ip(kHostIp), h0, &notPermitted), -1);
        EXPECT_TRUE(notPermitted);

        notPermitted = false;
        NetRoutes qx({false, memo.sink(), {}});
        EXPECT_EQ(qx.addHostRoute(ip(kModuleIp), ip(kHostIp), h0, &notPermitted), 0);
        EXPECT_TRUE(notPermitted);
        notPermitted = false;
        EXPECT_EQ(qx.addArpEntry(ip(kModuleIp), kModuleMac, h0, &notPermitted), -1);
        EXPECT_TRUE(notPermitted);
    });
    EXPECT_THAT(routes(), Not(Contains(kOurRoute)));
    EXPECT_THAT(neighbours(), IsEmpty());
    EXPECT_THAT(memo.lines, IsEmpty());
}

// ---------- MAC text ----------

TEST(MacStr2Bytes, ConvertsEachGroupLikeStrtoulBase16) {
    // Each group keeps only its leading hex digits. "G0" and "0g" give 0, "1x" gives 1 and "A."
    // gives 0x0a. Text after the sixth group is ignored, and groups missing from short or empty
    // text stay 0.
    struct Case {
        const char* text;
        MacBytes want;
    };
    const Case cases[] = {
        {"00:1A:2B:3C:4D:5E", {0x00, 0x1a, 0x2b, 0x3c, 0x4d, 0x5e}},
        {"00:1a:2B:3c:4D:5e", {0x00, 0x1a, 0x2b, 0x3c, 0x4d, 0x5e}},  // mixed case
        {"0A:bC:De:fF:10:09", {0x0a, 0xbc, 0xde, 0xff, 0x10, 0x09}},
        {"00-11-22-33-44-55", {0x00, 0x11, 0x22, 0x33, 0x44, 0x55}},  // separators ignored
        {"G0:1x:zz:A.:0g:FF", {0x00, 0x01, 0x00, 0x0a, 0x00, 0xff}},  // leading digits only
        {"FF:FF:FF:FF:FF:FFextra", {0xff, 0xff, 0xff, 0xff, 0xff, 0xff}},
        {"0A:1", {0x0a, 0x01, 0, 0, 0, 0}},  // short text: missing groups are 0
        {"", {0, 0, 0, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(macFromText(c.text), c.want);
    }
    // The text ends at a NUL, as it would for a C string.
    EXPECT_EQ(macFromText(std::string_view("12:34\0:56:78:9A:BC", 17)),
              (MacBytes{0x12, 0x34, 0, 0, 0, 0}));
}
