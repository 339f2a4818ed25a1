#pragma once
// The LAN module's settings as one 580-byte record of NUL-terminated ASCII
// fields lying back to back, each named after the two-letter command code that
// reads or writes it, plus four one-byte flags. The reading fills it, the
// configuration window edits a copy, the writing sends it back.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

enum class LanField : std::uint8_t {
    BN,
    BV,
    SB,
    SD,
    SF,
    SI,
    SP,
    OD,
    OL,
    OT,
    OS,
    LI,
    LN,
    LG,
    LC,
    LWflag,
    LW,
    LM,
    LS,
    OP,
    OM,
    VP,
    VPNew,
    CI,
    CP,
    CC,
    UI,
    UP,
    UL,
    OC,
    OU,
    CEflag,
    CE,
    CS,
    CN,
    OF,
    OI,
    password,
    BP,
    BPflag,
    webFlag,
    LA,
};

struct LanFieldInfo {
    std::string_view name;
    std::size_t offset;
    std::size_t width;
};

namespace lan_detail {
inline constexpr std::array<std::pair<std::string_view, std::size_t>, 42> kWidths{{
    {"BN", 20}, {"BV", 14},       {"SB", 14}, {"SD", 10},    {"SF", 10},     {"SI", 10},
    {"SP", 10}, {"OD", 10},       {"OL", 10}, {"OT", 10},    {"OS", 10},     {"LI", 20},
    {"LN", 20}, {"LG", 20},       {"LC", 10}, {"LWflag", 1}, {"LW", 10},     {"LM", 20},
    {"LS", 20}, {"OP", 10},       {"OM", 10}, {"VP", 10},    {"VPNew", 10},  {"CI", 20},
    {"CP", 10}, {"CC", 10},       {"UI", 20}, {"UP", 10},    {"UL", 10},     {"OC", 10},
    {"OU", 10}, {"CEflag", 1},    {"CE", 10}, {"CS", 40},    {"CN", 40},     {"OF", 10},
    {"OI", 40}, {"password", 16}, {"BP", 16}, {"BPflag", 1}, {"webFlag", 1}, {"LA", 16},
}};

constexpr std::array<LanFieldInfo, kWidths.size()> layout() {
    std::array<LanFieldInfo, kWidths.size()> out{};
    std::size_t at = 0;
    for (std::size_t i = 0; i < kWidths.size(); ++i) {
        out[i] = {kWidths[i].first, at, kWidths[i].second};
        at += kWidths[i].second;
    }
    return out;
}
}  // namespace lan_detail

// Name, offset and width of every field, in record order (indexed by LanField).
inline constexpr std::array<LanFieldInfo, 42> kLanFields = lan_detail::layout();
inline constexpr std::size_t kLanSettingsSize = 580;
static_assert(kLanFields.back().offset + kLanFields.back().width == kLanSettingsSize);
static_assert(kLanFields.size() == static_cast<std::size_t>(LanField::LA) + 1);

constexpr const LanFieldInfo& lanFieldInfo(LanField f) {
    return kLanFields[static_cast<std::size_t>(f)];
}

// Looks a field up by its name ("BN", "VPNew", "CEflag", ...).
std::optional<LanField> lanFieldByName(std::string_view name);

struct LanSettings {
    std::array<std::uint8_t, kLanSettingsSize> bytes{};

    // The field's text up to its first NUL, never past the field.
    std::string get(LanField f) const;
    // The window's write: the text inside the field, NUL-padded, cut at the width.
    void set(LanField f, std::string_view text);
    // The reading's write: the value goes from the start of the field on into
    // the fields that follow, ends with one NUL where there is room, and stops
    // at the end of the record. The module's GOP answer relies on this: its
    // characters 11 and 12 land in OM.
    void storeReply(LanField f, std::string_view value);

    // One character of a switch field (`OD`), 0-based; NUL when it is unset.
    char at(LanField f, std::size_t index) const;
    void setAt(LanField f, std::size_t index, char c);

    // The one-byte flags LWflag, CEflag, BPflag and webFlag.
    bool flag(LanField f) const;
    void setFlag(LanField f, bool on);

    bool operator==(const LanSettings&) const = default;
};

// The model text the reading takes from GBM. It travels beside the record from
// the reader to the configuration window, which shows it in a hidden field.
inline constexpr std::size_t kModelTextMax = 15;

struct LanReading {
    LanSettings settings;
    std::string modelText;  // at most kModelTextMax characters

    void setModelText(std::string_view text) { modelText = text.substr(0, kModelTextMax); }
};
