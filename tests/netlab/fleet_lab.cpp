/*
 * Builds subnets on demand. Each addSubnet call creates a device namespace, links it to a new host
 * interface, puts every simulated device's address on the device side and starts a discovery
 * server thread there. The Subnet kept in subnets owns that server and its thread. The two free
 * functions build simulated devices with fixed record fields for the tests.
 */
#include "tests/netlab/fleet_lab.h"
#include "net/ipv4_text.h"

#include <mutex>

using devsim::Generation;

devsim::DiscoveryServer& FleetLab::addSubnet(const std::string& hostIf, const std::string& hostCidr,
                                             std::vector<devsim::SimulatedDevice> devices,
                                             int prefix) {
    // The server is reached through a raw pointer by its thread and through the returned
    // reference. Holding the Subnet by unique_ptr keeps the server where it is while subnets
    // grows.
    auto subnet = std::make_unique<Subnet>();
    NetLab::Ns& dev = lab.addDevice("dev-" + hostIf);
    subnet->ns = &dev;
    lab.link(lab.host(), hostIf, dev, "d0");
    lab.addAddress(lab.host(), hostIf, hostCidr);
    for (const auto& d : devices)
        lab.addAddress(dev, "d0", ipv4TextNet(d.address) + "/" + std::to_string(prefix));
    // Modules placed outside the host's subnet still answer it over the link.
    const std::string hostNet = hostCidr.substr(0, hostCidr.rfind('.')) + ".0/24";
    lab.run(dev, {"ip", "route", "add", hostNet, "dev", "d0"});
    lab.runIn(dev, [&] {
        subnet->server = std::make_unique<devsim::DiscoveryServer>(std::move(devices));
    });
    auto* server = subnet->server.get();
    // The thread captures the raw pointer rather than subnet, because subnet is moved into the
    // vector on the next line.
    subnet->thread = lab.spawn(dev, [server](std::stop_token st) { server->run(st); });
    subnets.push_back(std::move(subnet));
    return *server;
}

HostAddressTable FleetLab::hostTable() {
    return labHostAddresses();
}

devsim::SimulatedDevice wifiDevice(const std::string& address, Generation g,
                                   const std::string& model, const std::string& mac,
                                   const std::string& version, bool alsoOldRequest) {
    // Only BareOld gets the old record layout; every other generation gets the new one.
    const LayoutKind layout = g == Generation::BareOld ? LayoutKind::Old : LayoutKind::New;
    const auto record = devsim::buildRecord(layout, {{"ModelName", model},
                                                     {"DeviceName", "dev " + address},
                                                     {"MacAddress", mac},
                                                     {"IPAddress", address},
                                                     {"TcpPort", "9100"},
                                                     {"UdpPort", "5000"},
                                                     {"IPMode", "STATIC"},
                                                     {"WifiMode", "Infra"},
                                                     {"AuthMode", "WPA2PSK"},
                                                     {"EncryType", "AES"},
                                                     {"SSID", "shopnet"},
                                                     {"WPAPSK", "secret-psk"},
                                                     {"SubnetMask", "255.255.255.0"},
                                                     {"Gateway", "198.51.100.254"},
                                                     {"ModuleVersion", version}});
    return devsim::makeWifi(devsim::parseAddress(address), g, record, alsoOldRequest);
}

devsim::SimulatedDevice lanDevice(const std::string& address, int n) {
    devsim::LanIdentity id;
    // The last two MAC bytes carry n; for example, n = 300 (0x12C) gives 01 and 2C.
    id.mac = {0x00,
              0x90,
              0xE8,
              0x00,
              static_cast<std::uint8_t>(n >> 8),
              static_cast<std::uint8_t>(n & 0xFF)};
    id.name = "LAN-" + std::to_string(n);
    // Odd n marks the password as set and even n as unset, so consecutive numbers alternate.
    id.passwordSet = n % 2 == 1;
    id.modelCode = 0x0A42;
    return devsim::makeLan(devsim::parseAddress(address), id);
}
