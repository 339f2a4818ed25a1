#pragma once
// What the discovery of the four programs differs in, as data. The worker, the
// device table and mgrctl read these tables; none of them branches on the
// program for anything listed here.

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "discovery/discovery_protocol.h"
#include "shell/deliverable.h"

// What a device table cell shows.
enum class ColumnField {
    Number,  // 1-based row number
    SourceIP,
    ModelName,
    DeviceName,
    MacAddress,
    IPAddress,
    TcpPort,
    UdpPort,
    IPMode,
    WifiMode,
    AuthMode,
    EncryType,
    SSID,
    Key,
    WPAPSK,
    ModuleVersion,
    SubnetMask,
    Gateway,
    Password,  // LAN: password state
    DeviceMode,
};

struct ColumnDef {
    std::string_view title;
    ColumnField field;
    std::string_view fieldName;  // key in mgrctl's JSON; empty for the row number
};

inline constexpr std::string_view kMacColumnTitle = "MAC Address";

inline constexpr std::array<ColumnDef, 18> kMgrColumns{{
    {"Number", ColumnField::Number, ""},
    {"Source IP", ColumnField::SourceIP, "SourceIP"},
    {"Model Name", ColumnField::ModelName, "ModelName"},
    {"Device Name", ColumnField::DeviceName, "DeviceName"},
    {"MAC Address", ColumnField::MacAddress, "MacAddress"},
    {"IP Address", ColumnField::IPAddress, "IPAddress"},
    {"TCP Port", ColumnField::TcpPort, "TcpPort"},
    {"UDP Port", ColumnField::UdpPort, "UdpPort"},
    {"IP Mode", ColumnField::IPMode, "IPMode"},
    {"WIFI Mode", ColumnField::WifiMode, "WifiMode"},
    {"Auth Mode", ColumnField::AuthMode, "AuthMode"},
    {"EncryType", ColumnField::EncryType, "EncryType"},
    {"SSID", ColumnField::SSID, "SSID"},
    {"Key", ColumnField::Key, "Key"},
    {"WPAPSK", ColumnField::WPAPSK, "WPAPSK"},
    {"Module Version", ColumnField::ModuleVersion, "ModuleVersion"},
    {"Subnet Mask", ColumnField::SubnetMask, "SubnetMask"},
    {"Default Gateway", ColumnField::Gateway, "Gateway"},
}};

inline constexpr std::array<ColumnDef, 17> kKT41Columns{{
    {"Number", ColumnField::Number, ""},
    {"Model Name", ColumnField::ModelName, "ModelName"},
    {"Device Name", ColumnField::DeviceName, "DeviceName"},
    {"MAC Address", ColumnField::MacAddress, "MacAddress"},
    {"IP Address", ColumnField::IPAddress, "IPAddress"},
    {"TCP Port", ColumnField::TcpPort, "TcpPort"},
    {"UDP Port", ColumnField::UdpPort, "UdpPort"},
    {"IP Mode", ColumnField::IPMode, "IPMode"},
    {"WIFI Mode", ColumnField::WifiMode, "WifiMode"},
    {"Auth Mode", ColumnField::AuthMode, "AuthMode"},
    {"EncryType", ColumnField::EncryType, "EncryType"},
    {"SSID", ColumnField::SSID, "SSID"},
    {"KEY", ColumnField::Key, "Key"},
    {"WPAPSK", ColumnField::WPAPSK, "WPAPSK"},
    {"Module Version", ColumnField::ModuleVersion, "ModuleVersion"},
    {"Subnet Mask", ColumnField::SubnetMask, "SubnetMask"},
    {"Default Gateway", ColumnField::Gateway, "Gateway"},
}};

// QX41WMgr's table stops after WPAPSK.
inline constexpr std::span<const ColumnDef> kQX41Columns{kKT41Columns.data(), 14};

inline constexpr std::array<ColumnDef, 7> kLanColumns{{
    {"Number", ColumnField::Number, ""},
    {"Device Name", ColumnField::DeviceName, "DeviceName"},
    {"MAC Address", ColumnField::MacAddress, "MacAddress"},
    {"IP Address", ColumnField::SourceIP, "IPAddress"},
    {"Password", ColumnField::Password, "Password"},
    {"Model Name", ColumnField::ModelName, "ModelName"},
    {"Device Mode", ColumnField::DeviceMode, "DeviceMode"},
}};

inline constexpr std::array<std::string_view, 7> kMgrAcceptedTypes{
    "QX4100 WI-FI",    "QX5300 WI-FI",    "QX_WIFI_IFBOARD", "RV_WIFI_PRINTER",
    "KT_WIFI_PRINTER", "QX_WIFI_PRINTER", "WiFiPRT"};
inline constexpr std::array<std::string_view, 4> kKT41AcceptedTypes{
    "QX5300 WI-FI", "QX_WIFI_IFBOARD", "RV_WIFI_PRINTER", "KT_WIFI_PRINTER"};

// What the device table keeps in a row's raw record slot.
enum class RawSlotFill {
    None,              // no raw table (LAN)
    CopyReceived,      // the received record as it came
    RebuildByVersion,  // parsed fields written back, new layout when VersionLevel > 13
    RebuildFullWidth,  // parsed fields written back at the full-width old offsets
};

struct DiscoveryProfile {
    std::uint16_t firstLocalPort;  // one more for every host interface searched
    std::array<DiscoveryRequest, 4> requestPerAttempt;
    int datagramsPerAttempt;
    std::size_t receiveSize;
    std::string_view socketFailedText;
    std::string_view setsockoptFailedText;
    std::string_view bindFailedText;
    bool traces;  // debug traces of the search (when the debug marker file exists)
    std::span<const ColumnDef> columns;
    // An empty list with an empty prefix lists every device.
    std::span<const std::string_view> acceptedTypes;
    std::string_view acceptedTypePrefix;
    RawSlotFill rawSlot;
};

inline constexpr int kSearchAttempts = 4;

namespace profile_detail {
using R = DiscoveryRequest;
}  // namespace profile_detail

inline constexpr std::array<DiscoveryProfile, 4> kDiscoveryProfiles{{
    // mgr: new-protocol modules get two chances before the old request, which
    // every Wi-Fi module answers.
    {.firstLocalPort = 20480,
     .requestPerAttempt = {profile_detail::R::NewProbe, profile_detail::R::NewProbe,
                           profile_detail::R::OldRequest, profile_detail::R::OldRequest},
     .datagramsPerAttempt = 10,
     .receiveSize = 512,
     .socketFailedText = "socket failed 1: %d",
     .setsockoptFailedText = "setsockopt failed: %d",
     .bindFailedText = "bind failed 2: %d",
     .traces = true,
     .columns = kMgrColumns,
     .acceptedTypes = kMgrAcceptedTypes,
     .acceptedTypePrefix = "LanPRT",
     .rawSlot = RawSlotFill::CopyReceived},
    // KT41WMgr: the old request goes out per reply instead (see ReplyClassifier).
    {.firstLocalPort = 16384,
     .requestPerAttempt = {profile_detail::R::NewProbe, profile_detail::R::NewProbe,
                           profile_detail::R::NewProbe, profile_detail::R::NewProbe},
     .datagramsPerAttempt = 100,
     .receiveSize = 512,
     .socketFailedText = "socket failed 1: %d",
     .setsockoptFailedText = "setsockopt failed: %d",
     .bindFailedText = "bind failed 2: %d",
     .traces = false,
     .columns = kKT41Columns,
     .acceptedTypes = kKT41AcceptedTypes,
     .acceptedTypePrefix = "",
     .rawSlot = RawSlotFill::RebuildByVersion},
    // QX41WMgr
    {.firstLocalPort = 16384,
     .requestPerAttempt = {profile_detail::R::OldRequest, profile_detail::R::OldRequest,
                           profile_detail::R::OldRequest, profile_detail::R::OldRequest},
     .datagramsPerAttempt = 100,
     .receiveSize = 1024,
     .socketFailedText = "socket failed 1: %d",
     .setsockoptFailedText = "setsockopt failed: %d",
     .bindFailedText = "bind failed 2: %d",
     .traces = false,
     .columns = kQX41Columns,
     .acceptedTypes = kKT41AcceptedTypes,
     .acceptedTypePrefix = "",
     .rawSlot = RawSlotFill::RebuildFullWidth},
    // QXLanMgr: every LAN module is listed.
    {.firstLocalPort = 16384,
     .requestPerAttempt = {profile_detail::R::LanRequest, profile_detail::R::LanRequest,
                           profile_detail::R::LanRequest, profile_detail::R::LanRequest},
     .datagramsPerAttempt = 100,
     .receiveSize = 1024,
     .socketFailedText = "socket failed: %d",
     .setsockoptFailedText = "setsockopt failed: %d",
     .bindFailedText = "bind failed: %d",
     .traces = false,
     .columns = kLanColumns,
     .acceptedTypes = {},
     .acceptedTypePrefix = "",
     .rawSlot = RawSlotFill::None},
}};

constexpr const DiscoveryProfile& discoveryProfile(Deliverable d) {
    return kDiscoveryProfiles[index(d)];
}
