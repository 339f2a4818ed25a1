/*
 * Turns received discovery datagrams into device data for the four programs. ReplyClassifier keeps
 * state between calls (new-format flag, protocol version, follow-up offset): classify inspects a
 * first datagram and either names a request to send back or cuts out a record, and
 * classifyFollowUp cuts the record from the answer to that request. parseResponse reads the record
 * into DeviceInfo through the layout that the module version and model name select. LAN replies
 * take their own path: parseLanResponse walks a tagged frame into LanDeviceInfo and lanModelName
 * names its model.
 */
#include "discovery/discovery_protocol.h"

#include "net/ipv4_text.h"

#include <algorithm>
#include <cstdio>

#include "shell/fixed_field.h"

namespace {

// Short datagrams are classified as if padded with zeros: a receive buffer
// that was cleared before the read behaves the same way.
std::uint8_t byteAt(std::span<const std::uint8_t> d, std::size_t i) {
    return i < d.size() ? d[i] : std::uint8_t{0};
}

bool isVersionAnswer(std::span<const std::uint8_t> d) {
    return byteAt(d, 0) == 0x06 && byteAt(d, 4) == 0x00;
}

bool isFramedRecord(std::span<const std::uint8_t> d) {
    return byteAt(d, 0) == 0x05 && byteAt(d, 1) == 0x01;
}

// The span refers to the request bytes, not a copy, so they must outlive the send.
Classified followUp(std::span<const std::uint8_t> request) {
    Classified c;
    c.kind = Classified::Kind::FollowUp;
    c.followUp = request;
    return c;
}

std::string readSlot(std::span<const std::uint8_t> rec, const FieldSlot& slot) {
    if (!slot.present()) return {};
    return readField(rec, static_cast<std::size_t>(slot.offset),
                     static_cast<std::size_t>(slot.length));
}

void take(DeviceInfo& sInfo, std::span<const std::uint8_t> rec, const RecordLayout& layout,
          RecordField f) {
    sInfo.field(f) = readSlot(rec, layout[f]);
}

void takeRange(DeviceInfo& sInfo, std::span<const std::uint8_t> rec, const RecordLayout& layout,
               RecordField first, RecordField last) {
    for (int f = static_cast<int>(first); f <= static_cast<int>(last); ++f)
        take(sInfo, rec, layout, static_cast<RecordField>(f));
}

// Read at one fixed offset whatever the layout, so the version is known before a layout is chosen.
std::string moduleVersionOf(std::span<const std::uint8_t> rec) {
    return readField(rec, kModuleVersionOffset, kModuleVersionLength);
}

// Level and model name choose the layout, then every field, ModelName and ModuleVersion included,
// is reread from it; this parse always returns 0.
int parseMgr(std::span<const std::uint8_t> rec, DeviceInfo& sInfo) {
    sInfo.VersionLevel = versionLevel(moduleVersionOf(rec), Deliverable::mgr);
    sInfo.ModelName = readField(rec, 0, kModelNameLength);
    const RecordLayout& layout = layoutFor(
        Deliverable::mgr, chooseLayout(Deliverable::mgr, sInfo.ModelName, sInfo.VersionLevel));
    for (int f = 0; f < kRecordFieldCount; ++f)
        take(sInfo, rec, layout, static_cast<RecordField>(f));
    return 0;
}

// Subnet mask, gateway and wireless mode are read only for these firmware
// versions; other new-layout records leave them empty.
bool carriesNetmask(std::string_view moduleVersion) {
    // Prefix tests: "1.3.3" and "1.4.0" pass, "1.3.2" and "1.5" do not.
    return moduleVersion.starts_with("1.3.3") || moduleVersion.starts_with("1.3.4") ||
           moduleVersion.starts_with("1.4");
}

int parseKT41(std::span<const std::uint8_t> rec, std::uint8_t protocolVersion, DeviceInfo& sInfo) {
    constexpr Deliverable kt = Deliverable::KT41WMgr;
    sInfo.VersionLevel = versionLevel(moduleVersionOf(rec), kt);
    const RecordLayout& layout =
        layoutFor(kt, chooseLayout(kt, readField(rec, 0, kModelNameLength), sInfo.VersionLevel));
    // ModelName through Key is the first twelve fields; the netmask test below uses the
    // ModuleVersion read through the layout, not the fixed-offset one.
    takeRange(sInfo, rec, layout, RecordField::ModelName, RecordField::Key);
    // A reply to the old request is read only up to Key.
    if (protocolVersion == 0) return 0;
    take(sInfo, rec, layout, RecordField::WPAPSK);
    take(sInfo, rec, layout, RecordField::ModuleVersion);
    take(sInfo, rec, layout, RecordField::AutoDisconnect);
    if (!carriesNetmask(sInfo.ModuleVersion)) return 0;
    take(sInfo, rec, layout, RecordField::SubnetMask);
    take(sInfo, rec, layout, RecordField::Gateway);
    take(sInfo, rec, layout, RecordField::WirelessMode);
    return 0;
}

// The first four fields must end inside the datagram; what lies past a short
// datagram's end reads as empty.
constexpr std::size_t kQX41MinimumLength = 75;

// length is the datagram's size from the record's start and can exceed the copied bytes; 74 fails,
// 75 passes.
int parseQX41(std::span<const std::uint8_t> rec, std::size_t length, DeviceInfo& sInfo) {
    if (length < kQX41MinimumLength) return -1;
    takeRange(sInfo, rec, kQX41RecordLayouts[0], RecordField::ModelName, RecordField::WPAPSK);
    return 0;
}

// No padding or prefix: 4660 gives "1234".
std::string hexLower(std::uint32_t v) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "%x", v);
    return buf;
}

std::string macText(std::span<const std::uint8_t> b) {
    char buf[24];
    std::snprintf(buf, sizeof buf, "%02X:%02X:%02X:%02X:%02X:%02X", b[0], b[1], b[2], b[3], b[4],
                  b[5]);
    return buf;
}

}  // namespace

// length keeps the full remaining size even when the copy into bytes is cut at the buffer's size;
// a datagram no longer than the offset copies nothing. The record takes the protocol version
// current at this moment.
Classified ReplyClassifier::recordFrom(std::span<const std::uint8_t> d, std::size_t offset) const {
    Classified c;
    c.kind = Classified::Kind::Record;
    if (d.size() > offset) {
        const auto rest = d.subspan(offset);
        c.record.length = rest.size();
        std::copy_n(rest.begin(), std::min(rest.size(), c.record.bytes.size()),
                    c.record.bytes.begin());
    }
    c.record.protocolVersion = protocolVersion_;
    return c;
}

Classified ReplyClassifier::classify(std::span<const std::uint8_t> d) {
    if (d.empty()) return {};
    switch (program_) {
        case Deliverable::mgr:
            // The version answer is never a record: the read command goes back, and the reply to
            // it is cut by classifyFollowUp.
            if (isVersionAnswer(d)) {
                protocolVersion_ = byteAt(d, 5);
                isNewFormat_ = true;
                return followUp(kReadCommand);
            }
            if (isFramedRecord(d)) {
                isNewFormat_ = true;
                // A framed record with no version set earlier gets the implied version; one set by
                // an earlier answer is kept.
                if (protocolVersion_ == 0) protocolVersion_ = kImpliedProtocolVersion;
            } else {
                isNewFormat_ = false;
                protocolVersion_ = 0;
            }
            // A record that arrives unasked is cut at once, under the flags just set.
            return classifyFollowUp(d);
        case Deliverable::KT41WMgr:
            // Every datagram is answered at once, and whatever arrives next is
            // read as the record: after the read command from its frame header
            // on, after the old request from its first byte.
            isNewFormat_ = isVersionAnswer(d);
            protocolVersion_ = isNewFormat_ ? byteAt(d, 5) : 0;
            followUpOffset_ = isNewFormat_ ? kFrameHeaderLength : 0;
            return followUp(isNewFormat_ ? std::span<const std::uint8_t>(kReadCommand)
                                         : std::span<const std::uint8_t>(kOldRequest));
        case Deliverable::QX41WMgr:
            // The first datagram is the record itself, from byte 0.
            return recordFrom(d, 0);
        case Deliverable::QXLanMgr:
            break;
    }
    return {};
}

Classified ReplyClassifier::classifyFollowUp(std::span<const std::uint8_t> reply) {
    if (reply.empty()) return {};
    switch (program_) {
        case Deliverable::mgr:
            // The flag set by an earlier answer only holds while framed records
            // keep coming: anything else is an old-format record, version 0.
            if (isNewFormat_ && isFramedRecord(reply)) return recordFrom(reply, kFrameHeaderLength);
            isNewFormat_ = false;
            protocolVersion_ = 0;
            return recordFrom(reply, 0);
        case Deliverable::KT41WMgr:
            // The offset chosen by the latest classify call decides where the record starts.
            return recordFrom(reply, followUpOffset_);
        case Deliverable::QX41WMgr:
        case Deliverable::QXLanMgr:
            break;
    }
    return {};
}

int parseResponse(Deliverable program, const ReceivedRecord& record, std::uint32_t sender,
                  DeviceInfo& sInfo) {
    // Reset first, so a failed parse leaves no fields from an earlier reply.
    sInfo = DeviceInfo{};
    const std::span<const std::uint8_t> rec(record.bytes);
    int result = -1;
    switch (program) {
        case Deliverable::mgr:
            result = parseMgr(rec, sInfo);
            break;
        case Deliverable::KT41WMgr:
            result = parseKT41(rec, record.protocolVersion, sInfo);
            break;
        case Deliverable::QX41WMgr:
            result = parseQX41(rec, record.length, sInfo);
            break;
        case Deliverable::QXLanMgr:
            break;
    }
    if (result != 0) return result;
    sInfo.SourceIP = ipv4Text(sender);
    sInfo.ProtocolVersion = record.protocolVersion;
    // Only mgr keeps the IPAddress read from the record; the other programs take it from the
    // sender.
    if (program != Deliverable::mgr) sInfo.IPAddress = sInfo.SourceIP;
    return 0;
}

int parseLanResponse(std::span<const std::uint8_t> d, std::uint32_t sender, LanDeviceInfo& sInfo,
                     const std::function<void(const std::string&)>& onDeviceName) {
    const std::size_t length = d.size();
    // sInfo is touched only after this check, so a rejected frame leaves it unchanged, while a
    // walk that fails later keeps the items read so far.
    if (length == 0 || d[0] != 0xAA || d[length - 1] != 0x55) return -1;
    sInfo = LanDeviceInfo{};
    sInfo.SourceIP = ipv4Text(sender);

    // Each item is checked against the length before any of its bytes is read;
    // a failed check ends the walk like an unknown tag.
    std::size_t p = 1;
    while (p < length) {
        switch (d[p]) {
            case 0x01:  // MAC: tag, length byte, six bytes
                // The item spans p to p+7 and a byte must follow it: with p 1 and length 10, 9 <
                // 10 passes and bytes 3 to 8 form the MAC.
                if (!(p + 8 < length)) return -1;
                sInfo.MacAddress = macText(d.subspan(p + 2, 6));
                p += 8;
                break;
            case 0x02:
            case 0x06:
            case 0x09:
            case 0x07: {  // tag, length L, L bytes
                if (!(p + 1 < length)) return -1;
                const std::size_t n = d[p + 1];
                // The item ends at p+1+n and a byte must follow it, so p 1 with n 4 needs a length
                // above 6.
                if (!(p + 1 + n < length)) return -1;
                if (d[p] == 0x07) {
                    // Cut at 19 bytes and at the first zero byte; the callback gets each name item
                    // as soon as it is read.
                    const auto name = d.subspan(p + 2, std::min(n, kLanDeviceNameMax));
                    const auto end = std::find(name.begin(), name.end(), std::uint8_t{0});
                    sInfo.DeviceName.assign(name.begin(), end);
                    if (onDeviceName) onDeviceName(sInfo.DeviceName);
                }
                p += n + 2;
                break;
            }
            case 0x03:
            case 0x04:  // fixed six bytes, contents unused
                // Skipped without reading; only the position after them is checked.
                p += 6;
                if (!(p < length)) return -1;
                break;
            case 0x08:  // password state
                if (!(p + 3 < length)) return -1;
                sInfo.passwordState = d[p + 2] == 0x01 ? "Yes" : "None";
                p += 3;
                break;
            case 0x0A:  // model code, big-endian
                if (!(p + 4 < length)) return -1;
                // High byte first: 0x12 then 0x34 gives 0x1234, 4660.
                sInfo.modelCode = static_cast<std::uint32_t>(d[p + 2]) * 256u + d[p + 3];
                p += 4;
                break;
            case 0x0B:  // device mode
                if (!(p + 3 < length)) return -1;
                if (d[p + 2] == 0x01) sInfo.DeviceMode = "Normal";
                p += 3;
                break;
            // A 0x55 in a tag position ends the walk with success; in a well-formed frame it is
            // the closing byte.
            case 0x55:
                return 0;
            default:
                return -1;
        }
    }
    // Stepping past the end without meeting 0x55 fails.
    return -1;
}

// A device name with "41" as its fourth and fifth characters is itself the model name, as in
// "XYZ41-A"; otherwise the table is searched by code, and an unknown code shows in hex, so 4660
// gives "1234".
std::string lanModelName(std::uint32_t modelCode, std::string_view deviceName) {
    if (deviceName.size() >= 5 && deviceName[3] == '4' && deviceName[4] == '1')
        return std::string(deviceName);
    for (const ModuleModel& m : kModuleModelTable)
        if (m.code == modelCode) return std::string(m.name);
    return hexLower(modelCode);
}
