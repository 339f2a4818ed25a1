/*
 * Turns the bytes a printer sends into results without touching the device. RecordAssembler takes
 * the chunks of one read attempt: in SearchFirstPart style it keeps overwriting the buffer's start
 * until two bytes match a record prefix, and in DropNewPrefix style it strips a leading "NEW"
 * notice once, then appends; nextReadSize caps each read at 64 bytes and the room left.
 * firstDifference walks kComparedFields in table order through a layout, and keyBytes picks the
 * key slot from the record's own model and version so formatReadDump can mask it.
 */
#include "usb/usb_record_reader.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdio>

#include "shell/fixed_field.h"

namespace {

// Only the first two bytes are matched, with letter case, so a record is recognised by the start
// of its ModelName alone.
constexpr std::array<std::string_view, 5> kRecordPrefixes{"QX", "KT", "La", "Wi", "RV"};
// Compared byte for byte, with letter case, against the head of the first non-empty read in
// DropNewPrefix style.
constexpr std::string_view kRestartNotice = "NEW";

// The lengths a read-back is compared over: one less than the read length for
// the first ten fields (their NUL), the read length for the others.
struct ComparedField {
    RecordField field;
    std::size_t length;
};
// The table's order is the order firstDifference checks and reports; a field not listed gets
// length 0 from recordCompareLength.
constexpr std::array<ComparedField, 18> kComparedFields{{
    {RecordField::ModelName, 15},
    {RecordField::DeviceName, 15},
    {RecordField::MacAddress, 17},
    {RecordField::IPAddress, 15},
    {RecordField::TcpPort, 5},
    {RecordField::UdpPort, 5},
    {RecordField::IPMode, 7},
    {RecordField::WifiMode, 5},
    {RecordField::AuthMode, 7},
    {RecordField::EncryType, 5},
    {RecordField::SSID, 32},
    {RecordField::WPAPSK, 64},
    {RecordField::Key, 26},
    {RecordField::SubnetMask, 15},
    {RecordField::Gateway, 15},
    {RecordField::WPA2ENP, 11},
    {RecordField::AutoDisconnect, 1},
    {RecordField::ModuleVersion, 5},
}};

// Sizes must match first; the casts to unsigned char keep bytes above 127 in the range tolower
// accepts.
bool equalIgnoringCase(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) ==
                      std::tolower(static_cast<unsigned char>(y));
           });
}

}  // namespace

bool beginsRecord(std::span<const std::uint8_t> bytes) {
    // One-byte and empty reads can never start a record.
    if (bytes.size() < 2) return false;
    return std::any_of(kRecordPrefixes.begin(), kRecordPrefixes.end(), [&](std::string_view p) {
        return bytes[0] == static_cast<std::uint8_t>(p[0]) &&
               bytes[1] == static_cast<std::uint8_t>(p[1]);
    });
}

std::size_t RecordAssembler::nextReadSize() const {
    // With 200 of 256 bytes filled the next read may take 56; with none filled it may take 64.
    return std::min(kUsbChunkSize, record_.size() - fill_);
}

bool RecordAssembler::take(std::span<const std::uint8_t> bytes) {
    // Bytes past the record's end are dropped, so fill_ never exceeds 256.
    bytes = bytes.first(std::min(bytes.size(), record_.size() - fill_));
    if (style_ == RecordReadStyle::SearchFirstPart && !startFound_) {
        // Until the start is seen every read lands at the beginning of the
        // buffer, so stale bytes are overwritten by the next chunk.
        std::copy(bytes.begin(), bytes.end(), record_.begin());
        // The check looks at the whole buffer, so only the chunk's first two bytes matter; a chunk
        // beginning "KT" sets fill_ to that chunk's length and later reads append after it.
        if (beginsRecord(record_)) {
            startFound_ = true;
            fill_ = bytes.size();
        }
        // True also for the read that found the start, since it was still a search read.
        return true;
    }
    // An empty read does not use up the check; the first read that brings bytes does.
    if (style_ == RecordReadStyle::DropNewPrefix && !sawData_ && !bytes.empty()) {
        sawData_ = true;
        // The notice may come alone or, through a tty, run together with the
        // record's first bytes.
        const std::string_view head(reinterpret_cast<const char*>(bytes.data()),
                                    std::min(bytes.size(), kRestartNotice.size()));
        // A read shorter than three bytes gives a shorter head, which never equals "NEW". A
        // 64-byte read "NEWQX..." appends its last 61 bytes.
        if (head == kRestartNotice) bytes = bytes.subspan(kRestartNotice.size());
    }
    std::copy(bytes.begin(), bytes.end(), record_.begin() + static_cast<std::ptrdiff_t>(fill_));
    fill_ += bytes.size();
    return false;
}

// The style stays; zero-filling means bytes after a short attempt's fill read as 0.
void RecordAssembler::reset() {
    record_.fill(0);
    fill_ = 0;
    startFound_ = false;
    sawData_ = false;
}

LinkState classifyLinkAnswer(std::span<const std::uint8_t> answer) {
    constexpr std::size_t kTextLength = 9;
    // Byte 0 is the header and bytes 1 to 9 are compared, so at least 10 bytes are needed. A
    // header followed by "DISCONNECTED" gives "DISCONNEC" and so Disconnected; a 9-byte answer is
    // Unknown.
    if (answer.size() < 1 + kTextLength) return LinkState::Unknown;
    const std::string_view text(reinterpret_cast<const char*>(answer.data()) + 1, kTextLength);
    if (equalIgnoringCase(text, "CONNECTED")) return LinkState::Connected;
    if (equalIgnoringCase(text, "DISCONNEC")) return LinkState::Disconnected;
    return LinkState::Unknown;
}

std::size_t recordCompareLength(RecordField field) {
    for (const ComparedField& c : kComparedFields)
        if (c.field == field) return c.length;
    return 0;
}

std::optional<RecordField> firstDifference(const ModuleRecord& written,
                                           const ModuleRecord& readBack,
                                           const RecordLayout& layout) {
    for (const ComparedField& c : kComparedFields) {
        const FieldSlot& slot = layout[c.field];
        if (!slot.present()) continue;
        const auto offset = static_cast<std::size_t>(slot.offset);
        // Both records are read over the same compare length at the same offset.
        const std::string a = readField(written, offset, c.length);
        const std::string b = readField(readBack, offset, c.length);
        // Only the MAC address ignores letter case, so "aa:bb" matches "AA:BB"; every other field
        // must match exactly.
        const bool same = c.field == RecordField::MacAddress ? equalIgnoringCase(a, b) : a == b;
        if (!same) return c.field;
    }
    return std::nullopt;
}

ByteRange keyBytes(std::span<const std::uint8_t> record) {
    // Shorter records mask nothing.
    if (record.size() < 256) return {};
    const std::string model = readField(record, 0, kModelNameLength);
    const std::string version = readField(record, kModuleVersionOffset, kModuleVersionLength);
    // The layout is always chosen with mgr's rules, whatever program made the dump.
    const LayoutKind kind =
        chooseLayout(Deliverable::mgr, model, versionLevel(version, Deliverable::mgr));
    switch (kind) {
        case LayoutKind::Old:
            // Bytes 156 to 249 are masked.
            return {156, 250};  // Key, then WPAPSK, back to back
        case LayoutKind::New:
        case LayoutKind::WiFiPRT:
            return {140, 206};  // the shared key slot
        case LayoutKind::LanPRT:
            // LanPRT has no key slot; the empty range's contains() is false for every index.
            break;
    }
    return {};
}

std::string formatReadDump(std::span<const std::uint8_t> bytes, std::string_view timeLine,
                           ByteRange masked) {
    std::string out;
    out.reserve(32 + bytes.size() * 24);
    out += "\n";
    out += timeLine;
    out += "Data length=" + std::to_string(bytes.size());
    char line[48];
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        // Masked bytes print as "0x**"; others print in hex without zero padding, so 5 shows as
        // 0x5.
        if (masked.contains(i))
            std::snprintf(line, sizeof line, "\nReadData[%zu]\t\t= 0x**", i);
        else
            std::snprintf(line, sizeof line, "\nReadData[%zu]\t\t= 0x%X", i, bytes[i]);
        out += line;
    }
    out += "\nEND\n";
    return out;
}
