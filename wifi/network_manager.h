#pragma once
// The PC's own Wi-Fi, run by NetworkManager and reached over its D-Bus API on
// the system bus (sd-bus; DBUS_SYSTEM_BUS_ADDRESS moves it, as tests do).
// Used by the access-point scan of the configuration windows and by the
// ad-hoc connection dialog; every call blocks for a bounded time, so windows
// call them on a worker.
//
// A failure never throws: it comes back as `failure`, a short text for
// mgrctl's stderr ("NetworkManager is not running", "no Wi-Fi device", ...).

#include <chrono>
#include <cstddef>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

// ---- access-point scan -----------------------------------------------------------------

// 802.11 authentication algorithm and cipher numbers as the settings window
// takes them (1 OPEN, 2 SHARED, 3 WPA, 4 WPAPSK, 5 WPANONE, 6 WPA2ENP,
// 7 WPA2PSK; cipher 0 NONE, 1 WEP, 2 TKIP, 4 AES): wifi/nm_security.h.
struct ScannedNetwork {
    std::string ssid;  // the SSID's bytes as they came
    int quality = 0;   // signal quality in percent, 0..100
    int authAlgorithm = 1;
    int cipher = 0;
};

inline constexpr std::size_t kMaxScannedNetworks = 100;

struct WifiScanResult {
    // false (failed, or nothing found): the windows leave their lists as they are.
    bool scanned = false;
    std::vector<ScannedNetwork> networks;  // at most kMaxScannedNetworks, strongest first
    std::string failure;                   // why not, when !scanned
};

struct WifiScanTiming {
    // How long to wait for the device's LastScan to change after the request.
    std::chrono::milliseconds scanWait{8000};
};

// KT41WMgr's "WI-FI AP List" entry for a network: "%s , %d%c" with the name,
// the quality and '%' ("Office , 80%").
std::string apListEntry(std::string_view networkName, int quality);

// Requests a scan on the (last) Wi-Fi device, waits for it to complete
// (bounded, `stop` ends the wait early and the scan with "scan stopped") and
// reads every access point. Networks with a hidden (empty) SSID are left
// out; of one SSID seen on several access points only the strongest stays.
WifiScanResult scanWifiNetworks(const std::stop_token& stop, const WifiScanTiming& timing = {});

// ---- ad-hoc connection -----------------------------------------------------------------

// The Wi-Fi adapter's IPv4 setup before the PC joins a printer's ad-hoc
// network: what "Access Point" brings back.
struct WifiAdapterSettings {
    std::string interfaceName;  // e.g. "wlan0"
    bool dhcp = true;
    std::string address;  // dotted texts; "0" where absent
    std::string netmask;
    std::string gateway;
    std::string dns1;
    std::string dns2;
    // The connection active before, empty when none or when it was this
    // program's own ad-hoc connection.
    std::string activeConnectionUuid;
};

struct WifiAdapterQuery {
    std::optional<WifiAdapterSettings> settings;  // empty: no Wi-Fi device
    std::string failure;
};

// The last Wi-Fi device NetworkManager lists, with its current IPv4 setup.
WifiAdapterQuery readWifiAdapterSettings();

struct AdhocJoinRequest {
    std::string ssid;
    std::string hostAddress;            // the PC's address on the printer's network, /24
    std::optional<std::string> wepKey;  // set: WEP with this key; empty: open
};

struct NetworkChangeResult {
    bool ok = false;
    std::string failure;
};

// Adds (or updates) this program's ad-hoc connection for the SSID, IPv4
// manual with the host address /24, autoconnect on, and activates it on the
// Wi-Fi device.
NetworkChangeResult joinAdhocNetwork(const AdhocJoinRequest& request);

// Deactivates this program's ad-hoc connection and brings the adapter back:
// the connection that was active before (by its UUID) is activated again.
// NetworkManager keeps an adapter's static or DHCP setup inside that
// connection, so it comes back with it. Without one (nothing was active
// before) the adapter is left to NetworkManager's autoconnect.
NetworkChangeResult restoreAccessPoint(const WifiAdapterSettings& saved);
