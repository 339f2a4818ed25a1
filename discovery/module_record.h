#pragma once
// The 256-byte settings record of a Wi-Fi module (and of the LAN and Wi-Fi
// printers that mgr handles). NUL-padded ASCII fields in fixed fields plus three
// single bytes; where each field lies depends on the RecordLayout, chosen from
// the model name and the firmware version.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "shell/deliverable.h"

using ModuleRecord = std::array<std::uint8_t, 256>;

// Field order of a RecordLayout.
enum class RecordField : int {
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
    SubnetMask,
    Gateway,
    AutoDisconnect,
    ModuleVersion,
    WirelessMode,
    UsingPing,
    WPA2ENP,
};
inline constexpr int kRecordFieldCount = 20;

// The fields' names, in RecordField order: the JSON keys of mgrctl and of the
// simulators' fleet files.
inline constexpr std::array<std::string_view, kRecordFieldCount> kRecordFieldNames{
    "ModelName",      "DeviceName",    "MacAddress",   "IPAddress",  "TcpPort",
    "UdpPort",        "IPMode",        "WifiMode",     "AuthMode",   "EncryType",
    "SSID",           "Key",           "WPAPSK",       "SubnetMask", "Gateway",
    "AutoDisconnect", "ModuleVersion", "WirelessMode", "UsingPing",  "WPA2ENP"};

enum class LayoutKind : int { Old = 0, New = 1, LanPRT = 2, WiFiPRT = 3 };

// "old", "new", "LanPRT", "WiFiPRT", indexed by LayoutKind.
inline constexpr std::array<std::string_view, 4> kLayoutKindNames{"old", "new", "LanPRT",
                                                                  "WiFiPRT"};
constexpr std::optional<LayoutKind> layoutKindFromName(std::string_view name) {
    for (std::size_t i = 0; i < kLayoutKindNames.size(); ++i)
        if (kLayoutKindNames[i] == name) return static_cast<LayoutKind>(i);
    return std::nullopt;
}

struct FieldSlot {
    int offset = -1;  // -1: the field is absent from this layout
    int length = 0;   // read length
    constexpr bool present() const { return offset >= 0; }
    constexpr bool operator==(const FieldSlot&) const = default;
};

// Twenty (offset, read length) pairs in RecordField order.
struct RecordLayout {
    std::array<FieldSlot, kRecordFieldCount> fields{};

    constexpr const FieldSlot& operator[](RecordField f) const {
        return fields[static_cast<std::size_t>(f)];
    }
    constexpr bool operator==(const RecordLayout&) const = default;
};

// The version sits at the same place in every layout, so it can be read before
// the layout is known; five characters fill the record to its last byte.
inline constexpr int kModuleVersionOffset = 251;
inline constexpr int kModuleVersionLength = 5;
inline constexpr int kModelNameLength = 16;

namespace layout_detail {
constexpr FieldSlot s(int o, int l) {
    return {o, l};
}
constexpr FieldSlot absent{-1, 0};
}  // namespace layout_detail

// mgr knows all four layouts, indexed by LayoutKind. In the new and WiFiPRT
// layouts Key and WPAPSK share the slot at 140: the module keeps only the key
// its EncryType needs, so a reader fills both fields from the same bytes.
// clang-format off
inline constexpr std::array<RecordLayout, 4> kRecordLayouts = [] {
    using namespace layout_detail;
    std::array<RecordLayout, 4> t{};
    //                 Model      Device     Mac        IP         Tcp       Udp       IPMode
    t[0].fields = {s(0, 16), s(24, 16), s(40, 18), s(58, 16), s(74, 6), s(84, 6), s(94, 8),
                  // Wifi   Auth        Encry       SSID        Key         WPAPSK
                  s(102, 6), s(108, 8), s(116, 6), s(122, 32), s(156, 26), s(184, 64),
                  // Mask  Gateway AutoDisc Version     Wireless UsingPing WPA2ENP
                  absent, absent, absent, s(251, 5), absent, absent, absent};
    t[1].fields = {s(0, 16), s(16, 16), s(32, 18), s(50, 16), s(66, 6), s(72, 6), s(78, 8),
                  s(86, 6), s(92, 8), s(100, 6), s(106, 32), s(140, 26), s(140, 64),
                  s(206, 15), s(222, 15), s(250, 1), s(251, 5), s(238, 1), absent, absent};
    t[2].fields = {s(0, 16), s(24, 16), s(40, 18), s(58, 16), s(74, 6), s(84, 6), s(94, 8),
                  absent, absent, absent, absent, absent, absent,
                  s(110, 15), s(126, 15), s(240, 1), s(251, 5), absent, s(104, 1), absent};
    t[3].fields = {s(0, 16), s(16, 16), s(32, 18), s(50, 16), s(66, 6), s(72, 6), s(78, 8),
                  s(86, 6), s(92, 8), s(100, 6), s(106, 32), s(140, 26), s(140, 64),
                  s(206, 15), s(222, 15), s(250, 1), s(251, 5), absent, absent, s(238, 11)};
    return t;
}();

// KT41WMgr's table has only the old and new kinds. Its modules keep the
// AutoDisconnect byte at 250 in the old record as well.
inline constexpr std::array<RecordLayout, 2> kKT41RecordLayouts = [] {
    std::array<RecordLayout, 2> t{kRecordLayouts[0], kRecordLayouts[1]};
    t[0].fields[static_cast<std::size_t>(RecordField::AutoDisconnect)] = layout_detail::s(250, 1);
    return t;
}();

// QX41WMgr reads the old record with the full slot widths, back to back from 0
// to the last byte; its modules carry no version fields.
inline constexpr std::array<RecordLayout, 1> kQX41RecordLayouts = [] {
    using namespace layout_detail;
    std::array<RecordLayout, 1> t{};
    t[0].fields = {s(0, 24),   s(24, 16),  s(40, 18),  s(58, 16),  s(74, 10),
                  s(84, 10),  s(94, 8),   s(102, 6),  s(108, 8),  s(116, 6),
                  s(122, 34), s(156, 28), s(184, 72), absent,     absent,
                  absent,     absent,     absent,     absent,     absent};
    return t;
}();
// clang-format on

// The layout kinds a program knows (QXLanMgr has none: its replies are tagged).
constexpr std::span<const RecordLayout> recordLayouts(Deliverable program) {
    switch (program) {
        case Deliverable::mgr:
            return kRecordLayouts;
        case Deliverable::KT41WMgr:
            return kKT41RecordLayouts;
        case Deliverable::QX41WMgr:
            return kQX41RecordLayouts;
        case Deliverable::QXLanMgr:
            break;
    }
    return {};
}

// Fills `layout` for a kind the program knows (mgr: 0 old, 1 new, 2 LanPRT,
// 3 WiFiPRT; KT41WMgr: 0, 1; QX41WMgr: 0); any other kind leaves it unchanged.
// Returns whether the layout was set.
bool setLayout(RecordLayout& layout, int kind, Deliverable program = Deliverable::mgr);

// The integer made from the firmware version text: ten times the first digit
// plus the third, plus one when the fourth character is '.' ("1.3" 13,
// "1.3.3" 14, "1.4.0" 15). A text that does not fit gives -1 in mgr, 0 elsewhere.
int versionLevel(std::string_view moduleVersion, Deliverable program);

// Which layout a reply is read with. mgr: a ModelName prefix "LanPRT" or
// "WiFiPRT" wins, else new when versionLevel > 0; KT41WMgr: new when >= 14;
// QX41WMgr: always its one (old) kind.
LayoutKind chooseLayout(Deliverable program, std::string_view modelName, int versionLevel);

// The layout of `kind` in the program's table. A kind the program does not
// know gives its old layout.
const RecordLayout& layoutFor(Deliverable program, LayoutKind kind);
