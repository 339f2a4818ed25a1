#pragma once
// A fleet description: which simulated devices to serve, in which network
// namespace, at which address. Read from a small JSON file:
//
// { "devices": [
//   { "netns": "fleet", "address": "198.51.100.20", "kind": "wifi",
//     "generation": "version+framed",          // or "framed", "old"
//     "alsoOldRequest": true, "protocolVersion": 7, "layout": "new",
//     "record": { "ModelName": "KT_WIFI_PRINTER", "DeviceName": "Front desk", ... },
//     "faults": { "silent": false, "delayMs": 0, "copies": 1, "truncateTo": -1, "garbage": false } },
//   { "netns": "fleet", "address": "198.51.100.40", "kind": "lan",
//     "mac": "00:90:E8:00:00:01", "name": "Kitchen", "password": true,
//     "modelCode": "0A42", "normalMode": true }
// ] }
//
// "netns" is a name under /run/netns or a path to a namespace file; without it
// the device is served in devsim's own namespace. "recordHex" (512 hex digits)
// gives the record bytes directly instead of "layout" and "record".

#include <map>
#include <string>
#include <vector>

#include "devsim/simulated_device.h"

namespace devsim {

struct FleetGroup {
    std::string netns;  // empty: the current namespace
    std::vector<SimulatedDevice> devices;
};

// Groups the devices by namespace, in the order namespaces first appear.
// Throws std::runtime_error with the offending entry on a bad description.
std::vector<FleetGroup> parseFleet(const std::string& jsonText);
std::vector<FleetGroup> loadFleet(const std::string& path);

std::string netnsPath(const std::string& netns);

}  // namespace devsim
