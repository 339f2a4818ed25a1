#pragma once
// Serial device nodes: what a port name means and which ports the system has.
//
// A port is named either by its device node (/dev/ttyUSB0, or ttyUSB0 under
// the device root) or by its old COM name: COMn is the n-th on-board port,
// /dev/ttyS(n-1). The device root can be moved with PRINTERMGR_DEV so tests
// and the demo use a tree whose nodes are ptys.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// PRINTERMGR_DEV where set, else /dev.
std::filesystem::path serialDevRoot();

// The device node of `portName`; nothing for a name that names no port
// ("", "COM0", "COMx").
std::optional<std::filesystem::path> serialDevicePath(std::string_view portName,
                                                      const std::filesystem::path& devRoot);

struct SerialDevice {
    std::filesystem::path path;    // what to open
    std::filesystem::path target;  // the node a by-id link leads to; empty for a node
    std::string label;             // the text a port list shows
};

// The serial devices under devRoot: on-board ports (ttyS*), USB adapters
// (ttyUSB*), modem-class devices (ttyACM*), each kind in number order, then
// the stable /dev/serial/by-id links, shown with the node they lead to
// ("<link> -> <node>"). Links that lead nowhere are left out.
std::vector<SerialDevice> listSerialDevices(const std::filesystem::path& devRoot);
