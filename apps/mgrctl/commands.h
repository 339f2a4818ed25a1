#pragma once
// mgrctl's commands. Each returns the process exit code: 0 on success,
// otherwise the program's message has been printed on stderr.

#include <string>
#include <vector>

#include "usb/usb_printer_channel.h"

inline constexpr int kExitFailed = 1;
inline constexpr int kExitUsage = 2;
inline constexpr int kExitCancelled = 130;

struct HostipOptions {
    bool json = false;
};
int runHostip(const HostipOptions& o);

struct DiscoverOptions {
    std::string profile = "mgr";
    std::string ip;  // search by IP when ipGiven, else broadcast
    bool ipGiven = false;
    bool json = false;
    double timeScale = 1.0;  // stretches every wait (tests run the protocol faster)
};
int runDiscover(const DiscoverOptions& o);

struct LanOptions {
    std::string ip;
    std::string mac;
    std::string loginKey;  // 32 hex digits; empty: the configured key
    bool passwordStdin = false;
    bool noLa = false;  // the -o switch: no LA (ping) setting
    bool json = false;
    double timeScale = 1.0;
};
int runLanRead(const LanOptions& o);
int runLanWrite(const LanOptions& o, const std::vector<std::string>& sets);
int runLanReboot(const LanOptions& o);

struct WifiOptions {
    std::string ip;
    std::string profile = "KT41WMgr";  // whose search, window and write to follow
    std::vector<std::string> sets;     // FIELD=VALUE, field names as in discover --json
    // Key or WPAPSK: its value is read from stdin (a terminal is asked without
    // echo). Keys are never taken on the command line.
    std::string keyStdin;
    bool json = false;
    bool verify = false;       // write: search the module again until it shows the settings
    bool crossSubnet = false;  // mgr's write to a printer on another subnet
    bool force = false;        // export: overwrite an existing file
    std::string file;          // export: the configuration file
    double timeScale = 1.0;
};
int runWifiWrite(const WifiOptions& o);
// `wifi write --profile mgr`: mgr's settings window's network save.
int runMgrNetworkWrite(const WifiOptions& o);
int runWifiExport(const WifiOptions& o);

struct UsbOptions {
    std::string model;              // the selected model; empty: any supported model
    std::string profile = "mgr";    // whose read to follow
    std::vector<std::string> sets;  // write: FIELD=VALUE, field names as in discover --json
    std::string keyStdin;           // write: Key, WPAPSK or WPA2ENP's password from stdin
    bool json = false;
    double timeScale = 1.0;
};
int runUsbRead(const UsbOptions& o);
int runUsbLink(const UsbOptions& o);
int runUsbWrite(const UsbOptions& o);
// The channel of `who` as the options and the site settings say.
UsbChannelOptions usbCommandChannel(const UsbOptions& o, Deliverable who);
// The open failure says which node and why (nothing for a missing printer,
// whose message is the program's own).
void reportUsbOpenFailure(const UsbPrinterChannel& channel, UsbOpenResult r);
