#pragma once
// A PC and its simulated modules: every subnet is one host interface linked to
// a device namespace that serves discovery for the devices placed in it.

#include <memory>
#include <string>
#include <vector>

#include "devsim/discovery_server.h"
#include "net/host_ip.h"
#include "tests/netlab/netlab.h"

class FleetLab {
  public:
    struct Subnet {
        NetLab::Ns* ns = nullptr;
        std::unique_ptr<devsim::DiscoveryServer> server;
        std::jthread thread;
    };

    // Host interface `hostIf` with `hostCidr`, and a device namespace whose
    // interface carries every device's address with `prefix`.
    devsim::DiscoveryServer& addSubnet(const std::string& hostIf, const std::string& hostCidr,
                                       std::vector<devsim::SimulatedDevice> devices,
                                       int prefix = 24);

    HostAddressTable hostTable();

    NetLab lab;
    std::vector<std::unique_ptr<Subnet>> subnets;
};

devsim::SimulatedDevice wifiDevice(const std::string& address, devsim::Generation g,
                                   const std::string& model, const std::string& mac,
                                   const std::string& version = "1.4.0",
                                   bool alsoOldRequest = false);
devsim::SimulatedDevice lanDevice(const std::string& address, int n);
