/*
 * Runs a simulated LAN module inside a lab network for tests, next to a host interface on the same
 * subnet. The constructor builds that topology and calls startModule. startModule creates a server
 * inside a namespace and runs it on a stoppable thread. The fixture keeps ownership of both the
 * server and its thread.
 */
#include "tests/lan/lan_lab_fixture.h"

#include "devsim/simulated_device.h"

// The module's record is built from the same IP and MAC that the constructor gives the device
// interface, with the name "Kitchen".
devsim::LanStore LanLab::defaultStore() {
    return devsim::defaultLanStore(devsim::parseAddress(kModuleIp), kModuleMac, "Kitchen");
}

LanLab::LanLab(devsim::LanStore store, std::string password, devsim::LanFaults faults) {
    // The MAC is set before the address is added. Host and module addresses share the /24, so the
    // host reaches the module directly.
    moduleNs = &lab.addDevice("module");
    lab.link(lab.host(), "h0", *moduleNs, "d0");
    lab.addAddress(lab.host(), "h0", "198.51.100.1/24");
    lab.setMac(*moduleNs, "d0", kModuleMac);
    lab.addAddress(*moduleNs, "d0", std::string(kModuleIp) + "/24");
    module = &startModule(*moduleNs, kModuleIp, std::move(store), std::move(password),
                          std::move(faults));
}

devsim::LanModuleServer& LanLab::startModule(NetLab::Ns& ns, const std::string& address,
                                             devsim::LanStore store, std::string password,
                                             devsim::LanFaults faults) {
    std::unique_ptr<devsim::LanModuleServer> server;
    // The server is built inside runIn, so whatever its constructor sets up happens in that
    // namespace rather than the host's.
    lab.runIn(ns, [&] {
        server = std::make_unique<devsim::LanModuleServer>(devsim::parseAddress(address),
                                                           std::move(store), std::move(password),
                                                           kTestKey, std::move(faults));
    });
    auto* s = server.get();
    servers_.push_back(std::move(server));
    // The thread captures a raw pointer that servers_ owns. threads_ is declared after servers_,
    // so it is destroyed first, and each jthread is stopped and joined before its server goes
    // away.
    threads_.push_back(lab.spawn(ns, [s](std::stop_token st) { s->run(st); }));
    return *s;
}

HostAddressTable LanLab::hostTable() {
    return labHostAddresses();
}
