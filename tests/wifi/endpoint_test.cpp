// The UDP endpoint in a private network: port 6000 to the module's port 5000,
// replies only from the module's address.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <cerrno>
#include <future>
#include <vector>

#include "net/ipv4_text.h"
#include "net/unique_fd.h"
#include "tests/netlab/netlab.h"
#include "wifi/wifi_endpoint.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

// The module and the stranger share a /24 with the host, so both are reached directly over the one
// link.
constexpr const char* kModuleIp = "198.51.100.50";
constexpr const char* kStrangerIp = "198.51.100.60";
constexpr const char* kHostIp = "198.51.100.1";

// Returns the address in host order, as htonl is applied where it goes into a sockaddr. Only the
// dotted constants above are passed in.
std::uint32_t addr(const char* t) {
    return *parseIpv4(t);
}

// Binds a UDP socket to ip:port, and a failed bind returns an empty UniqueFd that the caller
// checks. The 5-second receive timeout keeps a missing datagram from hanging the run.
UniqueFd udpBound(const char* ip, std::uint16_t port) {
    UniqueFd fd(::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0));
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(addr(ip));
    a.sin_port = htons(port);
    if (::bind(fd.get(), reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) return {};
    timeval tv{5, 0};
    ::setsockopt(fd.get(), SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    return fd;
}

struct Received {
    Bytes bytes;
    std::uint32_t from = 0;
    std::uint16_t fromPort = 0;
};

// On a timeout or an error recvfrom yields no bytes, so the result is empty. The sender's address
// and port are stored in host order for sendTo.
Received receiveOne(int fd) {
    Received r;
    r.bytes.resize(2048);
    sockaddr_in from{};
    socklen_t len = sizeof from;
    const ssize_t n =
        ::recvfrom(fd, r.bytes.data(), r.bytes.size(), 0, reinterpret_cast<sockaddr*>(&from), &len);
    r.bytes.resize(n > 0 ? static_cast<std::size_t>(n) : 0);
    r.from = ntohl(from.sin_addr.s_addr);
    r.fromPort = ntohs(from.sin_port);
    return r;
}

// Answers the sender of a received datagram at that sender's own address and port.
void sendTo(int fd, const Bytes& d, const Received& to) {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(to.from);
    a.sin_port = htons(to.fromPort);
    ::sendto(fd, d.data(), d.size(), 0, reinterpret_cast<sockaddr*>(&a), sizeof a);
}

// The host and one module namespace that owns two addresses: the module's
// and a stranger's.
struct ModuleLab {
    // Declared before module because module is initialised from lab.addDevice, and members are
    // initialised in declaration order.
    NetLab lab;
    NetLab::Ns& module = lab.addDevice("module");

    // Both addresses live on the module's end of one link, so the stranger differs from the module
    // only by its source address.
    ModuleLab() {
        lab.link(lab.host(), "h0", module, "d0");
        lab.addAddress(lab.host(), "h0", std::string(kHostIp) + "/24");
        lab.addAddress(module, "d0", std::string(kModuleIp) + "/24");
        lab.addAddress(module, "d0", std::string(kStrangerIp) + "/24");
    }
};

struct ModuleLab;

// The module side: receives what the tool sends, then answers first from the
// stranger's address and then from its own.
struct ModuleSide {
    // The datagrams received, in arrival order; expect says how many run() waits for.
    std::vector<Received> received;
    Bytes strangerSays, moduleSays;
    int expect = 1;
    // own listens on the module's address and sends its reply; stranger only sends.
    UniqueFd own, stranger;

    // The sockets are opened in the module's namespace before anything is
    // sent, so no datagram can come before they listen.
    void bind(ModuleLab& l);

    void run() {
        for (int i = 0; i < expect; ++i) received.push_back(receiveOne(own.get()));
        // An empty last datagram means the receive timed out, so no answer is sent.
        if (received.empty() || received.back().bytes.empty()) return;
        // The stranger answers first, so the endpoint must skip a datagram that arrives before the
        // module's own reply.
        if (!strangerSays.empty()) sendTo(stranger.get(), strangerSays, received.back());
        if (!moduleSays.empty()) sendTo(own.get(), moduleSays, received.back());
    }
};

void ModuleSide::bind(ModuleLab& l) {
    // runIn binds both sockets inside the module's namespace, where its addresses exist.
    l.lab.runIn(l.module, [&] {
        own = udpBound(kModuleIp, 5000);
        stranger = udpBound(kStrangerIp, 5000);
    });
    ASSERT_TRUE(own.valid());
    ASSERT_TRUE(stranger.valid());
}

TEST(WifiEndpoint, SendsFromPort6000AndTakesRepliesOnlyFromTheModule) {
    ModuleLab l;
    WifiEndpoint ep;
    // open binds the local port and records the module's address; the port is checked as 6000
    // next.
    ASSERT_EQ(ep.open(addr(kModuleIp)), EndpointResult::Ok);
    EXPECT_EQ(ep.localPort(), 6000);
    EXPECT_GE(ep.fd(), 0);

    ModuleSide side;
    side.strangerSays = {0x06, 0, 0, 0, 0xFE};
    side.moduleSays = {0x06, 0, 0, 0, 0x00};
    side.bind(l);
    // The module answers on its own thread while writeFramed below sends and waits.
    auto thread = l.lab.spawn(l.module, [&](std::stop_token) { side.run(); });

    ModuleRecord r{};
    r[0] = 'K';
    const FramedWriteOutcome out = writeFramed(ep, r, std::chrono::seconds(5));
    // Joined before side.received is read, because the module thread fills it.
    thread.join();

    ASSERT_EQ(side.received.size(), 1u);
    const Received& got = side.received[0];
    EXPECT_EQ(got.fromPort, 6000);
    // The request leaves from the host's address and from port 6000.
    EXPECT_EQ(got.from, addr(kHostIp));
    const SettingsWriteRequest want = settingsWriteRequest(r);
    EXPECT_EQ(got.bytes, Bytes(want.begin(), want.end()));

    ASSERT_TRUE(out.reply.has_value());
    EXPECT_EQ(out.reply->status, WriteStatus::Accepted);  // not the stranger's FE
    EXPECT_TRUE(out.ok());
    EXPECT_EQ(out.message, "Save to Module OK");
    // The stranger's FE datagram was dropped rather than queued, so nothing is left to receive.
    EXPECT_FALSE(ep.receive().has_value());
}

TEST(WifiEndpoint, ReceiveDropsAStrangersDatagram) {
    ModuleLab l;
    WifiEndpoint ep;
    ASSERT_EQ(ep.open(addr(kModuleIp)), EndpointResult::Ok);
    ModuleSide side;
    side.strangerSays = {1, 2, 3, 4, 5};
    side.bind(l);
    auto thread = l.lab.spawn(l.module, [&](std::stop_token) { side.run(); });
    ASSERT_EQ(ep.send(Bytes{0x55, 0x11, 0xAA}), EndpointResult::Ok);
    thread.join();
    // The only datagram came from the stranger, so the wait ends empty.
    EXPECT_FALSE(ep.receiveFor(std::chrono::milliseconds(200)).has_value());
}

TEST(WifiEndpoint, NoReplyWithinTheWaitIsNoResponse) {
    ModuleLab l;
    WifiEndpoint ep;
    ASSERT_EQ(ep.open(addr(kModuleIp)), EndpointResult::Ok);
    ModuleSide side;
    side.moduleSays = {0x06, 0, 0, 0, 0, 0};  // six bytes: not a reply
    side.bind(l);
    auto thread = l.lab.spawn(l.module, [&](std::stop_token) { side.run(); });
    // The wait is only 300 ms. The six-byte datagram does not count as a reply, so the result is
    // the no-response message.
    const FramedWriteOutcome out = writeFramed(ep, ModuleRecord{}, std::chrono::milliseconds(300));
    thread.join();
    EXPECT_FALSE(out.reply.has_value());
    EXPECT_EQ(out.message, "Save to Module FAILED, NO RESPONSE, please try again!");
}

TEST(WifiEndpoint, LegacyWriteIsTwoDatagrams) {
    ModuleLab l;
    WifiEndpoint ep;
    ASSERT_EQ(ep.open(addr(kModuleIp)), EndpointResult::Ok);
    ModuleSide side;
    // Two datagrams are expected and moduleSays stays empty, so nothing answers.
    side.expect = 2;
    side.bind(l);
    auto thread = l.lab.spawn(l.module, [&](std::stop_token) { side.run(); });
    ModuleRecord r{};
    // Setting the last byte shows that the whole record arrives, not just its start.
    r[255] = 0x7F;
    const auto t0 = std::chrono::steady_clock::now();
    ASSERT_EQ(writeLegacy(ep, r, std::chrono::milliseconds(50)), EndpointResult::Ok);
    // The call includes the 50 ms pause, so at least that long has passed when it returns.
    EXPECT_GE(std::chrono::steady_clock::now() - t0, std::chrono::milliseconds(50));
    thread.join();
    ASSERT_EQ(side.received.size(), 2u);
    EXPECT_EQ(side.received[0].bytes, (Bytes{0xAA, 0x11, 0x55}));
    EXPECT_EQ(side.received[1].bytes, Bytes(r.begin(), r.end()));
    EXPECT_EQ(side.received[1].fromPort, 6000);
}

TEST(WifiEndpoint, PortInUseIsAnError) {
    ModuleLab l;
    WifiEndpoint first;
    ASSERT_EQ(first.open(addr(kModuleIp)), EndpointResult::Ok);
    WifiEndpoint second;
    // Both endpoints want port 6000, so the second bind fails with EADDRINUSE. That endpoint stays
    // closed, and its send reports NotOpen.
    EXPECT_EQ(second.open(addr(kModuleIp)), EndpointResult::BindFailed);
    EXPECT_EQ(second.error(), EADDRINUSE);
    EXPECT_FALSE(second.isOpen());
    EXPECT_EQ(second.send(Bytes{1}), EndpointResult::NotOpen);
    // The error text names the port and gives the system's wording for the errno.
    EXPECT_EQ(endpointErrorText(EndpointResult::BindFailed, EADDRINUSE, 6000),
              "bind to local port 6000 failed: Address already in use");
    // Re-pointing an open endpoint keeps its socket.
    const int fd = first.fd();
    // Opening an endpoint that is already open only changes the module address; the descriptor
    // stays the same.
    EXPECT_EQ(first.open(addr(kStrangerIp)), EndpointResult::Ok);
    EXPECT_EQ(first.fd(), fd);
    EXPECT_EQ(first.module(), addr(kStrangerIp));
    first.close();
    // Closing the first endpoint frees port 6000 for the second.
    EXPECT_EQ(second.open(addr(kModuleIp)), EndpointResult::Ok);
}

TEST(WifiEndpoint, DiscardPendingDropsALateReply) {
    ModuleLab l;
    WifiEndpoint ep;
    ASSERT_EQ(ep.open(addr(kModuleIp)), EndpointResult::Ok);
    ModuleSide side;
    side.moduleSays = {0x06, 0, 0, 0, 0xFE};
    side.bind(l);
    auto thread = l.lab.spawn(l.module, [&](std::stop_token) { side.run(); });
    ASSERT_EQ(ep.send(Bytes{1}), EndpointResult::Ok);
    thread.join();
    // The first reply is read normally, which shows the path works before the discard case.
    ASSERT_TRUE(ep.receiveFor(std::chrono::seconds(2)).has_value());
    // Once more, but the reply is dropped before the next save reads.
    side.own.reset();
    side.stranger.reset();
    ModuleSide again;
    again.moduleSays = {0x06, 0, 0, 0, 0xFE};
    again.bind(l);
    auto t2 = l.lab.spawn(l.module, [&](std::stop_token) { again.run(); });
    ASSERT_EQ(ep.send(Bytes{1}), EndpointResult::Ok);
    t2.join();
    // Give the datagram time to cross the veth pair.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    // discardPending drops the reply already queued, so a later receive finds nothing.
    ep.discardPending();
    EXPECT_FALSE(ep.receive().has_value());
}

}  // namespace
