#pragma once
// A whole fleet served at once: for every group of a fleet file, the discovery
// server and the LAN modules' command ports, opened inside the group's network
// namespace, and port 9100 of every device's address, each running on a thread of its own until
// the FleetServer goes, and UDP port 69 of the web-capable LAN modules. The devsim program is this
// plus its command line; tests can use it directly.

#include <cstddef>
#include <filesystem>
#include <memory>
#include <thread>
#include <utility>
#include <vector>

#include "devsim/discovery_server.h"
#include "devsim/fleet.h"
#include "devsim/lan_module_server.h"
#include "devsim/module_serial_loader.h"
#include "devsim/printer_port.h"
#include "devsim/web_image_receiver.h"
#include "lan/login_code.h"

namespace devsim {

class FleetServer {
  public:
    // Opens every socket (throws when a namespace or a socket cannot be had)
    // and starts serving. `loginKey` is the simulated firmware's login key.
    // `serialRoot`, when given, is where the LAN modules' serial loaders make
    // their nodes unless their entry names a root; every LAN module then has
    // one unless its entry refuses it.
    FleetServer(const std::vector<FleetGroup>& groups, const XteaKey& loginKey,
                const std::filesystem::path& serialRoot = {});
    // Stops and joins every server thread.
    ~FleetServer();
    FleetServer(const FleetServer&) = delete;
    FleetServer& operator=(const FleetServer&) = delete;

    std::size_t deviceCount() const { return deviceCount_; }
    std::size_t groupCount() const { return discovery_.size(); }
    // The port 9100 server that holds the printer at `address` (network byte
    // order), for reading its settings and log; nullptr when none does.
    PrinterPortServer* printerPort(in_addr_t address) const;
    // The serial loader of the LAN module at `address`; nullptr when it has none.
    ModuleSerialLoader* serialLoader(in_addr_t address) const;
    // Every serial loader with its module's address, in fleet order.
    std::vector<std::pair<in_addr_t, const ModuleSerialLoader*>> serialLoaders() const;

    // The TFTP side of the LAN module at `address`; nullptr when it has none.
    WebImageReceiver* webImage(in_addr_t address) const;
    // Every module's TFTP side, in fleet order.
    std::vector<const WebImageReceiver*> webImages() const;

  private:
    struct Loader {
        in_addr_t address;
        std::unique_ptr<ModuleSerialLoader> loader;
    };
    // Before the command ports: those hold hooks into the loaders.
    std::vector<Loader> serialLoaders_;
    std::vector<std::unique_ptr<DiscoveryServer>> discovery_;
    std::vector<std::unique_ptr<LanModuleServer>> lanModules_;
    std::vector<std::unique_ptr<PrinterPortServer>> printerPorts_;  // one per namespace
    std::vector<std::unique_ptr<WebImageReceiver>> webImages_;
    std::vector<std::jthread> threads_;
    std::size_t deviceCount_ = 0;
};

}  // namespace devsim
