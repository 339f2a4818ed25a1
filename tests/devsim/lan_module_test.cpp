// The simulated LAN module's command channel, driven by a bare TCP client from
// the host namespace of a NetLab.
#include "devsim/lan_module_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cctype>
#include <memory>
#include <optional>
#include <thread>

#include "devsim/simulated_device.h"
#include "lan/login_code.h"
#include "net/unique_fd.h"
#include "tests/netlab/netlab.h"

using devsim::LanFaults;
using devsim::LanStore;
using devsim::ReplyFault;
using ::testing::ElementsAre;
using namespace std::chrono_literals;

namespace {

// The key shared by the server and the login codes built in these tests; a login coded with any
// other key is refused (see the case at 728).
const XteaKey kKey{0x6b3c1a55, 0x0f1e2d3c, 0x4b5a6978, 0x8796a5b4};
constexpr const char* kModule = "192.0.2.10";

// A bare client: one connection, raw bytes both ways.
class Client {
  public:
    // Throws std::runtime_error when connect fails.
    explicit Client(const char* address, std::uint16_t port = devsim::kLanCommandPort) {
        fd_.reset(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
        const int on = 1;
        // TCP_NODELAY keeps small sends apart instead of holding them back to merge them, which
        // the segment test at 863 relies on.
        setsockopt(fd_.get(), IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_port = htons(port);
        inet_pton(AF_INET, address, &to.sin_addr);
        if (::connect(fd_.get(), reinterpret_cast<sockaddr*>(&to), sizeof to) != 0)
            throw std::runtime_error("connect to the module failed");
    }

    void send(const std::string& bytes) {
        // MSG_NOSIGNAL makes a send on a connection the module has closed return an error instead
        // of raising SIGPIPE. A short send fails the test, but the ASSERT only leaves this
        // function.
        ASSERT_EQ(::send(fd_.get(), bytes.data(), bytes.size(), MSG_NOSIGNAL),
                  static_cast<ssize_t>(bytes.size()));
    }

    // What one receive brings within `wait`; nullopt when nothing came or the
    // module closed the connection (then closed() says so).
    std::optional<std::string> read(std::chrono::milliseconds wait = 2s) {
        pollfd p{fd_.get(), POLLIN, 0};
        // A timeout or poll error returns nullopt without marking the connection closed.
        if (::poll(&p, 1, static_cast<int>(wait.count())) <= 0) return std::nullopt;
        char buf[512];
        // One recv of at most 512 bytes; a longer reply would arrive split across reads.
        const ssize_t n = ::recv(fd_.get(), buf, sizeof buf, 0);
        // Zero means the module closed the connection; an error is treated the same way.
        if (n <= 0) {
            closed_ = true;
            return std::nullopt;
        }
        return std::string(buf, static_cast<std::size_t>(n));
    }

    std::optional<std::string> exchange(const std::string& command) {
        send(command);
        // Assumes the whole answer arrives in one receive within two seconds.
        return read();
    }

    // Bytes until `lines` CR LF have come (replies may share a receive).
    std::string readLines(int lines) {
        std::string all;
        auto count = [&] {
            int c = 0;
            // Counts every CR LF in what has arrived so far; at += 2 steps past the pair just
            // found.
            for (std::size_t at = 0; (at = all.find("\r\n", at)) != std::string::npos; at += 2) ++c;
            return c;
        };
        // Stops early on a timeout or a close and returns what has come so far.
        while (count() < lines)
            if (auto r = read())
                all += *r;
            else
                break;
        return all;
    }

    bool closedWithin(std::chrono::milliseconds wait) {
        // Reads and discards data until a recv reports the close or one wait passes with nothing,
        // so the total time can exceed wait.
        while (!closed_)
            if (!read(wait)) break;
        return closed_;
    }

  private:
    UniqueFd fd_;
    bool closed_ = false;
};

class LanModuleTest : public ::testing::Test {
  protected:
    // dev_ is a reference into lab_, which works because lab_ is declared, and so built, before
    // dev_.
    LanModuleTest() : dev_(lab_.addDevice("module")) {
        lab_.link(lab_.host(), "h0", dev_, "d0");
        lab_.addAddress(lab_.host(), "h0", "192.0.2.1/24");
        lab_.addAddress(dev_, "d0", std::string(kModule) + "/24");
    }

    devsim::LanModuleServer& start(std::string password = "", LanFaults faults = {},
                                   std::optional<LanStore> store = std::nullopt) {
        const in_addr_t address = devsim::parseAddress(kModule);
        // The server is constructed while in the device namespace.
        lab_.runIn(dev_, [&] {
            server_ = std::make_unique<devsim::LanModuleServer>(
                address, store ? *store : devsim::defaultLanStore(address), password, kKey, faults);
        });
        // thread_ is declared after server_ and so is destroyed first: the jthread requests a stop
        // and joins before the server is freed.
        thread_ = lab_.spawn(dev_, [s = server_.get()](std::stop_token st) { s->run(st); });
        return *server_;
    }

    // A connection that has logged in to a module without password.
    std::unique_ptr<Client> loggedIn() {
        // With the default empty password, a bare $LOG is accepted.
        auto c = std::make_unique<Client>(kModule);
        EXPECT_EQ(c->exchange("$LOG\r\n"), "%LOGOK\r\n");
        return c;
    }

    NetLab lab_;
    NetLab::Ns& dev_;
    std::unique_ptr<devsim::LanModuleServer> server_;
    std::jthread thread_;
};

// Before a login every command gets %NOLOG; with no password set, any login succeeds.
TEST_F(LanModuleTest, ModuleWithoutPasswordTakesAnyLoginButNothingBeforeIt) {
    auto& module = start();
    Client c(kModule);
    EXPECT_EQ(c.exchange("$GBN\r\n"), "%NOLOG\r\n");
    // A typed password is coded; a module without password has nothing to
    // compare it with and lets it in.
    EXPECT_EQ(c.exchange(loginCommand("guess", kKey)), "%LOGOK\r\n");
    EXPECT_EQ(c.exchange("$LOG\r\n"), "%LOGOK\r\n");
    EXPECT_EQ(c.exchange("$GBM\r\n"), "%GBMQX-5100LAN\r\n");
    // The log keeps every received line with its CR LF, the refused command included.
    EXPECT_THAT(module.log(),
                ElementsAre("$GBN\r\n", loginCommand("guess", kKey), "$LOG\r\n", "$GBM\r\n"));
}

TEST_F(LanModuleTest, ModuleWithPasswordTakesOnlyItsCode) {
    start("till1");
    const std::string right = loginCode("till1", kKey);
    std::string upper = right;
    // The upper-case copy of the code is also accepted (last case), so the code is compared
    // without regard to letter case.
    for (char& ch : upper) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
    struct Case {
        std::string login;
        const char* reply;
    };
    // Refused: a bare $LOG, a wrong password, the right password coded with another key, the code
    // cut to 15 characters, and the code with one extra character.
    const Case cases[] = {
        {"$LOG\r\n", "%LOGERR\r\n"},
        {loginCommand("till2", kKey), "%LOGERR\r\n"},
        {loginCommand("till1", XteaKey{1, 2, 3, 4}), "%LOGERR\r\n"},
        {"$LOG" + right.substr(0, 15) + "\r\n", "%LOGERR\r\n"},
        {"$LOG" + right + "0\r\n", "%LOGERR\r\n"},
        {"$LOG" + right + "\r\n", "%LOGOK\r\n"},
        {"$LOG" + upper + "\r\n", "%LOGOK\r\n"},
    };
    for (const Case& k : cases) {
        // A fresh connection for each case, so one refusal does not affect the next case.
        Client c(kModule);
        EXPECT_EQ(c.exchange(k.login), k.reply) << k.login;
        // A refused client stays locked out until it logs in right.
        EXPECT_EQ(c.exchange("$GBN\r\n"),
                  std::string(k.reply) == "%LOGOK\r\n" ? "%GBNQX-5100LAN\r\n" : "%NOLOG\r\n")
            << k.login;
    }
    Client again(kModule);
    // Even after all the earlier sessions, a bare $LOG is still refused, and a right login on the
    // same connection then succeeds.
    EXPECT_EQ(again.exchange("$LOG\r\n"), "%LOGERR\r\n");
    EXPECT_EQ(again.exchange(loginCommand("till1", kKey)), "%LOGOK\r\n");
}

TEST_F(LanModuleTest, GetAnswersEveryReadCodeFromTheStore) {
    const in_addr_t address = devsim::parseAddress(kModule);
    // Erasing a code makes its get command answer %ERR: GLW, GCE, GCS, GCN and GBI below.
    LanStore store = devsim::defaultLanStore(address, "00:90:E8:12:34:56", "Kitchen");
    // A module without window size, DNS settings and web pages.
    for (const char* code : {"LW", "CE", "CS", "CN", "BI"}) store.erase(code);
    start("", {}, store);
    auto c = loggedIn();
    struct Case {
        const char* command;
        const char* reply;
    };
    const Case cases[] = {
        {"$GBN\r\n", "%GBNKitchen\r\n"},
        {"$GBM\r\n", "%GBMQX-5100LAN\r\n"},
        {"$GBV\r\n", "%GBV2.04\r\n"},
        {"$GVP\r\n", "%GVP9100\r\n"},
        {"$GBI\r\n", "%ERR\r\n"},
        {"$GSB\r\n", "%GSB9600\r\n"},
        {"$GSP\r\n", "%GSP111\r\n"},
        {"$GLI\r\n", "%GLI192.0.2.10\r\n"},
        {"$GLN\r\n", "%GLN255.255.255.0\r\n"},
        {"$GLG\r\n", "%GLG0.0.0.0\r\n"},
        {"$GLC\r\n", "%GLC0\r\n"},
        {"$GLA\r\n", "%GLA1\r\n"},
        {"$GLW\r\n", "%ERR\r\n"},
        {"$GLM\r\n", "%GLM00:90:E8:12:34:56\r\n"},
        {"$GLS\r\n", "%GLS100M Full Duplex\r\n"},
        {"$GOP\r\n", "%GOP1101000000TS\r\n"},
        {"$GVP\r\n", "%GVP9100\r\n"},
        {"$GCI\r\n", "%GCI0.0.0.0\r\n"},
        {"$GCP\r\n", "%GCP9100\r\n"},
        {"$GCC\r\n", "%GCC0\r\n"},
        {"$GUP\r\n", "%GUP9100\r\n"},
        {"$GUI\r\n", "%GUI0.0.0.0\r\n"},
        {"$GUL\r\n", "%GUL9100\r\n"},
        {"$GCE\r\n", "%ERR\r\n"},
        {"$GCS\r\n", "%ERR\r\n"},
        {"$GCN\r\n", "%ERR\r\n"},
        // Not commands the module knows.
        {"$GXY\r\n", "%ERR\r\n"},
        {"$GBNX\r\n", "%ERR\r\n"},
        {"$Gbn\r\n", "%ERR\r\n"},
        {"GBN\r\n", "%ERR\r\n"},
        {"$\r\n", "%ERR\r\n"},
    };
    // Each get answers "%", the command's three letters and the stored value; GVP appears twice
    // and gives the same answer both times.
    for (const Case& k : cases) EXPECT_EQ(c->exchange(k.command), k.reply) << k.command;

    // The full default store: a web-capable module with DNS settings.
    EXPECT_EQ(devsim::defaultLanStore().at("BI"), "WE");
    EXPECT_EQ(devsim::defaultLanStore().at("CS"), "0.0.0.0,0.0.0.0");
}

TEST_F(LanModuleTest, ALongValueIsCutToFitOneReply) {
    LanStore store = devsim::defaultLanStore();
    store["CN"] = std::string(200, 'h');
    start("", {}, store);
    auto c = loggedIn();
    const auto reply = c->exchange("$GCN\r\n");
    ASSERT_TRUE(reply);
    // 200 characters are cut to 122, so the reply is 4 + 122 + 2 = 128 bytes.
    EXPECT_EQ(*reply, "%GCN" + std::string(122, 'h') + "\r\n");
}

// A set stores what follows its code; an empty $SCN stores "", and $SLW fails because LW was
// erased and is not created.
TEST_F(LanModuleTest, SetChangesTheStoreAndThePasswordOfTheNextSession) {
    LanStore store = devsim::defaultLanStore();
    store.erase("LW");
    auto& module = start("", {}, store);
    {
        auto c = loggedIn();
        EXPECT_EQ(c->exchange("$SBNKitchen 2\r\n"), "%SBNOK\r\n");
        EXPECT_EQ(c->exchange("$SLI198.51.100.77\r\n"), "%SLIOK\r\n");
        EXPECT_EQ(c->exchange("$SOS0D0A\r\n"), "%SOSOK\r\n");
        EXPECT_EQ(c->exchange("$SCN\r\n"), "%SCNOK\r\n");
        EXPECT_EQ(c->exchange("$SLW2\r\n"), "%ERR\r\n");  // a code the module lacks
        EXPECT_EQ(c->exchange("$GBN\r\n"), "%GBNKitchen 2\r\n");
        EXPECT_EQ(c->exchange("$SBPnewpw\r\n"), "%SBPOK\r\n");
    }
    // Read after the first session has ended; BP is not kept in the store, since $SBP changes the
    // module's password instead.
    const LanStore after = module.store();
    EXPECT_EQ(after.at("BN"), "Kitchen 2");
    EXPECT_EQ(after.at("LI"), "198.51.100.77");
    EXPECT_EQ(after.at("OS"), "0D0A");
    EXPECT_EQ(after.at("CN"), "");
    EXPECT_EQ(after.count("LW"), 0u);
    EXPECT_EQ(after.count("BP"), 0u);
    EXPECT_EQ(module.password(), "newpw");
    {
        Client c(kModule);
        EXPECT_EQ(c.exchange("$LOG\r\n"), "%LOGERR\r\n");
        EXPECT_EQ(c.exchange(loginCommand("newpw", kKey)), "%LOGOK\r\n");
        EXPECT_EQ(c.exchange("$SBP\r\n"), "%SBPOK\r\n");  // back to no password
    }
    EXPECT_EQ(module.password(), "");
    auto c = loggedIn();
    EXPECT_THAT(module.log(),
                ElementsAre("$LOG\r\n", "$SBNKitchen 2\r\n", "$SLI198.51.100.77\r\n",
                            "$SOS0D0A\r\n", "$SCN\r\n", "$SLW2\r\n", "$GBN\r\n", "$SBPnewpw\r\n",
                            "$LOG\r\n", loginCommand("newpw", kKey), "$SBP\r\n", "$LOG\r\n"));
    // Three connections: the first loggedIn, the Client, and the final loggedIn.
    EXPECT_EQ(module.connectionsAccepted(), 3u);
}

// SYCS and SYCN answer and keep the connection; SYCR answers, then closes it.
TEST_F(LanModuleTest, RebootAnswersThenDropsTheConnection) {
    auto& module = start();
    {
        auto c = loggedIn();
        // The serial loader and web upload switches leave the channel open.
        EXPECT_EQ(c->exchange("$SYCS\r\n"), "%SYCSOK\r\n");
        EXPECT_EQ(c->exchange("$SYCN\r\n"), "%SYCNOK\r\n");
        EXPECT_EQ(c->exchange("$SYCR\r\n"), "%SYCROK\r\n");
        EXPECT_TRUE(c->closedWithin(2s));
    }
    // controls() records each control code without "$" and CR LF.
    EXPECT_THAT(module.controls(), ElementsAre("SYCS", "SYCN", "SYCR"));
    // Rebooted: a new session needs a new login.
    Client c(kModule);
    EXPECT_EQ(c.exchange("$SYCR\r\n"), "%NOLOG\r\n");
    // The refused SYCR after the reboot is not added to controls().
    EXPECT_THAT(module.controls(), ElementsAre("SYCS", "SYCN", "SYCR"));
}

TEST_F(LanModuleTest, CommandsAreFramedByCrLfWhateverTheSegments) {
    auto& module = start();
    auto c = loggedIn();
    // One command in four segments: no answer before its CR LF.
    for (const char* piece : {"$G", "B", "N\r"}) {
        c->send(piece);
        EXPECT_EQ(c->read(100ms), std::nullopt) << piece;
    }
    c->send("\n");
    EXPECT_EQ(c->read(), "%GBNQX-5100LAN\r\n");
    // Three commands and the start of a fourth in one segment.
    c->send("$GSB\r\n$SLC1\r\n$GLC\r\n$GS");
    // readLines waits for three CR LF, because the three replies may arrive in one receive.
    EXPECT_EQ(c->readLines(3), "%GSB9600\r\n%SLCOK\r\n%GLC1\r\n");
    // "P\r\n" completes the "$GS" left over from the previous segment, and the log at 886 records
    // the whole "$GSP" line once.
    EXPECT_EQ(c->exchange("P\r\n"), "%GSP111\r\n");
    // A runaway line is thrown out as one bad command, not kept growing.
    c->send(std::string(5000, 'x'));
    EXPECT_EQ(c->read(), "%ERR\r\n");
    // This lone CR LF ends the rest of the runaway line, which gets a second %ERR; $GBV then gets
    // its own answer.
    EXPECT_EQ(c->exchange("\r\n$GBV\r\n"), "%ERR\r\n");
    EXPECT_EQ(c->read(), "%GBV2.04\r\n");
    const auto log = module.log();
    ASSERT_EQ(log.size(), 9u);
    EXPECT_THAT(
        std::vector(log.begin(), log.begin() + 6),
        ElementsAre("$LOG\r\n", "$GBN\r\n", "$GSB\r\n", "$SLC1\r\n", "$GLC\r\n", "$GSP\r\n"));
    // The runaway line is logged as two entries whose joined text is the whole line with its CR
    // LF.
    EXPECT_EQ(log[6] + log[7], std::string(5000, 'x') + "\r\n");
    EXPECT_EQ(log[8], "$GBV\r\n");
}

TEST_F(LanModuleTest, ReplyFaultsMangleTheAnswerToTheirCodeOnly) {
    struct Case {
        const char* name;
        const char* key;  // fault key
        ReplyFault fault;
        std::optional<std::string> reply;  // to "$GBN" after "$GBM"
    };
    using K = ReplyFault::Kind;
    // WrongCode keeps the value and changes only the code in the reply, e.g. "%GBV" +
    // "QX-5100LAN".
    const Case cases[] = {
        {"silent", "GBN", {K::Silent}, std::nullopt},
        {"no percent", "GBN", {K::NoPercent}, "GBNQX-5100LAN\r\n"},
        {"no CR LF", "GBN", {K::NoCrLf}, "%GBNQX-5100LAN"},
        {"wrong code", "GBN", {.kind = K::WrongCode, .code = "GBV"}, "%GBVQX-5100LAN\r\n"},
        {"late", "GBN", {K::Late}, "%GBMQX-5100LAN\r\n"},
        {"every command", "*", {K::NoPercent}, "GBNQX-5100LAN\r\n"},
    };
    auto& module = start();
    for (const Case& k : cases) {
        LanFaults faults;
        faults.byCode[k.key] = k.fault;
        // A times of -1 keeps the "*" fault active for every command; each other fault is used up
        // after one reply.
        faults.byCode[k.key].times = k.key == std::string("*") ? -1 : 1;
        auto c = loggedIn();
        EXPECT_EQ(c->exchange("$GBM\r\n"), "%GBMQX-5100LAN\r\n") << k.name;
        // The faults are set after $GBM, so only $GBN is affected.
        module.setFaults(faults);  // while the module runs
        c->send("$GBN\r\n");
        // A silent fault expects nothing, and the short wait keeps that case quick.
        EXPECT_EQ(c->read(k.reply ? 2000ms : 300ms), k.reply) << k.name;
        // The neighbours and, once used up, the code itself answer as usual.
        EXPECT_EQ(c->exchange("$GBV\r\n"),
                  k.key == std::string("*") ? "GBV2.04\r\n" : "%GBV2.04\r\n")
            << k.name;
        module.setFaults({});
        EXPECT_EQ(c->exchange("$GBN\r\n"), "%GBNQX-5100LAN\r\n") << k.name;
    }
}

TEST_F(LanModuleTest, FaultUsedUpAfterItsTimes) {
    LanFaults faults;
    faults.byCode["SBN"] = {.kind = ReplyFault::Kind::WrongCode, .code = "SBM", .times = 2};
    auto& module = start("", faults);
    auto c = loggedIn();
    // The first two $SBN replies carry SBM; the third is normal.
    EXPECT_EQ(c->exchange("$SBNa\r\n"), "%SBMOK\r\n");
    EXPECT_EQ(c->exchange("$SBNb\r\n"), "%SBMOK\r\n");
    EXPECT_EQ(c->exchange("$SBNc\r\n"), "%SBNOK\r\n");
    // A wrong reply does not undo the write.
    EXPECT_EQ(module.store().at("BN"), "c");
}

TEST_F(LanModuleTest, ADelayedReplyHoldsBackTheRepliesBehindIt) {
    LanFaults faults;
    faults.byCode["GBN"] = {.kind = ReplyFault::Kind::Delay, .delay = 400ms, .times = 1};
    auto& module = start("", faults);
    auto c = loggedIn();
    c->send("$GBN\r\n");
    // The 400 ms delay outlasts this 150 ms read.
    EXPECT_EQ(c->read(150ms), std::nullopt);
    c->send("$GBN\r\n");  // the client's time-out ran out: it asks again
    // The first answer comes during the second wait ...
    EXPECT_EQ(c->read(), "%GBNQX-5100LAN\r\n");
    // ... and the answer to the repeat arrives during the next command.
    EXPECT_EQ(c->exchange("$GBV\r\n"), "%GBNQX-5100LAN\r\n");
    EXPECT_EQ(c->read(), "%GBV2.04\r\n");
    // Each command is logged once, when it is received.
    EXPECT_THAT(module.log(), ElementsAre("$LOG\r\n", "$GBN\r\n", "$GBN\r\n", "$GBV\r\n"));
}

TEST_F(LanModuleTest, LoginAndConnectionFaults) {
    LanFaults refuse;
    refuse.refuseLogin = true;
    auto& module = start("pw", refuse);
    {
        Client c(kModule);
        // refuseLogin refuses even the right code.
        EXPECT_EQ(c.exchange(loginCommand("pw", kKey)), "%LOGERR\r\n");
    }

    LanFaults afterLogin;
    afterLogin.closeAfterLogin = true;
    // setFaults takes effect while the server runs; the next connection gets LOGOK and is then
    // closed.
    module.setFaults(afterLogin);
    {
        Client c(kModule);
        EXPECT_EQ(c.exchange(loginCommand("pw", kKey)), "%LOGOK\r\n");
        EXPECT_TRUE(c.closedWithin(2s));
    }

    LanFaults atThird;
    atThird.closeAtCommand = 3;  // counted per connection, the login included
    module.setFaults(atThird);
    // Two rounds show that the count starts again on each connection: $GBM, the third command,
    // gets no reply and the connection closes.
    for (int round = 0; round < 2; ++round) {
        Client c(kModule);
        EXPECT_EQ(c.exchange(loginCommand("pw", kKey)), "%LOGOK\r\n");
        EXPECT_EQ(c.exchange("$GBN\r\n"), "%GBNQX-5100LAN\r\n");
        c.send("$GBM\r\n");
        EXPECT_TRUE(c.closedWithin(2s)) << round;
    }

    LanFaults closeOnCode;
    // A Close fault closes the connection instead of answering $GLW.
    closeOnCode.byCode["GLW"] = {ReplyFault::Kind::Close};
    module.setFaults(closeOnCode);
    {
        Client c(kModule);
        EXPECT_EQ(c.exchange(loginCommand("pw", kKey)), "%LOGOK\r\n");
        c.send("$GLW\r\n");
        EXPECT_TRUE(c.closedWithin(2s));
    }

    module.setFaults({});
    Client c(kModule);
    EXPECT_EQ(c.exchange(loginCommand("pw", kKey)), "%LOGOK\r\n");
    // With the faults cleared, $GLW answers the default store's LW value.
    EXPECT_EQ(c.exchange("$GLW\r\n"), "%GLW3\r\n");
    // 1 + 1 + 2 + 1 + 1 connections from the five blocks above make 6.
    EXPECT_EQ(module.connectionsAccepted(), 6u);
}

}  // namespace
