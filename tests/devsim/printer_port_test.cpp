// Port 9100 of a simulated fleet: every module's address answers the printer
// commands with a printer of its own, described in the fleet file.
#include "devsim/printer_port.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "devsim/fleet.h"
#include "devsim/fleet_server.h"
#include "devsim/simulated_device.h"
#include "net/unique_fd.h"
#include "tests/netlab/netlab.h"

namespace {

using namespace std::chrono_literals;
using Bytes = std::vector<std::uint8_t>;

// The six addresses all go onto the one device namespace; the first five match fleet entries
// further down, while kNoDevice matches none, so it is reachable but has no printer port behind
// it.
constexpr const char* kKitchen = "198.51.100.20";
constexpr const char* kCounter = "198.51.100.21";
constexpr const char* kRefusing = "198.51.100.22";
constexpr const char* kClosing = "198.51.100.23";
constexpr const char* kLanModule = "198.51.100.24";
constexpr const char* kNoDevice = "198.51.100.30";

// kUnlock and kLock bracket a set command; in the settings test the unlock, the set and the lock
// each become one printer-log entry, which is why that test waits for 1 and then 3 entries.
const Bytes kUnlock{0x1D, 0x67, 0x75, 0x6E, 0x6C, 0x00};
const Bytes kLock{0x1D, 0x67, 0x6C, 0x63, 0x6B, 0x00};

// Appends b to a copy of a, so commands chain with + into one buffer that goes out in a single
// send.
Bytes operator+(Bytes a, const Bytes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}
// A four-byte read of one value code; each read that is answered gets one answer() frame back.
Bytes read(std::uint8_t code) {
    return {0x1D, 0x67, 0x34, code};
}
// Reply frame: a 0x5F lead byte, the text, then a NUL, so answer("17") is 4 bytes; the kitchen
// exchange expects 3 + 5 + 7 + 5 = 20 bytes for "1", "249", "KT410" and "812".
Bytes answer(const std::string& text) {
    return Bytes{0x5F} + Bytes(text.begin(), text.end()) + Bytes{0x00};
}

// One TCP connection to port 9100; `error` is the connect's errno (0: connected).
class Connection {
  public:
    // The socket call is not checked; errno is kept only when connect fails, so the tests compare
    // error with 0 or ECONNREFUSED.
    explicit Connection(const char* address) {
        fd_.reset(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
        const int on = 1;
        ::setsockopt(fd_.get(), IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
        sockaddr_in to{};
        to.sin_family = AF_INET;
        // TCP_NODELAY on the line above keeps small sends from being held back, so each send
        // leaves promptly on its own.
        to.sin_port = htons(devsim::kPrinterPort);
        ::inet_pton(AF_INET, address, &to.sin_addr);
        if (::connect(fd_.get(), reinterpret_cast<sockaddr*>(&to), sizeof to) != 0) error = errno;
    }

    // ASSERT_EQ returns only from this helper on a short send; the failure is recorded but the
    // calling test keeps running.
    void send(const Bytes& bytes) {
        ASSERT_EQ(::send(fd_.get(), bytes.data(), bytes.size(), MSG_NOSIGNAL),
                  static_cast<ssize_t>(bytes.size()));
    }

    // Reads until `count` bytes came, the peer closed, or nothing came for 2 s.
    Bytes receive(std::size_t count) {
        // Each recv takes up to 256 bytes whatever is still missing, so the result can exceed
        // count and the equality checks then also catch surplus bytes; a recv error is treated
        // like a close.
        Bytes all;
        while (all.size() < count) {
            pollfd p{fd_.get(), POLLIN, 0};
            if (::poll(&p, 1, 2000) <= 0) break;
            std::uint8_t buf[256];
            const ssize_t n = ::recv(fd_.get(), buf, sizeof buf, 0);
            if (n <= 0) {
                closed = true;
                break;
            }
            all.insert(all.end(), buf, buf + n);
        }
        return all;
    }

    Bytes exchange(const Bytes& command, std::size_t count) {
        send(command);
        return receive(count);
    }

    int error = 0;
    bool closed = false;

  private:
    UniqueFd fd_;
};

class PrinterPortTest : public ::testing::Test {
  protected:
    // Member order matters: lab_ is declared before dev_, so the namespace exists before dev_
    // binds to it, and fleet_ is built last, after every address is on d0.
    PrinterPortTest() : dev_(lab_.addDevice("printers")) {
        lab_.link(lab_.host(), "h0", dev_, "d0");
        lab_.addAddress(lab_.host(), "h0", "198.51.100.1/24");
        for (const char* a : {kKitchen, kCounter, kRefusing, kClosing, kLanModule, kNoDevice})
            lab_.addAddress(dev_, "d0", std::string(a) + "/24");
        // Every fleet entry runs in dev_'s namespace; kitchen sets switches, model name and hours,
        // counter a code page and a silenced code, two entries change how the port behaves, and
        // the lan entry has no printer section at all.
        const std::string fleet = R"({"devices": [
          {"netns": ")" + dev_.path() +
                                  R"(", "address": "198.51.100.20",
           "record": {"ModelName": "KT_WIFI_PRINTER"},
           "printer": {"switches": [1, 2, 3, 4, 249], "modelName": "KT410",
                       "hoursPowered": 812}},
          {"netns": ")" + dev_.path() +
                                  R"(", "address": "198.51.100.21",
           "printer": {"codePage": 17}, "printerFaults": {"silentCodes": ["0x28"]}},
          {"netns": ")" + dev_.path() +
                                  R"(", "address": "198.51.100.22",
           "printerPort": "refused"},
          {"netns": ")" + dev_.path() +
                                  R"(", "address": "198.51.100.23",
           "printerPort": "closed"},
          {"netns": ")" + dev_.path() +
                                  R"(", "address": "198.51.100.24", "kind": "lan",
           "mac": "00:90:E8:00:00:24"}
        ]})";
        fleet_ = std::make_unique<devsim::FleetServer>(devsim::parseFleet(fleet), XteaKey{});
    }

    // The EXPECT names the address when the fleet has no port server for it.
    devsim::PrinterPortServer& portOf(const char* address) {
        auto* port = fleet_->printerPort(devsim::parseAddress(address));
        EXPECT_NE(port, nullptr) << address;
        return *port;
    }

    NetLab lab_;
    NetLab::Ns& dev_;
    std::unique_ptr<devsim::FleetServer> fleet_;
};

TEST_F(PrinterPortTest, EachAddressAnswersWithItsOwnPrinter) {
    Connection kitchen(kKitchen);
    ASSERT_EQ(kitchen.error, 0);
    // Codes 0x27 and 0x2B read the first and fifth configured switches (1 and 249), the ID command
    // gives the model name, and 0x10 the powered hours.
    const Bytes idCommand{0x1D, 0x49, 0x43, 0x00};  // as the network read sends it
    EXPECT_EQ(kitchen.exchange(read(0x27) + read(0x2B) + idCommand + read(0x10), 20),
              answer("1") + answer("249") + answer("KT410") + answer("812"));

    Connection counter(kCounter);
    ASSERT_EQ(counter.error, 0);
    // The silenced bank 2 says nothing: the code page's answer comes first.
    EXPECT_EQ(counter.exchange(read(0x28) + read(0x21), 4), answer("17"));

    Connection lan(kLanModule);
    ASSERT_EQ(lan.error, 0);
    // The lan entry has no printer section, yet its port still answers, with a first switch of 0.
    EXPECT_EQ(lan.exchange(read(0x27), 3), answer("0"));
}

TEST_F(PrinterPortTest, SettingsLastAcrossConnectionsAndStayWithTheirAddress) {
    {
        Connection c(kCounter);
        ASSERT_EQ(c.error, 0);
        // 6 + 9 + 6 = 21 bytes; the first segment of 9 holds the whole unlock and 3 bytes of the
        // set, so only the unlock can be logged before the second send.
        const Bytes write = kUnlock + Bytes{0x1D, 0x67, 0x38, 0x27, '7', '7', 0, 0, 0} + kLock;
        // Split inside the set: the rest comes in a second segment.
        c.send(Bytes(write.begin(), write.begin() + 9));
        ASSERT_TRUE(portOf(kCounter).waitForPrinterLog(devsim::parseAddress(kCounter), 1, 2s));
        c.send(Bytes(write.begin() + 9, write.end()));
        ASSERT_TRUE(portOf(kCounter).waitForPrinterLog(devsim::parseAddress(kCounter), 3, 2s));
    }
    // A new connection after the first closed: the value must survive, and kitchen's first switch
    // must stay at 1.
    Connection again(kCounter);
    ASSERT_EQ(again.error, 0);
    EXPECT_EQ(again.exchange(read(0x27), 4), answer("77"));
    EXPECT_EQ(portOf(kCounter).printerState(devsim::parseAddress(kCounter)).switches[0], 77);
    EXPECT_EQ(portOf(kKitchen).printerState(devsim::parseAddress(kKitchen)).switches[0], 1);

    // Four entries across both connections: unlock, set, lock, then the read.
    const auto log = portOf(kCounter).printerLog(devsim::parseAddress(kCounter));
    ASSERT_EQ(log.size(), 4u);
    EXPECT_EQ(describe(log[1]), "set 0x27 \"77\" applied");
    EXPECT_EQ(describe(log[3]), "read 0x27 answered");
}

TEST_F(PrinterPortTest, RefusedAndClosedPortsFailTheirOwnWay) {
    EXPECT_EQ(Connection(kRefusing).error, ECONNREFUSED);
    // An address that is no device's has no printer behind it either.
    EXPECT_EQ(Connection(kNoDevice).error, ECONNREFUSED);

    Connection closing(kClosing);
    ASSERT_EQ(closing.error, 0);  // the system takes it; the printer drops it
    // Connect succeeds but recv then returns 0, which sets closed and leaves the result empty.
    EXPECT_TRUE(closing.receive(3).empty());
    EXPECT_TRUE(closing.closed);
    EXPECT_TRUE(portOf(kClosing).printerLog(devsim::parseAddress(kClosing)).empty());
}

}  // namespace
