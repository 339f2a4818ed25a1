// mgrctl run as a program inside the lab's host namespace.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "devsim/discovery_server.h"
#include "net/ipv4_text.h"
#include "tests/netlab/netlab.h"

namespace {

using nlohmann::json;

// Puts MGRCTL_PATH in front as argv[0] and runs the command inside the lab's host namespace. The
// vector is taken by value, so the caller's list is left unchanged.
CommandResult mgrctl(NetLab& lab, std::vector<std::string> args) {
    args.insert(args.begin(), MGRCTL_PATH);
    return lab.run(lab.host(), args);
}

// Two host interfaces, each linked to its own device and given an address on a different /24.
// hostip --json must give exactly one row per address, each carrying the interface name and the
// index the lab reports for that interface.
TEST(Mgrctl, HostipListsEveryInterfaceWithItsIndex) {
    NetLab lab;
    auto& a = lab.addDevice("a");
    auto& b = lab.addDevice("b");
    lab.link(lab.host(), "h0", a, "d0");
    lab.link(lab.host(), "h1", b, "d0");
    lab.addAddress(lab.host(), "h0", "198.51.100.1/24");
    lab.addAddress(lab.host(), "h1", "203.0.113.1/24");

    const auto r = mgrctl(lab, {"hostip", "--json"});
    ASSERT_EQ(r.status, 0) << r.output;
    const json rows = json::parse(r.output);
    ASSERT_EQ(rows.size(), 2u);
    // Rows are keyed by address because the test does not rely on the order mgrctl prints them in.
    std::map<std::string, std::pair<std::string, unsigned>> seen;
    for (const auto& row : rows)
        seen[row.at("address")] = {row.at("ifname"), row.at("ifindex").get<unsigned>()};
    EXPECT_EQ(seen["198.51.100.1"].first, "h0");
    EXPECT_EQ(seen["198.51.100.1"].second, lab.ifIndex(lab.host(), "h0"));
    EXPECT_EQ(seen["203.0.113.1"].first, "h1");
    EXPECT_EQ(seen["203.0.113.1"].second, lab.ifIndex(lab.host(), "h1"));
}

// The lab adds no host addresses here, so both subcommands must fail and print both lines, in
// whichever order they appear.
TEST(Mgrctl, WithoutHostAddressesNothingIsSearched) {
    NetLab lab;
    for (const char* cmd : {"hostip", "discover"}) {
        const auto r = mgrctl(lab, {cmd});
        EXPECT_NE(r.status, 0);
        EXPECT_NE(r.output.find("no valid host ip\n"), std::string::npos) << r.output;
        EXPECT_NE(r.output.find("get local ip failed\n"), std::string::npos) << r.output;
    }
}

class MgrctlDiscover : public ::testing::Test {
  protected:
    void SetUp() override {
        dev_ = &lab_.addDevice("fleet");
        lab_.link(lab_.host(), "h0", *dev_, "d0");
        lab_.addAddress(lab_.host(), "h0", "198.51.100.1/24");
        std::vector<devsim::SimulatedDevice> devices;
        devsim::LanIdentity lan;
        lan.mac = {0x00, 0x90, 0xE8, 0x12, 0x34, 0x56};
        lan.name = "Kitchen";
        lan.passwordSet = true;
        lan.modelCode = 0x0A42;
        devices.push_back(devsim::makeLan(devsim::parseAddress("198.51.100.40"), lan));
        // Record in the new layout. Its fields are what the Wi-Fi row is expected to show under
        // the default profile.
        const auto rec = devsim::buildRecord(LayoutKind::New, {{"ModelName", "KT_WIFI_PRINTER"},
                                                               {"DeviceName", "Front desk"},
                                                               {"MacAddress", "00:11:22:33:44:55"},
                                                               {"IPAddress", "198.51.100.20"},
                                                               {"ModuleVersion", "1.4.0"}});
        devices.push_back(devsim::makeWifi(devsim::parseAddress("198.51.100.20"),
                                           devsim::Generation::VersionAndFramed, rec));
        // Gives d0 every simulated module's address, on the same /24 as the host, so each module
        // answers from its own address.
        for (const auto& d : devices) lab_.addAddress(*dev_, "d0", ipv4TextNet(d.address) + "/24");
        // The server is built while running in the device's namespace, not the test's.
        lab_.runIn(*dev_, [&] {
            server_ = std::make_unique<devsim::DiscoveryServer>(std::move(devices));
        });
        // The lambda holds a raw pointer to the server. thread_ is declared after server_, so it
        // is destroyed first: the jthread asks run() to stop and joins before the server goes
        // away.
        thread_ = lab_.spawn(*dev_, [s = server_.get()](std::stop_token st) { s->run(st); });
    }

    // Every discovery gets --json and a 0.05 time scale so the search waits are short. EXPECT is
    // used because gtest's ASSERT cannot be used in a function that returns a value. Output that
    // is not JSON makes json::parse throw.
    json discover(std::vector<std::string> args) {
        args.insert(args.begin(), {"discover", "--json", "--time-scale", "0.05"});
        const auto r = mgrctl(lab_, args);
        EXPECT_EQ(r.status, 0) << r.output;
        return json::parse(r.output);
    }

    NetLab lab_;
    NetLab::Ns* dev_ = nullptr;
    std::unique_ptr<devsim::DiscoveryServer> server_;
    std::jthread thread_;
};

// The QXLanMgr profile finds only the LAN module. passwordSet shows up as "Yes", and the MAC bytes
// are printed as upper-case colon-separated hex.
TEST_F(MgrctlDiscover, LanProfileListsTheLanModuleWithItsFields) {
    const json rows = discover({"--profile", "QXLanMgr"});
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0], (json{{"DeviceName", "Kitchen"},
                             {"MacAddress", "00:90:E8:12:34:56"},
                             {"IPAddress", "198.51.100.40"},
                             {"Password", "Yes"},
                             {"ModelName", "QX-5100LAN"},
                             {"DeviceMode", "Normal"}}));
}

// With no --profile, only the Wi-Fi module is listed. Its 512-character Record is the 256 raw
// record bytes as hex.
TEST_F(MgrctlDiscover, WifiProfileCarriesProtocolVersionAndTheRawRecord) {
    const json rows = discover({});
    ASSERT_EQ(rows.size(), 1u);
    const json& row = rows[0];
    EXPECT_EQ(row.at("SourceIP"), "198.51.100.20");
    EXPECT_EQ(row.at("DeviceName"), "Front desk");
    EXPECT_EQ(row.at("ModuleVersion"), "1.4.0");
    EXPECT_EQ(row.at("ProtocolVersion"), 7);
    const std::string hex = row.at("Record");
    ASSERT_EQ(hex.size(), 512u);
    EXPECT_EQ(hex.substr(0, 30), "4b545f574946495f5052494e544552");  // KT_WIFI_PRINTER
}

// --ip narrows the search to one module. Each bad address must be refused with exactly one line of
// output: the all-zero address, broadcast, empty text and a non-numeric word.
TEST_F(MgrctlDiscover, SearchByIpAndBadAddresses) {
    const json rows = discover({"--profile", "QXLanMgr", "--ip", "198.51.100.40"});
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].at("MacAddress"), "00:90:E8:12:34:56");
    for (const char* bad : {"0.0.0.0", "255.255.255.255", "", "printer"}) {
        const auto r = mgrctl(lab_, {"discover", "--ip", bad});
        EXPECT_NE(r.status, 0) << bad;
        EXPECT_EQ(r.output, "invalid IP address\n") << bad;
    }
}

// Without --json the rows are printed as a table: a header line, then one numbered row per module,
// with columns padded to fixed widths.
TEST_F(MgrctlDiscover, TextOutputIsTheProgramsTable) {
    const auto r = mgrctl(lab_, {"discover", "--profile", "QXLanMgr", "--time-scale", "0.05"});
    ASSERT_EQ(r.status, 0) << r.output;
    EXPECT_EQ(
        r.output,
        "Number  Device Name  MAC Address        IP Address     Password  Model Name  Device Mode\n"
        "1       Kitchen      00:90:E8:12:34:56  198.51.100.40  Yes       QX-5100LAN  Normal\n");
}

}  // namespace
