// The connection walk over the host interfaces, with the temporary ARP entry
// and host route that reach a module outside every subnet of the PC.
#include <gtest/gtest.h>

#include <future>
#include <mutex>

#include "devsim/simulated_device.h"
#include "lan/lan_rebooter.h"
#include "lan/lan_settings_reader.h"
#include "tests/lan/lan_lab_fixture.h"
#include "tests/test_worker_context.h"

namespace {

constexpr const char* kFarIp = "203.0.113.50";
constexpr const char* kFarMac = "02:00:00:00:00:50";

// h0 leads to an empty namespace; h1 to the module, which sits on a subnet of
// its own.
struct FarModule {
    NetLab lab;
    NetLab::Ns& empty = lab.addDevice("empty");
    NetLab::Ns& far = lab.addDevice("far");
    std::unique_ptr<devsim::LanModuleServer> module;
    std::jthread thread;

    explicit FarModule(devsim::LanFaults faults = {}) {
        lab.link(lab.host(), "h0", empty, "d0");
        lab.link(lab.host(), "h1", far, "d0");
        lab.addAddress(lab.host(), "h0", "198.51.100.1/24");
        lab.addAddress(lab.host(), "h1", "192.0.2.1/24");
        lab.setMac(far, "d0", kFarMac);
        lab.addAddress(far, "d0", std::string(kFarIp) + "/24");
        lab.addRoute(far, {"192.0.2.0/24", "dev", "d0"});
        lab.runIn(far, [&] {
            module = std::make_unique<devsim::LanModuleServer>(
                devsim::parseAddress(kFarIp),
                devsim::defaultLanStore(devsim::parseAddress(kFarIp), kFarMac, "Far"), "", kTestKey,
                std::move(faults));
        });
        thread = lab.spawn(far, [m = module.get()](std::stop_token st) { m->run(st); });
    }

    HostAddressTable hosts() { return labHostAddresses(); }
    std::string routes() { return lab.check(lab.host(), {"ip", "route", "show", kFarIp}); }
    std::string neighbours() { return lab.check(lab.host(), {"ip", "neigh", "show", kFarIp}); }
    DeviceJob job() const { return {"", kFarIp, kFarMac, "", ""}; }
};

TEST(ConnectionWalk, ReachesAModuleOffEverySubnetThroughTheSecondInterface) {
    devsim::LanFaults slow;
    // Time to look at the entries while the session is open.
    slow.byCode["GBN"] = {devsim::ReplyFault::Kind::Delay, std::chrono::milliseconds(60), "", 1};
    FarModule f(slow);
    const HostAddressTable hosts = f.hosts();
    ASSERT_EQ(hosts.total, 2);
    NetRoutes routes({false, {}, {}});
    TestWorkerContext tc;
    LanReading reading;
    const LanTiming timing = LanTiming{}.scaled(0.05);

    auto result = std::async(std::launch::async, [&] {
        return LanSettingsReader(hosts, routes, f.job(), reading, kTestKey, timing).run(tc.ctx);
    });
    ASSERT_TRUE(f.module->waitForLog(2, std::chrono::seconds(5)));
    // Mid-session: only the second interface's entries are there.
    const std::string during = f.routes();
    EXPECT_NE(during.find("dev h1"), std::string::npos) << during;
    EXPECT_EQ(during.find("dev h0"), std::string::npos) << during;
    const std::string neigh = f.neighbours();
    EXPECT_NE(neigh.find("dev h1 lladdr 02:00:00:00:00:50"), std::string::npos) << neigh;
    EXPECT_EQ(neigh.find("dev h0"), std::string::npos) << neigh;

    EXPECT_EQ(result.get(), LanReadResult::Ok);
    EXPECT_EQ(reading.settings.get(LanField::BN), "Far");
    // Both interfaces' entries are gone at the end.
    EXPECT_EQ(f.routes(), "");
    EXPECT_EQ(f.neighbours().find("lladdr"), std::string::npos) << f.neighbours();
    EXPECT_TRUE(tc.memo.empty());
}

TEST(ConnectionWalk, WithoutTheCapabilityTheModuleIsTriedDirectly) {
    // A module on the PC's own subnet needs no route: it is reached directly,
    // and the message list says why other subnets stay out of reach.
    LanLab l;
    const HostAddressTable hosts = l.hostTable();
    TestWorkerContext tc;
    LanRebootResult rc = LanRebootResult::Stopped;
    std::thread([&] {
        dropNetAdminOnThisThread();
        rc = LanRebooter(hosts, l.routes, l.job(), kTestKey, l.timing).run(tc.ctx);
    }).join();
    EXPECT_EQ(rc, LanRebootResult::Ok);
    EXPECT_EQ(l.module->controls(), std::vector<std::string>{"SYCR"});
    EXPECT_EQ(tc.memo, std::vector<std::string>{std::string(kNoRoutePrivilege)});
}

TEST(ConnectionWalk, CancelStopsBeforeTheNextInterface) {
    FarModule f;
    const HostAddressTable hosts = f.hosts();
    NetRoutes routes({false, {}, {}});
    TestWorkerContext tc;
    tc.stop.request_stop();
    EXPECT_EQ(LanRebooter(hosts, routes, f.job(), kTestKey, LanTiming{}.scaled(0.05)).run(tc.ctx),
              LanRebootResult::Stopped);
    EXPECT_TRUE(f.module->log().empty());
    EXPECT_EQ(f.routes(), "");
}

}  // namespace
