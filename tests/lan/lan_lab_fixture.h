#pragma once
// A LAN module in the lab: the PC's interface h0 (198.51.100.1/24) linked to a
// device namespace where a simulated module answers on 198.51.100.40:5001.
// Waits are scaled down; the module's log holds every command it received.

#include <memory>
#include <mutex>
#include <string>

#include "devsim/lan_module_server.h"
#include "lan/command_channel.h"
#include "net/host_ip.h"
#include "net/net_routes.h"
#include "tests/lab_module.h"
#include "tests/netlab/netlab.h"

inline constexpr double kLanFast = 0.05;

class LanLab {
  public:
    explicit LanLab(devsim::LanStore store = defaultStore(), std::string password = "",
                    devsim::LanFaults faults = {});

    static devsim::LanStore defaultStore();
    // Runs a module at `address` in a namespace behind the given host interface.
    devsim::LanModuleServer& startModule(NetLab::Ns& ns, const std::string& address,
                                         devsim::LanStore store, std::string password,
                                         devsim::LanFaults faults);

    DeviceJob job(const std::string& password = "") const {
        return {"", kModuleIp, kModuleMac, password, ""};
    }
    HostAddressTable hostTable();

    NetLab lab;
    NetLab::Ns* moduleNs = nullptr;
    devsim::LanModuleServer* module = nullptr;
    NetRoutes routes{{false, {}, {}}};
    LanTiming timing = LanTiming{}.scaled(kLanFast);

  private:
    std::vector<std::unique_ptr<devsim::LanModuleServer>> servers_;
    std::vector<std::jthread> threads_;
};
