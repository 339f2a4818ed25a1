/*
 * Reads and writes single fields of the 580-byte settings record through the offsets and widths in
 * kLanFields, as text, as one character or as a one-byte flag.
 */
#include "lan/lan_settings.h"

#include "shell/fixed_field.h"

// Scans in record order and returns the index of the first matching name as the LanField, since
// kLanFields is indexed by it; an unknown name gives nullopt.
std::optional<LanField> lanFieldByName(std::string_view name) {
    for (std::size_t i = 0; i < kLanFields.size(); ++i)
        if (kLanFields[i].name == name) return static_cast<LanField>(i);
    return std::nullopt;
}

std::string LanSettings::get(LanField f) const {
    const LanFieldInfo& i = lanFieldInfo(f);
    return readField(bytes, i.offset, i.width);
}

void LanSettings::set(LanField f, std::string_view text) {
    const LanFieldInfo& i = lanFieldInfo(f);
    writeField(bytes, i.offset, i.width, text);
}

void LanSettings::storeReply(LanField f, std::string_view value) {
    // A copy of a C string: an embedded NUL ends it.
    value = value.substr(0, value.find('\0'));
    // Room for the value and its terminator; writeField clips it at the record's end.
    writeField(bytes, lanFieldInfo(f).offset, value.size() + 1, value);
}

char LanSettings::at(LanField f, std::size_t index) const {
    const LanFieldInfo& i = lanFieldInfo(f);
    // An index at or past the field's width reads as NUL instead of reaching into the next field,
    // and setAt ignores such an index.
    return index < i.width ? static_cast<char>(bytes[i.offset + index]) : '\0';
}

void LanSettings::setAt(LanField f, std::size_t index, char c) {
    const LanFieldInfo& i = lanFieldInfo(f);
    if (index < i.width) bytes[i.offset + index] = static_cast<std::uint8_t>(c);
}

bool LanSettings::flag(LanField f) const {
    // Only the field's first byte counts: any nonzero value reads as on.
    return bytes[lanFieldInfo(f).offset] != 0;
}

void LanSettings::setFlag(LanField f, bool on) {
    bytes[lanFieldInfo(f).offset] = on ? 1 : 0;
}
