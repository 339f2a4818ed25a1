#pragma once
// The Wi-Fi module's 256-byte ModuleRecord in both directions: the writer that
// "Save to Module", the legacy write and mgrctl use, and the reader that turns
// a stored record (a RawRecordTable slot, a read-back) into the texts a
// configuration window shows. The layouts themselves are discovery's
// (discovery/module_record.h); every text goes through readField/writeField.

#include <cstdint>
#include <optional>
#include <span>

#include "discovery/device_info.h"
#include "discovery/module_record.h"
#include "shell/deliverable.h"

// The record's single-byte fields as values. DeviceInfo carries them as
// one-character texts (a zero byte reads as the empty text); the writer takes
// them from here instead.
struct RecordBytes {
    std::uint8_t wirelessMode = 0;    // 0 auto, 1 802.11g only, 2 802.11b only
    std::uint8_t autoDisconnect = 0;  // kAutoDisconnectOn ('A') or 0
    std::uint8_t usingPing = 0;       // LanPRT only: 1 ping in use
};

inline constexpr std::uint8_t kAutoDisconnectOn = 'A';

// The single bytes as DeviceInfo carries them: the first character's byte
// value of WirelessMode, AutoDisconnect and UsingPing, 0 for an empty text.
RecordBytes recordBytesOf(const DeviceInfo& settings);

// 256 zero bytes, then every text field of `settings` that `layout` places,
// NUL-terminated at its offset and cut at the field's read length (so it
// never reaches into the next field; a text of exactly the read length has no
// NUL of its own). The single bytes come from `bytes`, written where the layout
// has them. Where Key and WPAPSK share a slot (new and WiFiPRT layouts, offset
// 140) the slot takes Key when EncryType is exactly "WEP" and WPAPSK otherwise;
// in the old layouts each key goes to its own slot.
ModuleRecord writeModuleRecord(const DeviceInfo& settings, const RecordLayout& layout,
                               const RecordBytes& bytes);
// The same, with the single bytes taken from the texts (recordBytesOf).
ModuleRecord writeModuleRecord(const DeviceInfo& settings, const RecordLayout& layout);

// Every field `layout` places, read at most its read length and up to the first
// NUL; absent fields are empty, the single bytes come out as one-character
// texts (empty for 0). In a shared-slot layout Key and WPAPSK both get the
// slot's bytes (cut to 26 and 64). VersionLevel, ProtocolVersion and SourceIP
// are left at their defaults.
DeviceInfo readModuleRecord(std::span<const std::uint8_t> record, const RecordLayout& layout);

// What a configuration window is opened with: a device's record as the main
// window keeps it (its RawRecordTable slot) read through the layout the program
// chooses for it.
struct WifiModuleSettings {
    DeviceInfo info;  // every text; info.VersionLevel set, info.ProtocolVersion as given
    std::uint8_t wirelessMode = 0;  // the raw WirelessMode byte (0 where the layout has none)
    LayoutKind layoutKind = LayoutKind::Old;
    const RecordLayout* layout = nullptr;  // into the program's table (recordLayouts(program))
};

// KT41WMgr (and mgr): the layout by chooseLayout() for the VersionLevel;
// QX41WMgr: its one full-width old layout, VersionLevel 0. `versionLevel` is the
// device table row's, which the slot was filled by; without it the level is
// taken from the ModuleVersion in the record (at 251).
WifiModuleSettings settingsFromRecord(Deliverable program, std::span<const std::uint8_t> record,
                                      std::uint8_t protocolVersion = 0,
                                      std::optional<int> versionLevel = std::nullopt);
