#pragma once
// mgrctl's commands. Each returns the process exit code: 0 on success,
// otherwise the program's message has been printed on stderr.

#include <string>
#include <vector>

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
    bool verify = false;  // write: search the module again until it shows the settings
    bool force = false;   // export: overwrite an existing file
    std::string file;     // export: the configuration file
    double timeScale = 1.0;
};
int runWifiWrite(const WifiOptions& o);
int runWifiExport(const WifiOptions& o);

struct UsbOptions {
    std::string model;            // the selected model; empty: any supported model
    std::string profile = "mgr";  // whose read to follow
    bool json = false;
    double timeScale = 1.0;
};
int runUsbRead(const UsbOptions& o);
int runUsbLink(const UsbOptions& o);
