/*
 * Drives NetworkManager over the system D-Bus for the Wi-Fi scan, the adapter query and the ad-hoc
 * join and restore. Each public function opens its own Bus, picks the last device whose DeviceType
 * is Wi-Fi, and issues method calls and property reads through nm::Bus. Any NmBusFailure is turned
 * into a short text by failureText and never escapes. The ad-hoc profile is found again by the
 * fixed id kAdhocConnectionId, so joining updates one profile rather than adding more. The adapter
 * query skips that profile as a previous setup, and the restore deactivates it.
 */
#include "wifi/network_manager.h"

#include <systemd/sd-id128.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <set>
#include <string_view>

#include "net/ipv4_text.h"
#include "net/stop_wait.h"
#include "wifi/nm_bus.h"
#include "wifi/nm_security.h"

namespace {

using nm::Bus;
using nm::Message;
using nm::NmBusFailure;

constexpr std::uint32_t kDeviceTypeWifi = 2;
// NetworkManager's object path for none. It is passed as the specific object to ActivateConnection
// and compared against Ip4Config and ActiveConnection when a device has no such object.
constexpr const char* kNoBusPath = "/";

// Our own connection profiles, found again by their names.
constexpr const char* kAdhocConnectionId = "printermgr-adhoc";

constexpr const char* kNoWifiDevice = "no Wi-Fi device";
constexpr const char* kNoNetworks = "no Wi-Fi networks found";
constexpr const char* kScanStopped = "scan stopped";

// LastScan moves when NetworkManager has the new results; looking ten times
// a second keeps the wait short without busying the daemon.
constexpr std::chrono::milliseconds kScanPollInterval{100};

// Maps bus error names to the fixed texts of the header. Access refusals keep the daemon's message
// after a prefix, and any other error passes on with its own message.
std::string failureText(const NmBusFailure& failure) {
    const std::string_view name = failure.errorName();
    if (name == "org.freedesktop.DBus.Error.ServiceUnknown" ||
        name == "org.freedesktop.DBus.Error.NameHasNoOwner")
        return "NetworkManager is not running";
    if (name == "org.freedesktop.DBus.Error.NoReply" ||
        name == "org.freedesktop.DBus.Error.Timeout")
        return "NetworkManager did not answer";
    if (name == "org.freedesktop.DBus.Error.AccessDenied" || name.ends_with(".PermissionDenied"))
        return std::string("not authorized by NetworkManager: ") + failure.what();
    return failure.what();
}

// Asks every device for its DeviceType and keeps overwriting `found`, so with two Wi-Fi adapters
// the one listed later wins; no Wi-Fi device gives nullopt.
std::optional<std::string> lastWifiDevice(Bus& bus) {
    Message request = bus.newCall(nm::kManagerPath, nm::kManagerIface, "GetDevices");
    Message reply = bus.call(request);
    std::optional<std::string> found;
    for (const auto& device : reply.readTexts()) {
        if (bus.number(device, nm::kDeviceIface, "DeviceType") == kDeviceTypeWifi) found = device;
    }
    return found;
}

// Returns nullopt when the device lacks the property or the property is not a 64-bit integer; the
// caller then skips the wait.
std::optional<std::int64_t> lastScan(Bus& bus, const std::string& device) {
    auto reply = bus.propertyIfPresent(device, nm::kWirelessIface, "LastScan");
    if (!reply) return std::nullopt;
    const nm::Value v = reply->readValue();
    if (const auto* n = std::get_if<std::int64_t>(&v)) return *n;
    return std::nullopt;
}

// Waits until the device reports a scan newer than `before`, for at most
// `wait`; a device that never moves LastScan just has its list read after.
void waitForScan(Bus& bus, const std::string& device, std::int64_t before,
                 std::chrono::milliseconds wait, const std::stop_token& stop) {
    const auto deadline = std::chrono::steady_clock::now() + wait;
    for (;;) {
        const auto now = std::chrono::steady_clock::now();
        if (now >= deadline || stop.stop_requested()) return;
        // Sleeps at most the time left, so the wait never runs past the deadline; with the default
        // 8000 ms that is up to 80 polls.
        stoppableWait(
            stop, std::min(kScanPollInterval,
                           std::chrono::duration_cast<std::chrono::milliseconds>(deadline - now)));
        if (stop.stop_requested()) return;
        const auto current = lastScan(bus, device);
        // A LastScan that disappears ends the wait just as one that changed does.
        if (!current || *current != before) return;
    }
}

std::vector<std::string> accessPoints(Bus& bus, const std::string& device) {
    try {
        Message request = bus.newCall(device, nm::kWirelessIface, "GetAllAccessPoints");
        return bus.call(request).readTexts();
    } catch (const NmBusFailure& failure) {
        // Older daemons (before 1.2) know only the list without hidden networks.
        if (failure.errorName() != "org.freedesktop.DBus.Error.UnknownMethod") throw;
    }
    // Reached only on UnknownMethod; any other failure was rethrown to the caller's catch.
    Message request = bus.newCall(device, nm::kWirelessIface, "GetAccessPoints");
    return bus.call(request).readTexts();
}

std::optional<ScannedNetwork> readAccessPoint(Bus& bus, const std::string& ap) {
    try {
        // An empty SSID is dropped too, since all_of over an empty range is true.
        const auto ssid = bus.property(ap, nm::kAccessPointIface, "Ssid").readBytes();
        // Hidden networks announce an empty SSID or one made of NULs.
        if (std::all_of(ssid.begin(), ssid.end(), [](std::uint8_t b) { return b == 0; }))
            return std::nullopt;
        const auto flag = [&](const char* name) {
            return static_cast<std::uint32_t>(bus.number(ap, nm::kAccessPointIface, name));
        };
        ScannedNetwork network;
        // The bytes are copied as they are, without any character conversion.
        network.ssid.assign(ssid.begin(), ssid.end());
        network.quality = qualityFromStrength(
            static_cast<unsigned>(bus.number(ap, nm::kAccessPointIface, "Strength")));
        // The three flag words are read separately and combined by dot11Security.
        const auto security = dot11Security(flag("Flags"), flag("WpaFlags"), flag("RsnFlags"));
        network.authAlgorithm = security.authAlgorithm;
        network.cipher = security.cipher;
        return network;
    } catch (const NmBusFailure& failure) {
        // An access point that went out of range while we read the list.
        if (failure.errorName() == "org.freedesktop.DBus.Error.UnknownObject" ||
            failure.errorName() == "org.freedesktop.DBus.Error.UnknownMethod")
            return std::nullopt;
        // Any other failure ends the whole scan with its text.
        throw;
    }
}

// Strongest first; of several access points of one network (a mesh, a
// repeater) only the strongest is listed, as the lists show names only.
std::vector<ScannedNetwork> strongestFirst(std::vector<ScannedNetwork> networks) {
    // stable_sort keeps the daemon's order among equal qualities, so of duplicates at the top
    // strength the first listed is kept.
    std::stable_sort(networks.begin(), networks.end(),
                     [](const auto& a, const auto& b) { return a.quality > b.quality; });
    std::vector<ScannedNetwork> out;
    std::set<std::string> seen;
    for (auto& network : networks) {
        // The cap counts listed networks after duplicates are skipped, not access points read.
        if (out.size() == kMaxScannedNetworks) break;
        if (seen.insert(network.ssid).second) out.push_back(std::move(network));
    }
    return out;
}

std::string netmaskText(std::int64_t prefix) {
    // Out-of-range prefixes are clamped, and 0 is handled apart because shifting a 32-bit value by
    // 32 is undefined. Prefix 24 gives ~0 << 8 = 0xFFFFFF00.
    const auto bits = static_cast<int>(std::clamp<std::int64_t>(prefix, 0, 32));
    const std::uint32_t mask = bits == 0 ? 0u : ~std::uint32_t{0} << (32 - bits);
    return ipv4Text(mask);
}

nm::SettingsDict connectionSettings(Bus& bus, const std::string& connection) {
    Message request = bus.newCall(connection, nm::kConnectionIface, "GetSettings");
    return bus.call(request).readSettings();
}

struct SavedConnection {
    std::string path;
    std::string uuid;
};

// Fetches the full settings of every saved connection in turn until one's connection id matches;
// the uuid is empty when the profile carries none.
std::optional<SavedConnection> connectionById(Bus& bus, const std::string& id) {
    Message request = bus.newCall(nm::kSettingsPath, nm::kSettingsIface, "ListConnections");
    for (const auto& path : bus.call(request).readTexts()) {
        const auto settings = connectionSettings(bus, path);
        const auto group = settings.find("connection");
        if (group != settings.end() && nm::textOf(group->second, "id") == id)
            return SavedConnection{path, nm::textOf(group->second, "uuid")};
    }
    return std::nullopt;
}

std::string newUuid() {
    sd_id128_t id{};
    // Reuses the bus failure type so the public functions' catch turns it into failure text.
    if (sd_id128_randomize(&id) < 0) throw NmBusFailure({}, "no random source for a UUID");
    // Holds the 36 characters of 8-4-4-4-12 hex plus the terminating NUL.
    char text[37];
    std::snprintf(text, sizeof text,
                  "%02x%02x%02x%02x-%02x%02x-%02x%02x-%02x%02x-%02x%02x%02x%02x%02x%02x",
                  id.bytes[0], id.bytes[1], id.bytes[2], id.bytes[3], id.bytes[4], id.bytes[5],
                  id.bytes[6], id.bytes[7], id.bytes[8], id.bytes[9], id.bytes[10], id.bytes[11],
                  id.bytes[12], id.bytes[13], id.bytes[14], id.bytes[15]);
    return text;
}

// Adds the connection, or replaces the settings of the one we made before.
std::string saveConnection(Bus& bus, const std::optional<SavedConnection>& existing,
                           const nm::Settings& settings) {
    // Update replaces the whole settings of the existing profile and keeps its object path, so
    // that same path is activated.
    if (existing) {
        Message request = bus.newCall(existing->path, nm::kConnectionIface, "Update");
        request.appendSettings(settings);
        bus.call(request);
        return existing->path;
    }
    Message request = bus.newCall(nm::kSettingsPath, nm::kSettingsIface, "AddConnection");
    request.appendSettings(settings);
    // AddConnection answers with the new profile's object path.
    return bus.call(request).readText();
}

void activate(Bus& bus, const std::string& connection, const std::string& device) {
    Message request = bus.newCall(nm::kManagerPath, nm::kManagerIface, "ActivateConnection");
    // Takes three object paths: the profile, the device, and "/" for no specific access point.
    request.append("ooo", connection.c_str(), device.c_str(), kNoBusPath);
    bus.call(request);
}

bool isHex(std::string_view text) {
    return std::all_of(text.begin(), text.end(),
                       [](unsigned char c) { return std::isxdigit(c) != 0; });
}

// 5 or 13 characters, or 10 or 26 hex digits, are a WEP key as such
// (NM_WEP_KEY_TYPE_KEY); anything else is a passphrase that NetworkManager
// hashes into a 104-bit key.
std::uint32_t wepKeyType(std::string_view key) {
    // For example, "abcde" (5) or "0123456789" (10 hex digits) gives 1, while "012345678g" (10,
    // not all hex) or a 6-character key gives 2.
    const bool literal = key.size() == 5 || key.size() == 13 ||
                         ((key.size() == 10 || key.size() == 26) && isHex(key));
    return literal ? 1u : 2u;
}

nm::Settings adhocSettings(const AdhocJoinRequest& request, const std::string& uuid,
                           const std::string& interfaceName) {
    nm::Settings settings;
    // interface-name binds the profile to the device found now, and the uuid stays the same across
    // updates.
    settings.push_back({"connection",
                        {{"id", std::string(kAdhocConnectionId)},
                         {"type", std::string("802-11-wireless")},
                         {"uuid", uuid},
                         {"autoconnect", true},
                         {"interface-name", interfaceName}}});
    settings.push_back(
        {"802-11-wireless",
         {{"ssid", std::vector<std::uint8_t>(request.ssid.begin(), request.ssid.end())},
          {"mode", std::string("adhoc")}}});
    // Without a key no security group is added, which leaves the network open.
    if (request.wepKey) {
        settings.push_back({"802-11-wireless-security",
                            {{"key-mgmt", std::string("none")},
                             {"wep-key0", *request.wepKey},
                             {"wep-key-type", wepKeyType(*request.wepKey)}}});
    }
    // The prefix is fixed at 24 whatever the host address, and IPv6 is switched off below.
    nm::AddressEntry address{{"address", request.hostAddress}, {"prefix", std::uint32_t{24}}};
    settings.push_back({"ipv4",
                        {{"method", std::string("manual")},
                         {"address-data", std::vector<nm::AddressEntry>{address}}}});
    settings.push_back({"ipv6", {{"method", std::string("ignore")}}});
    return settings;
}

}  // namespace

// Joins with " , " and appends a literal percent sign, with no padding.
std::string apListEntry(std::string_view networkName, int quality) {
    return std::string(networkName) + " , " + std::to_string(quality) + "%";
}

WifiScanResult scanWifiNetworks(const std::stop_token& stop, const WifiScanTiming& timing) {
    WifiScanResult result;
    try {
        Bus bus = Bus::openSystem();
        const auto device = lastWifiDevice(bus);
        if (!device) {
            result.failure = kNoWifiDevice;
            return result;
        }
        // Read before the request so that a changed value later shows the scan has finished.
        const auto before = lastScan(bus, *device);
        bool requested = true;
        try {
            Message request = bus.newCall(*device, nm::kWirelessIface, "RequestScan");
            // Sends an empty options dictionary: a plain scan that names no SSIDs.
            request.append("a{sv}", 0);
            bus.call(request);
        } catch (const NmBusFailure& failure) {
            // NetworkManager refuses a scan right after another one: its
            // list is fresh then, and is read as it is.
            if (!std::string_view(failure.errorName()).ends_with(".Device.NotAllowed")) throw;
            requested = false;
        }
        // There is no wait when the scan was refused or LastScan is unknown; the list is then read
        // at once.
        if (requested && before) waitForScan(bus, *device, *before, timing.scanWait, stop);
        // A stop reports kScanStopped with no networks, even when the wait had already ended.
        if (stop.stop_requested()) {
            result.failure = kScanStopped;
            return result;
        }
        std::vector<ScannedNetwork> networks;
        for (const auto& ap : accessPoints(bus, *device)) {
            if (auto network = readAccessPoint(bus, ap)) networks.push_back(std::move(*network));
        }
        result.networks = strongestFirst(std::move(networks));
        // An empty list counts as not scanned, so the windows keep their old lists.
        result.scanned = !result.networks.empty();
        if (!result.scanned) result.failure = kNoNetworks;
    } catch (const NmBusFailure& failure) {
        // Networks already gathered are dropped so that a failure never comes with a partial list.
        result.networks.clear();
        result.failure = failureText(failure);
    }
    return result;
}

WifiAdapterQuery readWifiAdapterSettings() {
    WifiAdapterQuery query;
    try {
        Bus bus = Bus::openSystem();
        const auto device = lastWifiDevice(bus);
        if (!device) {
            query.failure = kNoWifiDevice;
            return query;
        }
        WifiAdapterSettings s;
        s.interfaceName = bus.text(*device, nm::kDeviceIface, "Interface");
        // The window's placeholder for an absent value; each one is overwritten only when
        // NetworkManager supplies it.
        s.address = s.netmask = s.gateway = s.dns1 = s.dns2 = "0";

        auto ip4Reply = bus.propertyIfPresent(*device, nm::kDeviceIface, "Ip4Config");
        const std::string ip4 = ip4Reply ? ip4Reply->readText() : std::string();
        // An unconfigured device reports "/" or no Ip4Config at all, and then all five values stay
        // "0".
        if (!ip4.empty() && ip4 != kNoBusPath) {
            if (auto data = bus.propertyIfPresent(ip4, nm::kIp4ConfigIface, "AddressData")) {
                const auto addresses = data->readDictArray();
                if (!addresses.empty()) {
                    s.address = nm::textOf(addresses.front(), "address");
                    // Only the first address is taken, and a missing prefix gives a mask of 0.
                    s.netmask = netmaskText(nm::numberOf(addresses.front(), "prefix").value_or(0));
                }
            }
            if (auto gateway = bus.propertyIfPresent(ip4, nm::kIp4ConfigIface, "Gateway")) {
                const std::string text = gateway->readText();
                if (!text.empty()) s.gateway = text;
            }
            std::vector<std::string> dns;
            // NameserverData (address dictionaries) is preferred; older daemons only have
            // Nameservers, as numbers in network byte order, hence ipv4TextNet.
            if (auto data = bus.propertyIfPresent(ip4, nm::kIp4ConfigIface, "NameserverData")) {
                for (const auto& entry : data->readDictArray())
                    dns.push_back(nm::textOf(entry, "address"));
            } else if (auto old = bus.propertyIfPresent(ip4, nm::kIp4ConfigIface, "Nameservers")) {
                for (const std::uint32_t address : old->readNumbers())
                    dns.push_back(ipv4TextNet(address));
            }
            if (!dns.empty()) s.dns1 = dns[0];
            // Any name servers beyond two are dropped.
            if (dns.size() > 1) s.dns2 = dns[1];
        }

        const std::string active = bus.text(*device, nm::kDeviceIface, "ActiveConnection");
        if (!active.empty() && active != kNoBusPath) {
            const std::string connection = bus.text(active, nm::kActiveIface, "Connection");
            const auto settings = connectionSettings(bus, connection);
            // A missing group reads as an empty dictionary, so its texts come back empty. For the
            // program's own ad-hoc profile, activeConnectionUuid stays empty and dhcp keeps its
            // default of true.
            const auto group = [&](const char* name) {
                const auto it = settings.find(name);
                return it != settings.end() ? it->second : nm::Dict{};
            };
            // Our own ad-hoc connection is no setup to come back to.
            if (nm::textOf(group("connection"), "id") != kAdhocConnectionId) {
                s.activeConnectionUuid = nm::textOf(group("connection"), "uuid");
                const std::string method = nm::textOf(group("ipv4"), "method");
                // A profile without an ipv4 method counts as DHCP, as does auto; manual or any
                // other method does not.
                s.dhcp = method.empty() || method == "auto";
            }
        }
        query.settings = std::move(s);
    } catch (const NmBusFailure& failure) {
        query.settings.reset();
        query.failure = failureText(failure);
    }
    return query;
}

NetworkChangeResult joinAdhocNetwork(const AdhocJoinRequest& request) {
    NetworkChangeResult result;
    // Both checks come before any bus traffic, so bad input never reaches NetworkManager.
    if (request.ssid.empty()) {
        result.failure = "no SSID";
        return result;
    }
    if (!parseIpv4(request.hostAddress)) {
        result.failure = "invalid host address: " + request.hostAddress;
        return result;
    }
    try {
        Bus bus = Bus::openSystem();
        const auto device = lastWifiDevice(bus);
        if (!device) {
            result.failure = kNoWifiDevice;
            return result;
        }
        const std::string interfaceName = bus.text(*device, nm::kDeviceIface, "Interface");
        const auto existing = connectionById(bus, kAdhocConnectionId);
        // The saved profile's uuid is kept so that Update does not change its identity; a profile
        // without one gets a fresh uuid.
        const std::string uuid = existing && !existing->uuid.empty() ? existing->uuid : newUuid();
        const std::string connection =
            saveConnection(bus, existing, adhocSettings(request, uuid, interfaceName));
        activate(bus, connection, *device);
        result.ok = true;
    } catch (const NmBusFailure& failure) {
        result.failure = failureText(failure);
    }
    return result;
}

NetworkChangeResult restoreAccessPoint(const WifiAdapterSettings& saved) {
    NetworkChangeResult result;
    try {
        Bus bus = Bus::openSystem();
        // Every active connection carrying the ad-hoc id is deactivated, not just the first.
        for (const auto& active :
             bus.texts(nm::kManagerPath, nm::kManagerIface, "ActiveConnections")) {
            std::string id;
            try {
                id = bus.text(active, nm::kActiveIface, "Id");
            } catch (const NmBusFailure&) {
                continue;  // ended while we looked
            }
            if (id != kAdhocConnectionId) continue;
            Message request =
                bus.newCall(nm::kManagerPath, nm::kManagerIface, "DeactivateConnection");
            request.append("o", active.c_str());
            bus.call(request);
        }
        // An empty uuid means there is nothing to bring back, and the result is still ok after the
        // deactivation.
        if (!saved.activeConnectionUuid.empty()) {
            const auto device = lastWifiDevice(bus);
            if (!device) {
                result.failure = kNoWifiDevice;
                return result;
            }
            Message request =
                bus.newCall(nm::kSettingsPath, nm::kSettingsIface, "GetConnectionByUuid");
            request.append("s", saved.activeConnectionUuid.c_str());
            // A saved uuid whose profile has since been deleted makes this call fail, and that
            // failure is reported through failureText.
            const std::string connection = bus.call(request).readText();
            activate(bus, connection, *device);
        }
        result.ok = true;
    } catch (const NmBusFailure& failure) {
        result.failure = failureText(failure);
    }
    return result;
}
