// mgrctl's LAN commands as a program, against a simulated module in the lab.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "devsim/lan_module_server.h"
#include "devsim/simulated_device.h"
#include "tests/netlab/netlab.h"

namespace {

using nlohmann::json;
// Runs the mgrctl binary's LAN verbs as a child process on the lab host against a simulated LAN
// module in its own namespace. start() links the host and the module, gives each an address,
// builds a LanModuleServer with the given password and kKey, and runs it on a thread. lan() feeds
// text to mgrctl's standard input and passes the module's address, MAC, hex key and a short time
// scale. The tests then check mgrctl's exit status and output, and the module's request log,
// stored fields and control commands.
const char* const kKeyHex = "0123456789abcdeffedcba9876543210";
// kKeyHex spells these same four 32-bit words in order, so the key on mgrctl's command line
// matches the one the module is built with.
const XteaKey kKey{0x01234567, 0x89abcdef, 0xfedcba98, 0x76543210};

class MgrctlLan : public ::testing::Test {
  protected:
    void start(const std::string& password) {
        auto& ns = lab_.addDevice("module");
        lab_.link(lab_.host(), "h0", ns, "d0");
        lab_.addAddress(lab_.host(), "h0", "198.51.100.1/24");
        lab_.setMac(ns, "d0", "00:90:E8:00:00:40");  // what the ARP entry will name
        lab_.addAddress(ns, "d0", "198.51.100.40/24");
        // The server takes the address in the form parseAddress returns; it is the same address
        // given to d0 above.
        const in_addr_t a = devsim::parseAddress("198.51.100.40");
        // The server is built through runIn on ns and then run by a thread that spawn starts on
        // the same ns.
        lab_.runIn(ns, [&] {
            module_ = std::make_unique<devsim::LanModuleServer>(
                a, devsim::defaultLanStore(a, "00:90:E8:00:00:40", "Kitchen"), password, kKey);
        });
        // The lambda holds a raw pointer; thread_ is declared after module_, so it is destroyed
        // first and the jthread stops and joins before the server goes away.
        thread_ = lab_.spawn(ns, [m = module_.get()](std::stop_token st) { m->run(st); });
    }

    // Runs mgrctl lan VERB with the module's address, MAC, key and fast waits;
    // `stdinText` goes to its standard input.
    CommandResult lan(const std::string& verb, std::vector<std::string> extra,
                      const std::string& stdinText = "") {
        // sh -c takes stdinText as $0 and everything after it as $@, so printf '%s' writes the
        // text unchanged and with no newline added, and pipes it into mgrctl with the remaining
        // arguments.
        std::vector<std::string> argv{"/bin/sh",
                                      "-c",
                                      "printf '%s' \"$0\" | \"$@\"",
                                      stdinText,
                                      MGRCTL_PATH,
                                      "lan",
                                      verb,
                                      "--ip",
                                      "198.51.100.40",
                                      "--mac",
                                      "00:90:E8:00:00:40",
                                      "--login-key",
                                      kKeyHex,
                                      "--time-scale",
                                      "0.05"};
        // Extra arguments follow the fixed ones, so a test can add flags such as --json or
        // repeated --set pairs.
        argv.insert(argv.end(), extra.begin(), extra.end());
        return lab_.run(lab_.host(), argv);
    }

    NetLab lab_;
    std::unique_ptr<devsim::LanModuleServer> module_;
    // Members are destroyed in reverse order: thread_ first, then module_, then lab_.
    std::jthread thread_;
};

TEST_F(MgrctlLan, ReadPrintsTheRecordByFieldName) {
    start("");
    const auto r = lan("read", {"--json"});
    ASSERT_EQ(r.status, 0) << r.output;
    const json j = json::parse(r.output);
    EXPECT_EQ(j.at("BN"), "Kitchen");
    EXPECT_EQ(j.at("LI"), "198.51.100.40");
    EXPECT_EQ(j.at("OM"), "TS");
    EXPECT_EQ(j.at("model"), "QX-5100LAN");
    EXPECT_EQ(j.at("LWflag"), true);
    EXPECT_FALSE(j.contains("password"));
    // --no-la leaves the ping query out.
    ASSERT_EQ(lan("read", {"--no-la"}).status, 0);
    // The log covers both reads, so a count of one means the first read sent the query and the
    // --no-la read did not.
    const auto log = module_->log();
    EXPECT_EQ(std::count(log.begin(), log.end(), "$GLA\r\n"), 1);
}

TEST_F(MgrctlLan, WriteChecksFirstThenSendsAndRestarts) {
    start("pw");
    // A value the save checks refuse: nothing is written.
    auto r = lan("write", {"--password-stdin", "--set", "OL=1025", "--set", "OD=001"}, "pw\n");
    EXPECT_NE(r.status, 0);
    EXPECT_NE(r.output.find("invalid data packing length"), std::string::npos) << r.output;
    // rfind with position 0 tests for the prefix "$S", so this checks that no save request reached
    // the module after the refused write.
    for (const auto& line : module_->log()) EXPECT_NE(line.rfind("$S", 0), 0u) << line;

    r = lan("write",
            {"--password-stdin", "--set", "BN=Bar", "--set", "OF=1", "--set",
             "OI=198.51.100.10:198.51.100.20"},
            "pw\n");
    ASSERT_EQ(r.status, 0) << r.output;
    const auto store = module_->store();
    EXPECT_EQ(store.at("BN"), "Bar");
    EXPECT_EQ(store.at("OI"), "198.51.100.10:198.51.100.20");
    // Exactly one control is expected: the refused write sent none, and this write sent one
    // restart.
    EXPECT_EQ(module_->controls(), std::vector<std::string>{"SYCR"});
}

TEST_F(MgrctlLan, PasswordsAndReboot) {
    start("pw");
    auto r = lan("reboot", {"--password-stdin"}, "nope\n");
    EXPECT_NE(r.status, 0);
    // A wrong password fails at login, before any control is sent.
    EXPECT_NE(r.output.find("login to device failed"), std::string::npos) << r.output;
    EXPECT_TRUE(module_->controls().empty());

    // A blank password and a nine-character one are each refused with their own message; bad[0]
    // being a newline selects the blank case.
    for (const char* bad : {"\n", "123456789\n"}) {
        r = lan("reboot", {"--password-stdin"}, bad);
        EXPECT_NE(r.status, 0);
        EXPECT_NE(r.output.find(bad[0] == '\n' ? "Password can't be blank" : "invalid Password"),
                  std::string::npos)
            << r.output;
    }
    r = lan("reboot", {"--password-stdin"}, "pw\n");
    ASSERT_EQ(r.status, 0) << r.output;
    EXPECT_EQ(module_->controls(), std::vector<std::string>{"SYCR"});
    // The password never shows on the command line or in the output.
    EXPECT_EQ(r.output.find("pw\n"), std::string::npos);
}

TEST_F(MgrctlLan, NoModuleThere) {
    start("");
    // mgrctl runs directly, with no stdin wrapper and no --login-key, against an address where
    // nothing answers.
    const auto r = lab_.run(lab_.host(), {MGRCTL_PATH, "lan", "read", "--ip", "198.51.100.99",
                                          "--mac", "00:90:E8:00:00:99", "--time-scale", "0.05"});
    EXPECT_NE(r.status, 0);
    EXPECT_NE(r.output.find("connect to device failed 2 \nAttention! \nPlease make sure IP address "
                            "for both terminal and printer are on the same subnet!"),
              std::string::npos)
        << r.output;
}

}  // namespace
