/*
 * Builds the byte images of the settings-write requests and decodes what a Wi-Fi module sends
 * back, without touching any socket. settingsWriteRequest and legacyWrite wrap a ModuleRecord for
 * the two write styles, and writeKindFor and legacyWritePause choose between those styles per
 * program. Status bytes, WriteStatus values and save messages all come from one table, so
 * writeStatusOf, writeStatusByte and writeStatusMessage always agree. parseModuleAnswer tries the
 * 5-byte write reply first and only then discovery's QX41WMgr record rules.
 */
#include "wifi/settings_datagrams.h"

#include <algorithm>

SettingsWriteRequest settingsWriteRequest(const ModuleRecord& record) {
    SettingsWriteRequest d{};
    // The five header bytes fill offsets 0-4, so the record starts at offset 5 and a 256-byte
    // record ends exactly at byte 261.
    std::copy(kSettingsWriteHeader.begin(), kSettingsWriteHeader.end(), d.begin());
    std::copy(record.begin(), record.end(), d.begin() + kSettingsWriteHeader.size());
    return d;
}

LegacyWrite legacyWrite(const ModuleRecord& record) {
    LegacyWrite w;
    w.record = record;
    return w;
}

WifiWriteKind writeKindFor(Deliverable program, std::uint8_t protocolVersion) {
    switch (program) {
        case Deliverable::KT41WMgr:
            return WifiWriteKind::Framed;
        case Deliverable::QX41WMgr:
            return WifiWriteKind::Legacy;
        case Deliverable::mgr:
        case Deliverable::QXLanMgr:
            break;
    }
    // For mgr and QXLanMgr the module's own answer decides: a protocolVersion of 3 gives Framed, 0
    // gives Legacy.
    return protocolVersion != 0 ? WifiWriteKind::Framed : WifiWriteKind::Legacy;
}

std::chrono::milliseconds legacyWritePause(Deliverable program, const WifiTiming& timing) {
    return program == Deliverable::mgr ? timing.legacyWritePause : std::chrono::milliseconds{0};
}

namespace {

struct StatusRow {
    WriteStatus status;
    std::uint8_t byte;
    std::string_view message;
};

// The one table from status byte to status and message.
constexpr std::array<StatusRow, 6> kStatusTable{{
    {WriteStatus::Accepted, 0x00, kSaveOk},
    {WriteStatus::IncorrectDataLength, 0xFF, kSaveFailedLength},
    {WriteStatus::UnsupportedCommand, 0xFE, kSaveFailedUnsupported},
    {WriteStatus::IncorrectDataContent, 0xFD, kSaveFailedContent},
    {WriteStatus::UnknownError, 0xFC, kSaveFailedUnknownError},
    // No byte of its own: every byte not above. 0x01 is what writeStatusByte gives.
    {WriteStatus::UnknownResponse, 0x01, kSaveFailedUnknownResponse},
}};

// Any status without a row falls back to the last row, UnknownResponse, so writeStatusByte then
// gives 0x01.
const StatusRow& rowOf(WriteStatus s) {
    for (const StatusRow& r : kStatusTable)
        if (r.status == s) return r;
    return kStatusTable.back();
}

}  // namespace

WriteStatus writeStatusOf(std::uint8_t statusByte) {
    // The UnknownResponse row is skipped, so its placeholder 0x01 never matches a received byte.
    // For example, 0xFD gives IncorrectDataContent, while 0x01 and 0x42 both fall through to
    // UnknownResponse.
    for (const StatusRow& r : kStatusTable)
        if (r.status != WriteStatus::UnknownResponse && r.byte == statusByte) return r.status;
    return WriteStatus::UnknownResponse;
}

std::uint8_t writeStatusByte(WriteStatus s) {
    return rowOf(s).byte;
}

std::string_view writeStatusMessage(WriteStatus s) {
    return rowOf(s).message;
}

std::optional<SettingsWriteReply> parseSettingsWriteReply(std::span<const std::uint8_t> d) {
    // Bytes 0-3 of a write reply carry nothing we know; only the length and
    // the fifth byte count.
    if (d.size() != kSettingsWriteReplyLength) return std::nullopt;
    // statusByte keeps the byte as received, so an unlisted byte such as 0x42 can still be shown
    // while status is UnknownResponse.
    return SettingsWriteReply{d[4], writeStatusOf(d[4])};
}

ModuleAnswer parseModuleAnswer(std::span<const std::uint8_t> d, std::uint32_t sender) {
    ModuleAnswer a;
    // Any 5-byte datagram counts as a write reply, so it is never tried as a legacy record.
    if (const auto reply = parseSettingsWriteReply(d)) {
        a.kind = ModuleAnswerKind::WriteReply;
        a.reply = *reply;
        return a;
    }
    // An answer to LegacyRead is read the way QX41WMgr's discovery reads the
    // old request's answer.
    ReplyClassifier classifier(Deliverable::QX41WMgr);
    const Classified c = classifier.classify(d);
    if (c.kind != Classified::Kind::Record) return a;
    // A failed parse may have partly filled info; it is reset so that a Nothing answer carries an
    // empty DeviceInfo.
    if (parseResponse(Deliverable::QX41WMgr, c.record, sender, a.info) != 0) {
        a.info = DeviceInfo{};
        return a;
    }
    a.kind = ModuleAnswerKind::LegacyRecord;
    a.record = c.record.bytes;
    return a;
}
