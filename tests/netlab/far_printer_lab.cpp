/*
 * Wires up the lab the header describes: veth links from the host's h0 to the empty namespace and
 * from h1 to the far one. It then starts the printer's discovery server and, when listens is set,
 * its port server, each on a thread inside the far namespace.
 */
#include "tests/netlab/far_printer_lab.h"

#include <vector>

#include "tests/netlab/fleet_lab.h"

FarPrinterLab::FarPrinterLab(bool listens) {
    lab.link(lab.host(), "h0", empty, "d0");
    lab.link(lab.host(), "h1", far, "d0");
    lab.addAddress(lab.host(), "h0", "198.51.100.1/24");
    lab.addAddress(lab.host(), "h1", "192.0.2.1/24");
    lab.setMac(far, "d0", kFarMac);
    lab.addAddress(far, "d0", std::string(kFar) + "/24");
    lab.addRoute(far, {"192.0.2.0/24", "dev", "d0"});
    lab.runIn(far, [&] {
        server = std::make_unique<devsim::DiscoveryServer>(std::vector{wifiDevice(
            kFar, devsim::Generation::BareOld, "QX_WIFI_IFBOARD", "02-00-00-00-00-50", "")});
        if (listens) printerPort = std::make_unique<devsim::PrinterPortServer>();
    });
    serverThread = lab.spawn(far, [this](std::stop_token st) { server->run(st); });
    if (listens) portThread = lab.spawn(far, [this](std::stop_token st) { printerPort->run(st); });
}

std::string FarPrinterLab::leftovers() {
    return lab.check(lab.host(), {"ip", "route", "show", kFar}) +
           lab.check(lab.host(), {"ip", "neigh", "show", kFar, "nud", "permanent"}) +
           lab.check(lab.host(), {"ip", "neigh", "show", kFar, "nud", "reachable"});
}
