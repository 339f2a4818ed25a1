/*
 * Converts between a DeviceInfo's texts and a fixed-offset ModuleRecord, with a RecordLayout
 * giving each field's offset and length. The writer walks every RecordField in enum order and
 * skips fields the layout lacks. It stores the three single-byte fields directly and passes every
 * other field to writeField. The reader mirrors this through readField. settingsFromRecord first
 * picks the layout from the program, the model name at offset 0 and a version level, then reads
 * through that layout.
 */
#include "wifi/wifi_record.h"

#include "shell/fixed_field.h"

namespace {

// Takes the first character's byte value, or 0 for an empty text; for example, "A" gives 0x41.
std::uint8_t byteOf(const std::string& text) {
    return text.empty() ? std::uint8_t{0} : static_cast<std::uint8_t>(text[0]);
}

bool isSingleByte(RecordField f) {
    return f == RecordField::WirelessMode || f == RecordField::AutoDisconnect ||
           f == RecordField::UsingPing;
}

// The default case returns 0 but is never reached from the writer, which calls this only after
// isSingleByte holds.
std::uint8_t singleByte(const RecordBytes& b, RecordField f) {
    switch (f) {
        case RecordField::WirelessMode:
            return b.wirelessMode;
        case RecordField::AutoDisconnect:
            return b.autoDisconnect;
        case RecordField::UsingPing:
            return b.usingPing;
        default:
            break;
    }
    return 0;
}

// A shared slot exists only when Key is present and sits at WPAPSK's offset.
bool sharesKeySlot(const RecordLayout& layout) {
    return layout[RecordField::Key].present() &&
           layout[RecordField::Key].offset == layout[RecordField::WPAPSK].offset;
}

}  // namespace

RecordBytes recordBytesOf(const DeviceInfo& s) {
    return {byteOf(s.WirelessMode), byteOf(s.AutoDisconnect), byteOf(s.UsingPing)};
}

ModuleRecord writeModuleRecord(const DeviceInfo& settings, const RecordLayout& layout,
                               const RecordBytes& bytes) {
    ModuleRecord record{};
    // The module keeps only the key its encryption needs in the shared slot.
    const bool shared = sharesKeySlot(layout);
    // The comparison is exact, so any other EncryType text, including lowercase "wep", sends
    // WPAPSK into a shared slot.
    const bool wep = settings.EncryType == "WEP";
    for (int i = 0; i < kRecordFieldCount; ++i) {
        const auto f = static_cast<RecordField>(i);
        const FieldSlot& slot = layout[f];
        if (!slot.present()) continue;
        // Without this skip, Key and WPAPSK would both write the same offset and the later one in
        // field order would win.
        if (shared && ((f == RecordField::Key && !wep) || (f == RecordField::WPAPSK && wep)))
            continue;
        const auto offset = static_cast<std::size_t>(slot.offset);
        if (isSingleByte(f)) {
            // An offset at or beyond the record's size is dropped without any write.
            if (offset < record.size()) record[offset] = singleByte(bytes, f);
            continue;
        }
        writeField(record, offset, static_cast<std::size_t>(slot.length), settings.field(f));
    }
    return record;
}

ModuleRecord writeModuleRecord(const DeviceInfo& settings, const RecordLayout& layout) {
    return writeModuleRecord(settings, layout, recordBytesOf(settings));
}

DeviceInfo readModuleRecord(std::span<const std::uint8_t> record, const RecordLayout& layout) {
    DeviceInfo info;
    for (int i = 0; i < kRecordFieldCount; ++i) {
        const auto f = static_cast<RecordField>(i);
        const FieldSlot& slot = layout[f];
        if (!slot.present()) continue;
        info.field(f) = readField(record, static_cast<std::size_t>(slot.offset),
                                  static_cast<std::size_t>(slot.length));
    }
    return info;
}

WifiModuleSettings settingsFromRecord(Deliverable program, std::span<const std::uint8_t> record,
                                      std::uint8_t protocolVersion,
                                      std::optional<int> rowVersionLevel) {
    WifiModuleSettings s;
    int level = 0;
    // QX41WMgr always keeps level 0. Other programs prefer the row's level and otherwise derive it
    // from the ModuleVersion field.
    if (program != Deliverable::QX41WMgr)
        level = rowVersionLevel.value_or(
            versionLevel(readField(record, kModuleVersionOffset, kModuleVersionLength), program));
    s.layoutKind = chooseLayout(program, readField(record, 0, kModelNameLength), level);
    s.layout = &layoutFor(program, s.layoutKind);
    s.info = readModuleRecord(record, *s.layout);
    s.info.VersionLevel = level;
    s.info.ProtocolVersion = protocolVersion;
    const FieldSlot& wireless = (*s.layout)[RecordField::WirelessMode];
    // The raw byte is kept because readField gives an empty text for a zero byte.
    if (wireless.present() && static_cast<std::size_t>(wireless.offset) < record.size())
        s.wirelessMode = record[static_cast<std::size_t>(wireless.offset)];
    return s;
}
