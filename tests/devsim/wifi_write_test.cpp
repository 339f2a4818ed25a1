// The simulated Wi-Fi modules' side of the settings exchange, driven by a bare
// UDP client on the PC's port 6000 in a NetLab.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>

#include <gtest/gtest.h>

#include <optional>

#include "devsim/discovery_server.h"
#include "net/unique_fd.h"
#include "shell/fixed_field.h"
#include "tests/netlab/fleet_lab.h"

using devsim::Generation;
using devsim::Request;
using devsim::WriteFaults;
using Bytes = std::vector<std::uint8_t>;
using namespace std::chrono_literals;

namespace {

// The PC's address and two modules on one /24: kFramed speaks the framed exchange, kOld only the
// bare old one.
constexpr const char* kHost = "198.51.100.1";
constexpr const char* kFramed = "198.51.100.20";
constexpr const char* kOld = "198.51.100.22";
constexpr std::uint16_t kSettingsPort = 6000;

// The PC's end: one socket on a fixed local port.
class Endpoint {
  public:
    // Binding to kHost on a fixed port makes the modules see that source port (checked as fromPort
    // 6000); bind failure, e.g. a port already taken, throws.
    explicit Endpoint(std::uint16_t port = kSettingsPort) {
        fd_.reset(::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0));
        sockaddr_in local{};
        local.sin_family = AF_INET;
        local.sin_port = htons(port);
        local.sin_addr.s_addr = devsim::parseAddress(kHost);
        if (::bind(fd_.get(), reinterpret_cast<sockaddr*>(&local), sizeof local) != 0)
            throw std::runtime_error("bind");
    }

    void enableBroadcast() {
        const int on = 1;
        setsockopt(fd_.get(), SOL_SOCKET, SO_BROADCAST, &on, sizeof on);
    }

    // Every datagram goes to the modules' discovery port, whatever kind of message it is; a failed
    // ASSERT_EQ only returns from this helper.
    void send(const char* to, const Bytes& bytes) {
        sockaddr_in dst{};
        dst.sin_family = AF_INET;
        dst.sin_port = htons(devsim::kDiscoveryPort);
        dst.sin_addr.s_addr = devsim::parseAddress(to);
        ASSERT_EQ(::sendto(fd_.get(), bytes.data(), bytes.size(), 0,
                           reinterpret_cast<sockaddr*>(&dst), sizeof dst),
                  static_cast<ssize_t>(bytes.size()));
    }

    // The next datagram within `wait` and who sent it.
    std::optional<std::pair<Bytes, std::string>> receive(std::chrono::milliseconds wait = 2s) {
        pollfd p{fd_.get(), POLLIN, 0};
        if (::poll(&p, 1, static_cast<int>(wait.count())) <= 0) return std::nullopt;
        // 1024 bytes hold the largest reply here, the 261-byte framed answer.
        std::uint8_t buf[1024];
        sockaddr_in from{};
        socklen_t fromLen = sizeof from;
        const ssize_t n =
            ::recvfrom(fd_.get(), buf, sizeof buf, 0, reinterpret_cast<sockaddr*>(&from), &fromLen);
        if (n < 0) return std::nullopt;
        char text[INET_ADDRSTRLEN];
        inet_ntop(AF_INET, &from.sin_addr, text, sizeof text);
        // The reply comes paired with its sender as dotted text, so tests can check which address
        // answered.
        return std::pair{Bytes(buf, buf + n), std::string(text)};
    }

  private:
    UniqueFd fd_;
};

// The record uses the MAC of the kFramed device, so a write to it carries a matching identity;
// only the listed fields are set.
ModuleRecord written(const std::string& ssid, LayoutKind layout = LayoutKind::New) {
    return devsim::buildRecord(layout, {{"ModelName", "KT_WIFI_PRINTER"},
                                        {"MacAddress", "00:1B:2C:10:00:20"},
                                        {"SSID", ssid},
                                        {"EncryType", "AES"},
                                        {"WPAPSK", "new-psk"},
                                        {"ModuleVersion", "1.4.0"}});
}

// Framed write: a five-byte header, then the record from offset 5, in a buffer of
// kFramedWriteLength bytes that starts zeroed.
Bytes framedWrite(const ModuleRecord& r) {
    Bytes b(devsim::kFramedWriteLength);
    const std::uint8_t header[] = {0x05, 0x01, 0x00, 0x00, 0x02};
    std::copy(std::begin(header), std::end(header), b.begin());
    std::copy(r.begin(), r.end(), b.begin() + 5);
    return b;
}

class WifiWrite : public ::testing::Test {
  protected:
    devsim::DiscoveryServer& start(WriteFaults framedFaults = {}) {
        // Index 0 is the framed module (it also answers the legacy read) and index 1 the old one;
        // record(0), record(1) and address(0) follow this order.
        auto framed = wifiDevice(kFramed, Generation::VersionAndFramed, "KT_WIFI_PRINTER",
                                 "00:1B:2C:10:00:20", "1.4.0", /*alsoOldRequest=*/true);
        // Write faults are applied to the framed module only.
        framed.writeFaults = framedFaults;
        auto old = wifiDevice(kOld, Generation::BareOld, "QX_WIFI_IFBOARD", "00:1B:2C:10:00:22");
        return fleet_.addSubnet("h0", std::string(kHost) + "/24", {framed, old});
    }

    FleetLab fleet_;
};

TEST_F(WifiWrite, AcceptedFramedWriteIsStoredAndAnsweredFromThen) {
    auto& server = start();
    Endpoint pc;
    const ModuleRecord r = written("back-room");
    pc.send(kFramed, framedWrite(r));
    const auto reply = pc.receive();
    ASSERT_TRUE(reply);
    // Five bytes with status 0 in the last byte mean the write was accepted.
    EXPECT_EQ(reply->first, (Bytes{0x06, 0x00, 0x00, 0x00, 0x00}));
    EXPECT_EQ(reply->second, kFramed);
    EXPECT_EQ(server.record(0), r);

    // The log holds the exact datagram with its sender's address and port.
    const auto log = server.received();
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0].request, Request::FramedWrite);
    EXPECT_EQ(log[0].bytes, framedWrite(r));
    EXPECT_EQ(log[0].from, devsim::parseAddress(kHost));
    EXPECT_EQ(log[0].fromPort, kSettingsPort);

    // Discovery and the legacy read answer with the new record, each in its framing.
    Endpoint search(16384);
    search.send(kFramed, {0x05, 0x00, 0x00, 0x00, 0x03});
    const auto framed = search.receive();
    ASSERT_TRUE(framed);
    // 261 bytes are the 5-byte frame header plus the 256-byte record, so the SSID at record offset
    // 106 is read at 5 + 106.
    ASSERT_EQ(framed->first.size(), 261u);
    EXPECT_EQ(readField(framed->first, 5 + 106, 32), "back-room");
    search.send(kFramed, {0x55, 0x11, 0xAA});
    const auto bare = search.receive();
    ASSERT_TRUE(bare);
    // The legacy read is answered with the bare record and no header, byte for byte the one
    // written.
    EXPECT_EQ(bare->first, Bytes(r.begin(), r.end()));
}

TEST(WifiWriteFaults, ShapeTheAnswerAndOnlyAcceptedWritesAreStored) {
    struct Case {
        const char* name;
        WriteFaults faults;
        std::optional<Bytes> answer;  // nullopt: nothing comes
        bool stored;
    };
    // The fault's status byte becomes the answer's fifth byte; Short drops it, Long adds a zero
    // after it, None sends nothing.
    const Case cases[] = {
        {"unsupported", {0xFE, WriteFaults::Reply::Status, 0ms}, Bytes{6, 0, 0, 0, 0xFE}, false},
        {"unknown status", {0x42, WriteFaults::Reply::Status, 0ms}, Bytes{6, 0, 0, 0, 0x42}, false},
        {"silent", {0x00, WriteFaults::Reply::None, 0ms}, std::nullopt, true},
        {"short", {0x00, WriteFaults::Reply::Short, 0ms}, Bytes{6, 0, 0, 0}, true},
        {"long", {0xFD, WriteFaults::Reply::Long, 0ms}, Bytes{6, 0, 0, 0, 0xFD, 0}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh lab per case, so no record written in one case is seen in the next.
        FleetLab lab;
        auto device =
            wifiDevice(kFramed, Generation::FramedOnly, "KT_WIFI_PRINTER", "00:1B:2C:10:00:20");
        device.writeFaults = c.faults;
        const ModuleRecord before = device.record;
        auto& server = lab.addSubnet("h0", std::string(kHost) + "/24", {device});
        Endpoint pc;
        const ModuleRecord r = written("changed");
        pc.send(kFramed, framedWrite(r));
        // A full 2 s only when an answer is expected; 300 ms is enough to show silence.
        const auto reply = pc.receive(c.answer ? 2000ms : 300ms);
        if (c.answer) {
            ASSERT_TRUE(reply);
            EXPECT_EQ(reply->first, *c.answer);
        } else {
            EXPECT_FALSE(reply);
        }
        // Storing follows the status, not the reply shape: "silent" and "short" keep the write,
        // while a nonzero status keeps the old record.
        EXPECT_EQ(server.record(0), c.stored ? r : before);
    }
}

TEST_F(WifiWrite, LateAnswerComesAfterItsDelay) {
    start({0x00, WriteFaults::Reply::Status, 400ms});
    Endpoint pc;
    pc.send(kFramed, framedWrite(written("late")));
    // With a 400 ms delay nothing arrives in the first 100 ms, but the answer does arrive within 3
    // s.
    EXPECT_FALSE(pc.receive(100ms));
    const auto reply = pc.receive(3s);
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->first.size(), 5u);
}

TEST_F(WifiWrite, ModuleMovesToAWrittenStaticAddress) {
    auto& server = start();
    Endpoint pc;
    auto readAt = [&](const char* address) {
        pc.send(address, {0x05, 0x00, 0x00, 0x00, 0x03});
        return pc.receive(300ms);
    };
    auto withAddress = [](const char* address, const char* mode) {
        ModuleRecord r = written("moved");
        // In this layout the IP address sits at offset 50 (16 bytes) and the address mode at 78 (8
        // bytes).
        writeField(r, 50, 16, address);
        writeField(r, 78, 8, mode);
        return r;
    };

    // Another device's address, or DHCP: the module stays where it is.
    for (const auto& [address, mode] : {std::pair{kOld, "STATIC"}, {"198.51.100.30", "DHCP"}}) {
        pc.send(kFramed, framedWrite(withAddress(address, mode)));
        ASSERT_TRUE(pc.receive());
        EXPECT_EQ(server.address(0), devsim::parseAddress(kFramed)) << address;
    }

    pc.send(kFramed, framedWrite(withAddress("198.51.100.30", "STATIC")));
    const auto reply = pc.receive();
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->second, kFramed);  // the answer still comes from where the write went
    // Only a STATIC address that no other device holds moves the module.
    EXPECT_EQ(server.address(0), devsim::parseAddress("198.51.100.30"));
    const auto there = readAt("198.51.100.30");
    ASSERT_TRUE(there);
    EXPECT_EQ(there->second, "198.51.100.30");
    // The read taken at the new address reports that address inside the record too.
    EXPECT_EQ(readField(there->first, 5 + 50, 16), "198.51.100.30");
    // Nobody answers at the old address any more, not even the other module on the link.
    EXPECT_FALSE(readAt(kFramed));
    // kOld still answers its legacy read, so only the moved module went quiet.
    pc.send(kOld, {0x55, 0x11, 0xAA});
    EXPECT_TRUE(pc.receive());
}

TEST_F(WifiWrite, FramedWriteOfTheWrongLengthIsRefused) {
    auto& server = start();
    const ModuleRecord before = server.record(0);
    Endpoint pc;
    Bytes cut = framedWrite(written("cut"));
    // One byte short of kFramedWriteLength.
    cut.pop_back();
    pc.send(kFramed, cut);
    const auto reply = pc.receive();
    ASSERT_TRUE(reply);
    // A wrong length is answered with status 0xFF and nothing is stored.
    EXPECT_EQ(reply->first, (Bytes{0x06, 0x00, 0x00, 0x00, 0xFF}));
    EXPECT_EQ(server.record(0), before);
}

TEST_F(WifiWrite, LegacyWriteTakesTheNextDatagramFromTheSameSender) {
    auto& server = start();
    const ModuleRecord before = server.record(1);
    const ModuleRecord r = written("legacy", LayoutKind::Old);
    Endpoint pc;
    Endpoint other(6001);

    // The record from another port, or after something else, does not count.
    pc.send(kOld, {0xAA, 0x11, 0x55});
    // From port 6001 the record does not match the announcing sender and is not taken.
    other.send(kOld, Bytes(r.begin(), r.end()));
    // A legacy read from the announcer comes in between, so its pending write is no longer open.
    pc.send(kOld, {0x55, 0x11, 0xAA});
    ASSERT_TRUE(pc.receive());  // the legacy read's answer
    // Without a fresh announcement, this record alone changes nothing.
    pc.send(kOld, Bytes(r.begin(), r.end()));
    EXPECT_FALSE(pc.receive(300ms));
    EXPECT_EQ(server.record(1), before);

    pc.send(kOld, {0xAA, 0x11, 0x55});
    pc.send(kOld, Bytes(r.begin(), r.end()));
    EXPECT_FALSE(pc.receive(300ms));  // a legacy write is never answered
    EXPECT_EQ(server.record(1), r);
    const auto log = server.received();
    ASSERT_FALSE(log.empty());
    // The accepted record is logged as LegacyRecord with its exact bytes.
    EXPECT_EQ(log.back().request, Request::LegacyRecord);
    EXPECT_EQ(log.back().bytes, Bytes(r.begin(), r.end()));

    pc.send(kOld, {0x55, 0x11, 0xAA});
    const auto read = pc.receive();
    ASSERT_TRUE(read);
    EXPECT_EQ(read->first, Bytes(r.begin(), r.end()));
}

TEST_F(WifiWrite, OldFirmwareIgnoresFramedWritesAndBroadcastWritesChangeNothing) {
    auto& server = start();
    const ModuleRecord framedBefore = server.record(0);
    const ModuleRecord oldBefore = server.record(1);
    Endpoint pc;
    // The BareOld module does not answer a framed write and does not store it.
    pc.send(kOld, framedWrite(written("framed-to-old")));
    EXPECT_FALSE(pc.receive(300ms));

    // To every module of the link at once.
    pc.enableBroadcast();
    // Broadcasts reach both modules, but neither a framed nor a legacy write sent this way changes
    // a record.
    pc.send("255.255.255.255", framedWrite(written("everyone")));
    pc.send("255.255.255.255", {0xAA, 0x11, 0x55});
    const ModuleRecord r = written("everyone", LayoutKind::Old);
    pc.send("255.255.255.255", Bytes(r.begin(), r.end()));
    EXPECT_FALSE(pc.receive(300ms));
    // Four datagrams were sent and four are logged, so each broadcast is counted once, not once
    // per module.
    EXPECT_EQ(server.received().size(), 4u);  // every datagram arrived
    EXPECT_EQ(server.record(0), framedBefore);
    EXPECT_EQ(server.record(1), oldBefore);
}

}  // namespace
