#pragma once
// A printer on a subnet of its own: h0 leads to an empty namespace, h1 to the
// printer, which answers the broadcast only (old firmware: its record at
// once, so no follow-up to its own address is needed) and is reached for a
// save through a host route and an ARP entry on h1.

#include <memory>
#include <string>
#include <thread>

#include "devsim/discovery_server.h"
#include "devsim/printer_port.h"
#include "tests/netlab/netlab.h"

struct FarPrinterLab {
    static constexpr const char* kFar = "203.0.113.50";
    static constexpr const char* kFarMac = "02:00:00:00:00:50";
    NetLab lab;
    NetLab::Ns& empty = lab.addDevice("empty");
    NetLab::Ns& far = lab.addDevice("far");
    std::unique_ptr<devsim::DiscoveryServer> server;
    std::unique_ptr<devsim::PrinterPortServer> printerPort;
    std::jthread serverThread, portThread;

    // `listens`: whether the printer port takes connections.
    explicit FarPrinterLab(bool listens);
    // What a save left in the host's route and neighbour tables.
    std::string leftovers();
};
