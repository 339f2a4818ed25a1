// The simulated LAN module's TFTP side: "$SYCN" on the command channel arms
// it, and a bare TFTP writer in the host namespace of a NetLab puts images.
#include "devsim/web_image_receiver.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <thread>

#include "devsim/fleet.h"
#include "devsim/fleet_server.h"
#include "devsim/lan_module_server.h"
#include "devsim/simulated_device.h"
#include "net/unique_fd.h"
#include "tests/netlab/netlab.h"

using devsim::WebImageFaults;
using devsim::WebImageSetup;
using ::testing::ElementsAre;
using namespace std::chrono_literals;

namespace {

const XteaKey kKey{0x6b3c1a55, 0x0f1e2d3c, 0x4b5a6978, 0x8796a5b4};
constexpr const char* kModule = "192.0.2.10";

using Bytes = std::vector<std::uint8_t>;

// Builds a TFTP acknowledgement: opcode 4, then the block number high byte first, so ack(258) is
// {0, 4, 1, 2} and ack(0) is the answer a write request expects.
Bytes ack(int block) {
    return {0, 4, static_cast<std::uint8_t>(block >> 8), static_cast<std::uint8_t>(block & 0xff)};
}

// An image of `size` bytes with a web image header and a pattern after it.
Bytes webImage(std::size_t size) {
    // Fills the image with the low byte of i * 7 + 3, so blocks differ in content and a misplaced
    // block changes the stored bytes.
    Bytes b(size);
    for (std::size_t i = 0; i < size; ++i) b[i] = static_cast<std::uint8_t>(i * 7 + 3);
    // The header bytes at 0..2 and 126..127 overwrite the pattern, so `size` must be at least 128;
    // every caller here passes 130 or more.
    b[0] = 0x55;
    b[1] = 0xAA;
    b[2] = 0xF2;
    b[126] = 0xAA;
    b[127] = 0x55;
    return b;
}

// A bare TFTP writer: one UDP socket, datagrams built by hand.
class Writer {
  public:
    // The socket is left unbound, so the first sendto gives it an ephemeral local port, and each
    // Writer is a distinct TFTP client.
    Writer() {
        fd_.reset(::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0));
        module_.sin_family = AF_INET;
        module_.sin_port = htons(devsim::kTftpPort);
        inet_pton(AF_INET, kModule, &module_.sin_addr);
        // Until a request is answered, the peer is the module's well-known port.
        peer_ = module_;
    }

    // The write request; its answer's sender becomes the peer for the data.
    std::optional<Bytes> request(const std::string& name, std::size_t size,
                                 std::chrono::milliseconds wait = 2s) {
        // Write request layout: opcode 2, then NUL-terminated strings for the file name, the mode
        // "octet", the option "tsize" and the size in decimal, e.g.
        // "site.anf\0octet\0tsize\0130\0".
        Bytes wrq{0, 2};
        for (const std::string& s :
             {name, std::string("octet"), std::string("tsize"), std::to_string(size)}) {
            wrq.insert(wrq.end(), s.begin(), s.end());
            wrq.push_back(0);
        }
        sendTo(module_, wrq);
        // Passing &peer_ replaces the peer with whoever answered, normally the transfer's own
        // port; on a timeout peer_ keeps its old value.
        return receive(&peer_, wait);
    }

    std::optional<Bytes> data(int block, const Bytes& image, std::chrono::milliseconds wait = 2s) {
        Bytes d{0, 3, static_cast<std::uint8_t>(block >> 8),
                static_cast<std::uint8_t>(block & 0xff)};
        // Blocks are numbered from 1: block 3 of a 1300-byte image covers bytes 1024 to 1300, i.e.
        // 276 bytes, the short last block that ends a transfer.
        const std::size_t from = static_cast<std::size_t>(block - 1) * 512;
        const std::size_t to = std::min(image.size(), from + 512);
        d.insert(d.end(), image.begin() + static_cast<long>(from),
                 image.begin() + static_cast<long>(to));
        sendTo(peer_, d);
        // nullptr keeps peer_ fixed for the rest of the transfer, whatever sends the answer.
        return receive(nullptr, wait);
    }

    // Every block of the image, each once; false at the first answer that is
    // not its acknowledgement.
    bool put(const std::string& name, const Bytes& image) {
        // A timed-out request gives nullopt, which never equals ack(0), so silence and a wrong
        // answer both end put with false.
        if (request(name, image.size()) != ack(0)) return false;
        // Ceiling division: 1024 bytes gives exactly 2 blocks, 1300 gives 3; no trailing empty
        // block is sent.
        const int blocks = static_cast<int>((image.size() + 511) / 512);
        for (int b = 1; b <= blocks; ++b)
            if (data(b, image) != ack(b)) return false;
        return true;
    }

    std::uint16_t peerPort() const { return ntohs(peer_.sin_port); }

  private:
    // A failed ASSERT_EQ only returns from this helper; the calling test goes on and sees the
    // missing answer as a timeout.
    void sendTo(const sockaddr_in& to, const Bytes& bytes) {
        ASSERT_EQ(::sendto(fd_.get(), bytes.data(), bytes.size(), 0,
                           reinterpret_cast<const sockaddr*>(&to), sizeof to),
                  static_cast<ssize_t>(bytes.size()));
    }

    std::optional<Bytes> receive(sockaddr_in* from, std::chrono::milliseconds wait = 2s) {
        pollfd p{fd_.get(), POLLIN, 0};
        // poll returns 0 on timeout and -1 on error; both give nullopt.
        if (::poll(&p, 1, static_cast<int>(wait.count())) <= 0) return std::nullopt;
        // 600 bytes hold a full 516-byte data packet, any acknowledgement or option
        // acknowledgement.
        Bytes buf(600);
        sockaddr_in sender{};
        socklen_t len = sizeof sender;
        const ssize_t n = ::recvfrom(fd_.get(), buf.data(), buf.size(), 0,
                                     reinterpret_cast<sockaddr*>(&sender), &len);
        if (n < 0) return std::nullopt;
        // The sender is recorded only for a datagram that was actually read.
        if (from) *from = sender;
        buf.resize(static_cast<std::size_t>(n));
        return buf;
    }

    UniqueFd fd_;
    sockaddr_in module_{};
    sockaddr_in peer_{};
};

// One command-channel exchange on a fresh connection: each command, its reply.
std::vector<std::string> commands(const std::vector<std::string>& lines) {
    // Opens a new TCP connection to the module's command port on each call.
    UniqueFd fd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(devsim::kLanCommandPort);
    inet_pton(AF_INET, kModule, &to.sin_addr);
    if (::connect(fd.get(), reinterpret_cast<sockaddr*>(&to), sizeof to) != 0)
        throw std::runtime_error("connect to the module failed");
    std::vector<std::string> replies;
    for (const std::string& line : lines) {
        ::send(fd.get(), line.data(), line.size(), MSG_NOSIGNAL);
        pollfd p{fd.get(), POLLIN, 0};
        char buf[256];
        // Each command waits up to 2 s for one recv, so a reply is expected in one read; a timeout
        // or a closed connection is recorded as an empty reply.
        const ssize_t n = ::poll(&p, 1, 2000) > 0 ? ::recv(fd.get(), buf, sizeof buf, 0) : -1;
        replies.emplace_back(n > 0 ? std::string(buf, static_cast<std::size_t>(n)) : "");
    }
    return replies;
}

class WebImageTest : public ::testing::Test {
  protected:
    // lab_ is declared before dev_ and so is constructed first, which addDevice in this
    // initializer needs.
    WebImageTest() : dev_(lab_.addDevice("module")) {
        lab_.link(lab_.host(), "h0", dev_, "d0");
        lab_.addAddress(lab_.host(), "h0", "192.0.2.1/24");
        lab_.addAddress(dev_, "d0", std::string(kModule) + "/24");
    }

    devsim::WebImageReceiver& start(WebImageFaults faults = {}) {
        const in_addr_t address = devsim::parseAddress(kModule);
        // Both servers are created through runIn for dev_, so their sockets are opened in the
        // module's namespace rather than the host's.
        lab_.runIn(dev_, [&] {
            lan_ = std::make_unique<devsim::LanModuleServer>(
                address, devsim::defaultLanStore(address), "", kKey);
            web_ = std::make_unique<devsim::WebImageReceiver>(address, WebImageSetup{faults});
        });
        // A "$SYCN" accepted by the command server calls arm() on the receiver; the raw pointer
        // stays valid because web_ outlives both threads.
        lan_->setWebImageArm([w = web_.get()] { w->arm(); });
        lanThread_ = lab_.spawn(dev_, [s = lan_.get()](std::stop_token st) { s->run(st); });
        webThread_ = lab_.spawn(dev_, [s = web_.get()](std::stop_token st) { s->run(st); });
        return *web_;
    }

    // Logs in and sends "$SYCN", as the upload does before its transfer.
    void arm() {
        EXPECT_THAT(commands({"$LOG\r\n", "$SYCN\r\n"}), ElementsAre("%LOGOK\r\n", "%SYCNOK\r\n"));
    }

    NetLab lab_;
    NetLab::Ns& dev_;
    std::unique_ptr<devsim::LanModuleServer> lan_;
    std::unique_ptr<devsim::WebImageReceiver> web_;
    // The jthreads are declared after the servers, so they are destroyed first: each gets a stop
    // request and is joined before the servers it uses go away.
    std::jthread lanThread_;
    std::jthread webThread_;
};

TEST_F(WebImageTest, ArmedModuleStoresTheWholeImageByteForByte) {
    struct Case {
        std::size_t size;
        std::vector<std::size_t> blocks;  // data bytes of block 1, 2, ...
    };
    // 1024 bytes: the size told in the request ends the transfer after
    // block 2; no empty third block is awaited.
    const Case cases[] = {{130, {130}}, {1024, {512, 512}}, {1300, {512, 512, 276}}};
    // One receiver serves all cases, so arms counts up across them and armCount must rise by one
    // per "$SYCN".
    auto& module = start();
    std::size_t arms = 0;
    for (const Case& k : cases) {
        SCOPED_TRACE(k.size);
        arm();
        EXPECT_EQ(module.armCount(), ++arms);
        const Bytes image = webImage(k.size);
        // A new Writer per case means a new client port for each transfer.
        Writer w;
        ASSERT_TRUE(w.put("site.anf", image));
        // The data goes to a port of the transfer's own, as TFTP does it.
        EXPECT_NE(w.peerPort(), devsim::kTftpPort);
        // The last acknowledgement can arrive before the image is kept, so the test waits for the
        // "stored" log entry.
        ASSERT_TRUE(module.waitForLog("stored", 2s));
        EXPECT_EQ(module.image(), image);
        EXPECT_EQ(module.requestedName(), "site.anf");
        std::vector<int> numbers;
        std::vector<std::size_t> sizes;
        // The receiver records every data block it took, with its number and byte count.
        for (const auto& b : module.blocks()) {
            numbers.push_back(b.number);
            sizes.push_back(b.size);
        }
        EXPECT_EQ(sizes, k.blocks);
        EXPECT_EQ(numbers.size(), k.blocks.size());
        for (std::size_t i = 0; i < numbers.size(); ++i)
            EXPECT_EQ(numbers[i], static_cast<int>(i + 1));

        // One write per "$SYCN": the next request goes unanswered.
        EXPECT_FALSE(module.armed());
        Writer again;
        // Silence is expected here, so a short 300 ms wait is enough to show no answer.
        EXPECT_EQ(again.request("site.anf", k.size, 300ms), std::nullopt);
    }
}

TEST_F(WebImageTest, WithoutSycnAfterALoginNothingIsAnswered) {
    auto& module = start();
    Writer before;
    // Before any "$SYCN" the request goes unanswered.
    EXPECT_EQ(before.request("site.anf", 130, 300ms), std::nullopt);
    // "$SYCN" before a login is refused and arms nothing.
    EXPECT_THAT(commands({"$SYCN\r\n"}), ElementsAre("%NOLOG\r\n"));
    Writer refused;
    EXPECT_EQ(refused.request("site.anf", 130, 300ms), std::nullopt);
    EXPECT_EQ(module.armCount(), 0u);
    EXPECT_EQ(module.image(), std::nullopt);
    // Both unanswered requests leave one "ignored: not armed" entry each.
    EXPECT_THAT(module.log(), ElementsAre("ignored: not armed", "ignored: not armed"));
}

TEST_F(WebImageTest, ImageWithoutHeaderIsTakenButNotStored) {
    auto& module = start();
    arm();
    Bytes image = webImage(300);
    // Clearing byte 127 spoils the header's trailing bytes while the size and block count stay the
    // same.
    image[127] = 0x00;
    Writer w;
    // The transfer itself is still acknowledged block by block; the check happens only once the
    // image is complete.
    EXPECT_TRUE(w.put("site.anf", image));
    ASSERT_TRUE(module.waitForLog("rejected", 2s));
    EXPECT_EQ(module.image(), std::nullopt);
}

TEST_F(WebImageTest, OptionAcknowledgementAnswersTheRequest) {
    auto& module = start({.optionAck = true});
    arm();
    Writer w;
    // The explicit length of 13 is needed because the literal holds NULs: opcode 6 (2 bytes),
    // "tsize\0" (6), "1024\0" (5).
    const std::string oack(
        "\0\6tsize\0"
        "1024\0",
        13);
    EXPECT_EQ(w.request("site.anf", 1024), Bytes(oack.begin(), oack.end()));
    // After the option acknowledgement this writer sends block 1 anyway; the module neither
    // answers it nor records it as a block.
    EXPECT_EQ(w.data(1, webImage(1024), 300ms), std::nullopt);
    EXPECT_TRUE(module.blocks().empty());
    EXPECT_EQ(module.image(), std::nullopt);
}

TEST_F(WebImageTest, BlockAcknowledgedWithThePreviousNumber) {
    auto& module = start({.ackPreviousAtBlock = 2});
    arm();
    const Bytes image = webImage(1300);
    Writer w;
    ASSERT_EQ(w.request("site.anf", image.size()), ack(0));
    EXPECT_EQ(w.data(1, image), ack(1));
    // With ackPreviousAtBlock = 2, block 2 is answered with ack(1), which a writer reads as a
    // request to repeat.
    EXPECT_EQ(w.data(2, image), ack(1));
    // The transfer is over on the module's side: block 3 gets nothing.
    EXPECT_EQ(w.data(3, image, 300ms), std::nullopt);
    EXPECT_EQ(module.image(), std::nullopt);
}

TEST_F(WebImageTest, DroppedAcknowledgementIsGivenForTheRepeat) {
    auto& module = start({.dropAckOfBlock = 2});
    arm();
    const Bytes image = webImage(1024);
    Writer w;
    ASSERT_EQ(w.request("site.anf", image.size()), ack(0));
    EXPECT_EQ(w.data(1, image), ack(1));
    // The answer to the first copy of block 2 is dropped; the writer must send it again.
    EXPECT_EQ(w.data(2, image, 300ms), std::nullopt);
    EXPECT_EQ(w.data(2, image), ack(2));
    // The repeat is acknowledged, not stored twice.
    ASSERT_TRUE(module.waitForLog("stored", 2s));
    EXPECT_EQ(module.image(), image);
    std::vector<int> numbers;
    for (const auto& b : module.blocks()) numbers.push_back(b.number);
    // The block log holds both arrivals of block 2, while the image holds its bytes only once.
    EXPECT_THAT(numbers, ElementsAre(1, 2, 2));
}

TEST_F(WebImageTest, SilentModuleAnswersNothingAndUsesUpTheArming) {
    // A silent module takes the request but sends nothing back.
    auto& module = start({.silent = true});
    arm();
    Writer w;
    EXPECT_EQ(w.request("site.anf", 130, 300ms), std::nullopt);
    EXPECT_FALSE(module.armed());
    // The request was read (its name was kept) even though it went unanswered, and reading it used
    // up the arming.
    EXPECT_EQ(module.requestedName(), "site.anf");
    // The fault lifted, the arming is still spent.
    module.setFaults({});
    Writer again;
    EXPECT_EQ(again.request("site.anf", 130, 300ms), std::nullopt);
}

TEST_F(WebImageTest, FleetModuleIsArmedByItsCommandChannel) {
    // The fleet is given the fixture's namespace path and the same address, so it brings up the
    // module's servers itself; start() is not called in this test.
    const auto groups = devsim::parseFleet(R"({"devices": [{"netns": ")" + dev_.path() +
                                           R"(", "address": "192.0.2.10", "kind": "lan",
                                              "mac": "00:90:E8:00:00:0A"}]})");
    devsim::FleetServer fleet(groups, kKey);
    // The receiver is looked up by the module's address; nullptr would mean the fleet made none
    // for it.
    auto* module = fleet.webImage(devsim::parseAddress(kModule));
    ASSERT_NE(module, nullptr);
    // arm() reaches the fleet's command server, because it listens at the same address as kModule.
    arm();
    EXPECT_EQ(module->armCount(), 1u);
    const Bytes image = webImage(700);
    Writer w;
    ASSERT_TRUE(w.put("site.anf", image));
    ASSERT_TRUE(module->waitForLog("stored", 2s));
    EXPECT_EQ(module->image(), image);
}

TEST(WebImageFleet, FleetEntriesCarryTheTftpSide) {
    // No "netns" is given; this only parses, so nothing is started.
    const auto groups = devsim::parseFleet(R"({"devices": [
      {"address": "203.0.113.9", "kind": "lan", "mac": "00:90:E8:00:00:0A",
       "webImage": {"idleTimeoutMs": 4000},
       "webFaults": {"optionAck": true, "ackPreviousAtBlock": 3, "dropAckOfBlock": 2,
                     "silent": true}},
      {"address": "203.0.113.10", "kind": "lan", "mac": "00:90:E8:00:00:0B"},
      {"address": "203.0.113.11", "kind": "lan", "mac": "00:90:E8:00:00:0C", "webImage": false},
      {"address": "203.0.113.12", "kind": "lan", "mac": "00:90:E8:00:00:0D", "missing": ["BI"]}
    ]})");
    // All four entries lack "netns" and land in one group.
    ASSERT_EQ(groups.size(), 1u);
    const auto& m = groups[0].lanModules;
    ASSERT_EQ(m.size(), 4u);
    ASSERT_TRUE(m[0].webImage);
    // "idleTimeoutMs" is read as milliseconds into a chrono duration.
    EXPECT_EQ(m[0].webImage->idleTimeout, 4000ms);
    EXPECT_TRUE(m[0].webImage->faults.optionAck);
    EXPECT_EQ(m[0].webImage->faults.ackPreviousAtBlock, 3);
    EXPECT_EQ(m[0].webImage->faults.dropAckOfBlock, 2);
    EXPECT_TRUE(m[0].webImage->faults.silent);
    // A web-capable module takes images by default, with no faults.
    ASSERT_TRUE(m[1].webImage);
    // An entry with no "webImage" key still gets a receiver, with every fault off.
    EXPECT_FALSE(m[1].webImage->faults.optionAck || m[1].webImage->faults.silent);
    EXPECT_EQ(m[1].webImage->faults.dropAckOfBlock, 0);
    // "webImage": false turns the receiver off for that module.
    EXPECT_FALSE(m[2].webImage);
    EXPECT_FALSE(m[3].webImage);  // without "GBIWE" the module has no web pages
}

}  // namespace
