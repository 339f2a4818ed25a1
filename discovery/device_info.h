#pragma once
// One discovered device as parsed from one reply (`sInfo`). The Wi-Fi programs
// fill DeviceInfo from a ModuleRecord; QXLanMgr fills the shorter
// LanDeviceInfo from a tagged reply.

#include <array>
#include <cstdint>
#include <string>

#include "discovery/module_record.h"

struct DeviceInfo {
    // Record texts, each at most its read length (empty when the layout lacks it).
    std::string ModelName;
    std::string DeviceName;
    std::string MacAddress;
    std::string IPAddress;
    std::string TcpPort;
    std::string UdpPort;
    std::string IPMode;
    std::string WifiMode;
    std::string AuthMode;
    std::string EncryType;
    std::string SSID;
    std::string Key;
    std::string WPAPSK;
    std::string SubnetMask;
    std::string Gateway;
    std::string AutoDisconnect;
    std::string ModuleVersion;
    // Single bytes read as text: a zero byte is the empty text. Consumers that
    // need the value read it from the raw record.
    std::string WirelessMode;
    std::string UsingPing;
    std::string WPA2ENP;

    std::string SourceIP;  // sender of the reply, dotted
    std::uint8_t ProtocolVersion = 0;
    int VersionLevel = 0;

    std::string& field(RecordField f) { return this->*kMembers[static_cast<std::size_t>(f)]; }
    const std::string& field(RecordField f) const {
        return this->*kMembers[static_cast<std::size_t>(f)];
    }

  private:
    static constexpr std::array<std::string DeviceInfo::*, kRecordFieldCount> kMembers{
        &DeviceInfo::ModelName,      &DeviceInfo::DeviceName,    &DeviceInfo::MacAddress,
        &DeviceInfo::IPAddress,      &DeviceInfo::TcpPort,       &DeviceInfo::UdpPort,
        &DeviceInfo::IPMode,         &DeviceInfo::WifiMode,      &DeviceInfo::AuthMode,
        &DeviceInfo::EncryType,      &DeviceInfo::SSID,          &DeviceInfo::Key,
        &DeviceInfo::WPAPSK,         &DeviceInfo::SubnetMask,    &DeviceInfo::Gateway,
        &DeviceInfo::AutoDisconnect, &DeviceInfo::ModuleVersion, &DeviceInfo::WirelessMode,
        &DeviceInfo::UsingPing,      &DeviceInfo::WPA2ENP,
    };
};

struct LanDeviceInfo {
    std::string MacAddress;  // "%02X:%02X:%02X:%02X:%02X:%02X"
    std::string SourceIP;
    std::string ModelName;   // derived by the device table when the row is added
    std::string DeviceName;  // at most kLanDeviceNameMax characters
    std::uint32_t modelCode = 0;
    std::string DeviceMode;     // "Normal" or empty
    std::string passwordState;  // "Yes" or "None"; empty when the reply had no such item
};

inline constexpr std::size_t kLanDeviceNameMax = 19;
