/*
 * Builds ModuleRecord values and the raw datagrams that carry them, for tests that feed discovery
 * answers to the parser and the device table. makeRecord writes each given text into the slot that
 * a RecordLayout assigns to its field. newLayoutRecord and oldLayoutRecord fill kRecordLayouts[1]
 * and kRecordLayouts[0] with fixed sample values, and only the version, MAC and model vary. bytes,
 * framed, versionAnswer and text turn records and values into byte vectors, and kSender with
 * kSenderText give one sender address in numeric and dotted form.
 */
#pragma once
// Builders for module records and discovery datagrams used by the parser and
// device table tests.

#include <cstdint>
#include <initializer_list>
#include <string_view>
#include <utility>
#include <vector>

#include "discovery/discovery_protocol.h"
#include "discovery/module_record.h"
#include "shell/fixed_field.h"

namespace fixtures {

using Fields = std::initializer_list<std::pair<RecordField, std::string_view>>;

// Texts written at their slots with the slot's read length; a one-byte field
// takes the first character of its text.
inline ModuleRecord makeRecord(const RecordLayout& layout, Fields fields) {
    // Starts value-initialised, so any byte that no field slot covers keeps that initial value.
    ModuleRecord r{};
    for (const auto& [f, text] : fields) {
        const FieldSlot& s = layout[f];
        // A field the layout has no slot for is skipped without error, so one Fields list can
        // carry fields that only one of the layouts knows.
        if (s.present())
            writeField(r, static_cast<std::size_t>(s.offset), static_cast<std::size_t>(s.length),
                       text);
    }
    return r;
}

// Copies the whole record, unused bytes included, as a datagram with no header in front.
inline std::vector<std::uint8_t> bytes(const ModuleRecord& r) {
    return {r.begin(), r.end()};
}

// 05 01 00 00 00 followed by the record.
inline std::vector<std::uint8_t> framed(const ModuleRecord& r) {
    // The five header bytes come first and the record is appended unchanged, so the result is
    // always five bytes longer than bytes(r).
    std::vector<std::uint8_t> d{0x05, 0x01, 0x00, 0x00, 0x00};
    d.insert(d.end(), r.begin(), r.end());
    return d;
}

// Six bytes: five fixed ones, then the version as the last byte, so versionAnswer(20) ends in
// 0x14.
inline std::vector<std::uint8_t> versionAnswer(std::uint8_t version) {
    return {0x06, 0x00, 0x00, 0x00, 0x00, version};
}

// Only the characters of s, with no terminator added.
inline std::vector<std::uint8_t> text(std::string_view s) {
    return {s.begin(), s.end()};
}

inline constexpr std::uint32_t kSender = 0xC0A80117;  // 192.168.1.23
inline constexpr std::string_view kSenderText = "192.168.1.23";

// A fully populated record of a new-protocol module in the new layout.
inline ModuleRecord newLayoutRecord(std::string_view version, std::string_view mac,
                                    std::string_view model = "KT_WIFI_PRINTER") {
    using F = RecordField;
    // Uses kRecordLayouts[1]. WirelessMode's text is the single byte 0x01, and AutoDisconnect's
    // "A" is also one character, so each fits a one-byte slot whole.
    return makeRecord(kRecordLayouts[1], {{F::ModelName, model},
                                          {F::DeviceName, "Front counter"},
                                          {F::MacAddress, mac},
                                          {F::IPAddress, "10.0.0.77"},
                                          {F::TcpPort, "9100"},
                                          {F::UdpPort, "5000"},
                                          {F::IPMode, "DHCP"},
                                          {F::WifiMode, "Infra"},
                                          {F::AuthMode, "WPA2PSK"},
                                          {F::EncryType, "AES"},
                                          {F::SSID, "shop-net"},
                                          {F::WPAPSK, "correct horse battery staple 42"},
                                          {F::SubnetMask, "255.255.255.0"},
                                          {F::Gateway, "10.0.0.1"},
                                          {F::AutoDisconnect, "A"},
                                          {F::WirelessMode, "\x01"},
                                          {F::ModuleVersion, version}});
}

// A record of an old-protocol module in the old layout.
inline ModuleRecord oldLayoutRecord(std::string_view version, std::string_view mac,
                                    std::string_view model = "QX_WIFI_IFBOARD") {
    using F = RecordField;
    // Uses kRecordLayouts[0]. It sets Key and leaves out AutoDisconnect and WirelessMode, and
    // makeRecord would skip any of these that the layout has no slot for.
    return makeRecord(kRecordLayouts[0], {{F::ModelName, model},
                                          {F::DeviceName, "Back office"},
                                          {F::MacAddress, mac},
                                          {F::IPAddress, "10.0.0.88"},
                                          {F::TcpPort, "9100"},
                                          {F::UdpPort, "5000"},
                                          {F::IPMode, "STATIC"},
                                          {F::WifiMode, "Adhoc"},
                                          {F::AuthMode, "SHARED"},
                                          {F::EncryType, "WEP"},
                                          {F::SSID, "legacy"},
                                          {F::Key, "0123456789"},
                                          {F::WPAPSK, "old-psk"},
                                          {F::ModuleVersion, version}});
}

}  // namespace fixtures
