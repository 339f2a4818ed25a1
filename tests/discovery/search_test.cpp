// The search worker against simulated modules in private namespaces, with every
// wait scaled down.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <thread>

#include "tests/discovery/search_fixture.h"

using devsim::Generation;
using devsim::Request;

namespace {

// Collects the MacAddress values of all rows into a set, so a device listed twice shows up only
// once here; tests that care about duplicates check rowCount as well.
std::set<std::string> macs(const DeviceTable& t) {
    std::set<std::string> out;
    for (int r = 0; r < t.rowCount(); ++r)
        for (const auto& [k, v] : t.rowFields(r))
            if (k == "MacAddress") out.insert(v);
    return out;
}

// log is a local value, so the count comes from one snapshot of what the server received.
int requestsOf(const devsim::DiscoveryServer& s, Request r) {
    const auto log = s.received();
    return static_cast<int>(
        std::count_if(log.begin(), log.end(), [r](const auto& x) { return x.request == r; }));
}

// Two subnets with one device each, so the source port of each interface and the request sequence
// on the old device can be checked separately.
TEST(Search, EveryInterfaceIsSearchedFromItsOwnPortAndEachDeviceListedOnce) {
    FleetLab lab;
    auto& a = lab.addSubnet("h0", "198.51.100.1/24",
                            {wifiDevice("198.51.100.20", Generation::VersionAndFramed,
                                        "KT_WIFI_PRINTER", "00:11:22:33:44:01", "1.4.0", true)});
    auto& b = lab.addSubnet("h1", "203.0.113.1/24",
                            {wifiDevice("203.0.113.30", Generation::BareOld, "QX_WIFI_IFBOARD",
                                        "00:11:22:33:44:02", "")});
    const HostAddressTable hosts = lab.hostTable();
    // The port checks below depend on the order of the interfaces, so the lab must expose exactly
    // two.
    ASSERT_EQ(hosts.total, 2);

    TestWorkerContext tc;
    auto out = runSearch(Deliverable::mgr, hosts, tc);
    EXPECT_EQ(out.result, SearchResult::Ok);
    EXPECT_EQ(macs(out.table), (std::set<std::string>{"00:11:22:33:44:01", "00:11:22:33:44:02"}));
    // The MAC set and the row count together show that each device is listed once.
    EXPECT_EQ(out.table.rowCount(), 2);

    // mgr: 20480 for the first interface, 20481 for the second; probe twice, then
    // the old request twice.
    for (const auto& x : a.received()) EXPECT_EQ(x.fromPort, 20480);
    for (const auto& x : b.received()) EXPECT_EQ(x.fromPort, 20481);
    EXPECT_EQ(requestsOf(b, Request::NewProbe), 2);
    EXPECT_EQ(requestsOf(b, Request::OldRequest), 2);
    // A clean search raises no message box.
    EXPECT_TRUE(tc.boxes.boxes().empty());
}

// One subnet holds a mix of wifi generations and types plus one LAN device, and it is searched
// once per program.
TEST(Search, WhatEachProgramListsFromAMixedFleet) {
    FleetLab lab;
    lab.addSubnet("h0", "198.51.100.1/24",
                  {wifiDevice("198.51.100.20", Generation::VersionAndFramed, "KT_WIFI_PRINTER",
                              "00:11:22:33:44:01", "1.4.0"),
                   wifiDevice("198.51.100.21", Generation::FramedOnly, "QX5300 WI-FI",
                              "00:11:22:33:44:02", "1.3.3"),
                   wifiDevice("198.51.100.22", Generation::BareOld, "QX_WIFI_IFBOARD",
                              "00:11:22:33:44:03", ""),
                   wifiDevice("198.51.100.23", Generation::VersionAndFramed, "QX_WIFI_PRINTER",
                              "00:11:22:33:44:04", "1.4.0", true),
                   wifiDevice("198.51.100.24", Generation::VersionAndFramed, "SOMEONE ELSE",
                              "00:11:22:33:44:05", "1.4.0", true),
                   lanDevice("198.51.100.40", 1)});
    const HostAddressTable hosts = lab.hostTable();

    struct Case {
        Deliverable who;
        std::set<std::string> listed;
    };
    const Case cases[] = {
        // mgr knows QX_WIFI_PRINTER; the foreign type is never listed.
        {Deliverable::mgr,
         {"00:11:22:33:44:01", "00:11:22:33:44:02", "00:11:22:33:44:03", "00:11:22:33:44:04"}},
        // KT41WMgr answers a record that came without a version answer with the
        // old request, which the framed-only module ignores.
        {Deliverable::KT41WMgr, {"00:11:22:33:44:01", "00:11:22:33:44:03"}},
        // QX41WMgr sends the old request only: the modules that answer it.
        {Deliverable::QX41WMgr, {"00:11:22:33:44:03"}},
        {Deliverable::QXLanMgr, {"00:90:E8:00:00:01"}},
    };
    // Each case gets a fresh context and, through runSearch, a fresh table, so one program's
    // answers cannot appear in another's results.
    for (const auto& c : cases) {
        TestWorkerContext tc;
        auto out = runSearch(c.who, hosts, tc);
        // deliverableName tags a failure with the program that produced it.
        EXPECT_EQ(out.result, SearchResult::Ok) << deliverableName(c.who);
        EXPECT_EQ(macs(out.table), c.listed) << deliverableName(c.who);
    }
}

// Twelve modules answer the same broadcast. Each one's protocolVersion is 20+i, which equals the
// last octet of its address, so a row's version can be checked against its IP.
TEST(Search, EveryNewModuleAnsweringOneBroadcastIsListedWithItsOwnVersion) {
    // Each version answer is followed up with the module that sent it, so
    // modules answering together do not take each other's records.
    FleetLab lab;
    std::vector<devsim::SimulatedDevice> fleet;
    for (int i = 0; i < 12; ++i) {
        // 18 bytes hold the 17 characters of "xx:xx:xx:xx:xx:xx" plus the terminator; %02X gives
        // 00 to 0B for i from 0 to 11.
        char mac[18];
        std::snprintf(mac, sizeof mac, "00:11:22:33:45:%02X", i);
        auto d = wifiDevice("198.51.100." + std::to_string(20 + i), Generation::VersionAndFramed,
                            "KT_WIFI_PRINTER", mac, "1.4.0");
        d.protocolVersion = static_cast<std::uint8_t>(20 + i);
        fleet.push_back(d);
    }
    lab.addSubnet("h0", "198.51.100.1/24", fleet);
    const HostAddressTable hosts = lab.hostTable();
    for (Deliverable who : {Deliverable::KT41WMgr, Deliverable::mgr}) {
        TestWorkerContext tc;
        auto out = runSearch(who, hosts, tc);
        // ASSERT stops the test before the version loop below reads rows that may not exist.
        ASSERT_EQ(out.table.rowCount(), 12) << deliverableName(who);
        // mgr keeps one protocol version for the whole program (a framed record
        // that arrives on its own inherits the last one seen), so only
        // KT41WMgr's rows must carry each module's own.
        if (who != Deliverable::KT41WMgr) continue;
        for (int r = 0; r < 12; ++r) {
            const std::string ip = out.table.cell(r, out.table.columnOf(ColumnField::IPAddress));
            EXPECT_EQ(out.table.protocolVersion(r), std::stoi(ip.substr(ip.rfind('.') + 1))) << ip;
        }
    }
}

// Four misbehaving devices sit beside one good device on a single subnet, and the good one must
// still be listed.
TEST(Search, BadAndDuplicateAnswersDoNotHideGoodDevices) {
    FleetLab lab;
    auto dup = wifiDevice("198.51.100.20", Generation::FramedOnly, "KT_WIFI_PRINTER",
                          "00:11:22:33:44:01", "1.4.0", true);
    // The duplicate case: this device's answer arrives more than once.
    dup.faults.copies = 3;
    auto cut =
        wifiDevice("198.51.100.21", Generation::FramedOnly, "KT_WIFI_PRINTER", "00:11:22:33:44:02");
    // Answers are cut to seven bytes, far short of a whole record.
    cut.faults.truncateTo = 7;
    auto noise =
        wifiDevice("198.51.100.22", Generation::BareOld, "KT_WIFI_PRINTER", "00:11:22:33:44:03");
    noise.faults.garbage = true;
    auto late =
        wifiDevice("198.51.100.23", Generation::FramedOnly, "KT_WIFI_PRINTER", "00:11:22:33:44:04");
    late.faults.delay = std::chrono::milliseconds(1500);  // after the last wait of the search
    auto good = wifiDevice("198.51.100.24", Generation::BareOld, "QX_WIFI_IFBOARD",
                           "00:11:22:33:44:05", "");
    lab.addSubnet("h0", "198.51.100.1/24", {dup, cut, noise, late, good});
    TestWorkerContext tc;
    auto out = runSearch(Deliverable::mgr, lab.hostTable(), tc);
    EXPECT_EQ(out.result, SearchResult::Ok);
    // The truncated and the random answers are dropped without harm.
    std::set<std::string> listed = macs(out.table);
    EXPECT_TRUE(listed.count("00:11:22:33:44:01"));
    EXPECT_TRUE(listed.count("00:11:22:33:44:05"));
    // The late device answers only after the search has stopped waiting, so it is absent from the
    // table.
    EXPECT_FALSE(listed.count("00:11:22:33:44:04"));
    EXPECT_EQ(std::count_if(listed.begin(), listed.end(),
                            [](const std::string& m) { return m == "00:11:22:33:44:01"; }),
              1);
}

// A search for one IP stops at the first device that answers and leaves the second interface
// untouched.
TEST(Search, SearchByIpEndsWithItsFirstDevice) {
    FleetLab lab;
    auto& s = lab.addSubnet("h0", "198.51.100.1/24",
                            {wifiDevice("198.51.100.20", Generation::VersionAndFramed,
                                        "KT_WIFI_PRINTER", "00:11:22:33:44:01", "1.4.0", true),
                             wifiDevice("198.51.100.21", Generation::BareOld, "QX_WIFI_IFBOARD",
                                        "00:11:22:33:44:02", "")});
    auto& other = lab.addSubnet("h1", "203.0.113.1/24", {});
    TestWorkerContext tc;
    // A non-empty target makes runSearch do a directed search instead of a broadcast.
    auto out = runSearch(Deliverable::mgr, lab.hostTable(), tc, "198.51.100.20");
    EXPECT_EQ(out.result, SearchResult::Ok);
    EXPECT_EQ(macs(out.table), std::set<std::string>{"00:11:22:33:44:01"});
    // One probe and its read command; the old request and the second interface
    // were never needed.
    EXPECT_EQ(requestsOf(s, Request::NewProbe), 1);
    EXPECT_EQ(requestsOf(s, Request::ReadCommand), 1);
    EXPECT_EQ(requestsOf(s, Request::OldRequest), 0);
    // Every request went to the target address itself.
    for (const auto& x : s.received()) EXPECT_EQ(x.to, devsim::parseAddress("198.51.100.20"));
    EXPECT_TRUE(other.received().empty());
}

// A silent module: the directed search probes four times, then ends Ok with an empty table.
TEST(Search, NothingAnsweringMeansFourAttemptsAndNoRow) {
    FleetLab lab;
    auto mute = wifiDevice("198.51.100.20", Generation::VersionAndFramed, "KT_WIFI_PRINTER",
                           "00:11:22:33:44:01");
    mute.faults.silent = true;
    auto& s = lab.addSubnet("h0", "198.51.100.1/24", {mute});
    TestWorkerContext tc;
    auto out = runSearch(Deliverable::KT41WMgr, lab.hostTable(), tc, "198.51.100.20");
    EXPECT_EQ(out.result, SearchResult::Ok);
    EXPECT_EQ(out.table.rowCount(), 0);
    EXPECT_EQ(requestsOf(s, Request::NewProbe), 4);
    // For KT41WMgr the first interface's port is 16384, the same port that QXLanMgr's bind test
    // below occupies.
    for (const auto& x : s.received()) EXPECT_EQ(x.fromPort, 16384);
}

TEST(Search, CancelDuringTheFirstWaitTriesNoInterface) {
    FleetLab lab;
    auto& s = lab.addSubnet("h0", "198.51.100.1/24",
                            {wifiDevice("198.51.100.20", Generation::FramedOnly, "KT_WIFI_PRINTER",
                                        "00:11:22:33:44:01")});
    const HostAddressTable hosts = lab.hostTable();
    TestWorkerContext tc;
    DeviceTable table(Deliverable::mgr);
    ReplyClassifier replies(Deliverable::mgr);
    // The real one-second pause, cancelled well inside it.
    BroadcastSearch worker(Deliverable::mgr, true, "", hosts, replies, table, false,
                           DiscoveryTiming{});
    // The jthread joins when it goes out of scope, so the canceller has finished before the test's
    // locals are destroyed.
    std::jthread canceller([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        tc.stop.request_stop();
    });
    const auto started = std::chrono::steady_clock::now();
    EXPECT_EQ(worker.run(tc.ctx), SearchResult::Cancelled);
    // 900 ms is below the real one-second pause, so the stop really did cut the wait short.
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::milliseconds(900));
    // A cancelled search beeps exactly once.
    EXPECT_EQ(tc.beeps, 1);
    EXPECT_TRUE(s.received().empty());
    EXPECT_EQ(table.rowCount(), 0);
}

// 120 LAN devices meet a limit of 100 rows; the size of the MAC set shows that the 100 rows are
// distinct devices.
TEST(Search, TableStopsAtOneHundredRows) {
    FleetLab lab;
    std::vector<devsim::SimulatedDevice> fleet;
    // The second argument to lanDevice differs for each device, which gives each one its own MAC.
    for (int i = 0; i < 120; ++i)
        fleet.push_back(lanDevice("198.51.100." + std::to_string(10 + i), i));
    lab.addSubnet("h0", "198.51.100.1/24", std::move(fleet));
    TestWorkerContext tc;
    auto out = runSearch(Deliverable::QXLanMgr, lab.hostTable(), tc);
    EXPECT_EQ(out.result, SearchResult::Ok);
    EXPECT_EQ(out.table.rowCount(), 100);
    EXPECT_EQ(macs(out.table).size(), 100u);
}

// A socket bound first to port 16384 on the first interface makes the search fail there.
TEST(Search, BindFailureEndsTheSearchBeforeTheNextInterface) {
    FleetLab lab;
    lab.addSubnet("h0", "198.51.100.1/24", {});
    auto& second = lab.addSubnet("h1", "203.0.113.1/24", {});
    const HostAddressTable hosts = lab.hostTable();
    // Someone else holds the first interface's port.
    UniqueFd squatter(::socket(AF_INET, SOCK_DGRAM, 0));
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(16384);
    // Assigned as it is, so the table's address must already be in network byte order for this
    // bind to reach the interface.
    a.sin_addr.s_addr = hosts.addresses[0];
    ASSERT_EQ(::bind(squatter.get(), reinterpret_cast<sockaddr*>(&a), sizeof a), 0);

    TestWorkerContext tc;
    auto out = runSearch(Deliverable::QXLanMgr, hosts, tc);
    EXPECT_EQ(out.result, SearchResult::Failed);
    ASSERT_EQ(tc.boxes.boxes().size(), 1u);
    EXPECT_EQ(tc.boxes.boxes()[0].caption, "Error");
    // The box text ends with the numeric errno, which is EADDRINUSE because the port is held.
    EXPECT_EQ(tc.boxes.boxes()[0].text, "bind failed: " + std::to_string(EADDRINUSE));
    // The failure ends the whole search, so the second interface never hears a request.
    EXPECT_TRUE(second.received().empty());
}

}  // namespace
