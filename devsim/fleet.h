#pragma once
// A fleet description: which simulated devices to serve, in which network
// namespace, at which address. Read from a small JSON file:
//
// { "devices": [
//   { "netns": "fleet", "address": "198.51.100.20", "kind": "wifi",
//     "generation": "version+framed",          // or "framed", "old"
//     "alsoOldRequest": true, "protocolVersion": 7, "layout": "new",
//     "record": { "ModelName": "KT_WIFI_PRINTER", "DeviceName": "Front desk", ... },
//     "faults": { "silent": false, "delayMs": 0, "copies": 1, "truncateTo": -1, "garbage": false },
//     "writeFaults": { "status": "0xFE", "reply": "status", "delayMs": 0 }
//     },
//   { "netns": "fleet", "address": "198.51.100.40", "kind": "lan",
//     "mac": "00:90:E8:00:00:01", "name": "Kitchen", "password": "till1",
//     "modelCode": "0A42", "normalMode": true,
//     "settings": { "LW": "2", "OP": "1101000000TC" },
//     "missing": [ "CE", "CS", "CN" ],
//     "commandFaults": { "refuseLogin": false, "closeAfterLogin": false, "closeAtCommand": 0,
//                        "replies": { "GBN": { "kind": "delay", "delayMs": 2500, "times": 1 },
//                                     "GLW": { "kind": "wrongCode", "code": "GXX" } } } }
// ] }
//
// Every device also answers port 9100 on its address with a printer of its
// own; "printer", "printerFaults" and "printerPort" describe it
// (printer_config.h).
//
// "netns" is a name under /run/netns or a path to a namespace file; without it
// the device is served in devsim's own namespace. "recordHex" (512 hex digits)
// gives the record bytes directly instead of "layout" and "record".
//
// "writeFaults" shape a Wi-Fi module's answer to a framed settings write:
// "status" (a number or "0xFE"; default 0, accepted, which stores the record),
// "reply" ("status" the 5-byte answer, "none", "short" 4 bytes, "long" 6
// bytes) and "delayMs" (on top of "faults" "delayMs"). "faults" apply to that
// answer as to every other.
//
// A LAN module also serves its command channel (TCP 5001 on its address).
// "password" is its login password; discovery then reports that it has one.
// A bare true only sets that flag in discovery: such a module has no password
// to check and takes any login. "settings" go over the default store (whose
// BN, LI and LM follow "name", "address" and "mac"), "missing" removes codes
// the module does not know. Reply fault kinds: "delay", "silent", "noPercent",
// "noCrLf", "wrongCode", "late", "close".
//
// A LAN module may also have its serial side, where "$SYCS" starts its loader
// (module_serial_loader.h): a pty at ROOT/dev/ttySn for the firmware upgrade.
//
//   "serialLoader": { "root": "/tmp/sim", "node": "ttyS", "index": 0,
//                     "menuDelayMs": 200, "startIntervalMs": 1000, "blockTimeoutMs": 10000 },
//   "loaderFaults": { "nakEveryBlock": false, "startWithC": false, "noMenu": false,
//                     "menuWithoutUpdate": false, "dropAckOfBlock": 0, "answerDelayMs": 0 }
//
// A web-capable LAN module (BI "WE", the default) also takes a web image
// over TFTP on UDP port 69 of its address after "$SYCN" (web_image_receiver.h):
//
//   "webImage": { "idleTimeoutMs": 10000 },
//   "webFaults": { "optionAck": false, "ackPreviousAtBlock": 0, "dropAckOfBlock": 0,
//                  "silent": false }
//
// "webImage": false leaves port 69 closed.
//
// "serialLoader": true (or "loaderFaults" alone) takes every default setting.
// Without "root" the loader goes under the root devsim is given
// (--serial-root), which also gives every LAN module without
// "serialLoader": false a loader of its own.

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "devsim/lan_module_server.h"
#include "devsim/module_serial_loader.h"
#include "devsim/printer_port.h"
#include "devsim/simulated_device.h"
#include "devsim/web_image_receiver.h"

namespace devsim {

// The command channel side of one LAN module.
struct LanModuleSetup {
    in_addr_t address = 0;  // network byte order
    LanStore store;
    std::string password;
    LanFaults faults;
    // The serial side: set when the entry asks for one; `noSerialLoader` when
    // it refuses one even under a default root.
    std::optional<SerialLoaderSetup> serialLoader;
    std::filesystem::path serialLoaderRoot;  // empty: the server's default root
    bool noSerialLoader = false;
    // The TFTP side that takes a web image after "$SYCN"; nullopt: none.
    std::optional<WebImageSetup> webImage;
};

struct FleetGroup {
    std::string netns;  // empty: the current namespace
    std::vector<SimulatedDevice> devices;
    std::vector<LanModuleSetup> lanModules;  // one for each "lan" device, in order
    std::vector<PrinterPortSetup> printers;  // one for each device, in order
};

// Groups the devices by namespace, in the order namespaces first appear.
// Throws std::runtime_error with the offending entry on a bad description.
std::vector<FleetGroup> parseFleet(const std::string& jsonText);
std::vector<FleetGroup> loadFleet(const std::string& path);
// The whole text of a fleet file; throws when it cannot be read.
std::string readFleetFile(const std::string& path);
// Hex digits, blanks between them allowed; throws on anything else or an odd count.
std::vector<std::uint8_t> bytesFromHex(const std::string& text);
// A fleet file's "layout" value; throws on an unknown name.
LayoutKind layoutFromName(const std::string& name);

std::string netnsPath(const std::string& netns);

}  // namespace devsim
