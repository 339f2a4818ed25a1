/*
 * Builds and encodes what simulated discovery modules send back. classifyRequest names a datagram
 * by its leading bytes. answersFor maps each request to an answer kind per generation, and
 * makeWifi and makeLan build devices around those maps. encodeAnswer turns one answer into bytes
 * from the device's record, its LAN identity or its write faults. buildRecord fills a ModuleRecord
 * from named field values through the layout tables.
 */
#include "devsim/simulated_device.h"

#include "net/ipv4_text.h"

#include <arpa/inet.h>

#include <cstdio>
#include <stdexcept>

#include "shell/fixed_field.h"

namespace devsim {

// Framed requests all start with 05 and differ only in the fifth byte. The legacy write must be
// exactly three bytes, while old and LAN requests only need their three-byte prefix. For example,
// 05 01 00 00 02 plus a record is FramedWrite, and AA 11 55 00 is Unknown. LegacyRecord is never
// returned here.
Request classifyRequest(const std::uint8_t* d, std::size_t len) {
    if (len >= 5 && d[0] == 0x05 && d[4] == 0x01) return Request::NewProbe;
    if (len >= 5 && d[0] == 0x05 && d[4] == 0x03) return Request::ReadCommand;
    if (len >= 5 && d[0] == 0x05 && d[4] == 0x02) return Request::FramedWrite;
    if (len == 3 && d[0] == 0xAA && d[1] == 0x11 && d[2] == 0x55) return Request::LegacyWrite;
    if (len >= 3 && d[0] == 0x55 && d[1] == 0x11 && d[2] == 0xAA) return Request::OldRequest;
    if (len >= 3 && d[0] == 0x55 && d[1] == 0x01 && d[2] == 0xAA) return Request::LanRequest;
    return Request::Unknown;
}

// Unknown, and any value outside the enum, fall through to the shared "unknown".
const char* requestName(Request r) {
    switch (r) {
        case Request::NewProbe:
            return "probe";
        case Request::ReadCommand:
            return "read";
        case Request::OldRequest:
            return "old";
        case Request::LanRequest:
            return "lan";
        case Request::FramedWrite:
            return "write";
        case Request::LegacyWrite:
            return "legacy-write";
        case Request::LegacyRecord:
            return "legacy-record";
        case Request::Unknown:
            break;
    }
    return "unknown";
}

// Requests left out of the map get no entry. alsoOldRequest adds OldRequest to BareRecord for
// every Wi-Fi generation, which changes nothing for BareOld and is ignored for Lan.
std::map<Request, Answer> answersFor(Generation g, bool alsoOldRequest) {
    std::map<Request, Answer> m;
    switch (g) {
        case Generation::VersionAndFramed:
            m[Request::NewProbe] = Answer::VersionAnswer;
            m[Request::ReadCommand] = Answer::FramedRecord;
            m[Request::FramedWrite] = Answer::WriteStatus;
            break;
        case Generation::FramedOnly:
            m[Request::NewProbe] = Answer::FramedRecord;
            m[Request::ReadCommand] = Answer::FramedRecord;
            m[Request::FramedWrite] = Answer::WriteStatus;
            break;
        case Generation::BareOld:
            // Old firmware answers whatever it is asked with its bare record.
            m[Request::NewProbe] = Answer::BareRecord;
            m[Request::OldRequest] = Answer::BareRecord;
            break;
        case Generation::Lan:
            m[Request::LanRequest] = Answer::LanReply;
            break;
    }
    if (alsoOldRequest && g != Generation::Lan) m[Request::OldRequest] = Answer::BareRecord;
    return m;
}

// The record starts zeroed. Field names not in kRecordFieldNames are ignored, and fields missing
// from the map or from the layout stay zero. WEP is chosen only for an EncryType of exactly "WEP".
ModuleRecord buildRecord(LayoutKind kind, const std::map<std::string, std::string>& fields) {
    ModuleRecord r{};
    const RecordLayout& layout = kRecordLayouts[static_cast<std::size_t>(kind)];
    const auto encry = fields.find("EncryType");
    const bool wep = encry != fields.end() && encry->second == "WEP";
    for (int i = 0; i < kRecordFieldCount; ++i) {
        auto it = fields.find(std::string(kRecordFieldNames[i]));
        if (it == fields.end()) continue;
        const FieldSlot slot = layout.fields[static_cast<std::size_t>(i)];
        if (!slot.present()) continue;
        const auto f = static_cast<RecordField>(i);
        // When Key and WPAPSK share an offset, only one of them is written. For example, with
        // EncryType "WPA2" and both given, only WPAPSK lands in the slot.
        const bool shared = layout[RecordField::Key].offset == layout[RecordField::WPAPSK].offset;
        if (shared && ((f == RecordField::Key && !wep) || (f == RecordField::WPAPSK && wep)))
            continue;
        writeField(r, static_cast<std::size_t>(slot.offset), static_cast<std::size_t>(slot.length),
                   it->second);
    }
    return r;
}

SimulatedDevice makeWifi(in_addr_t address, Generation g, ModuleRecord record, bool alsoOldRequest,
                         std::uint8_t protocolVersion) {
    SimulatedDevice d;
    d.address = address;
    d.generation = g;
    d.answers = answersFor(g, alsoOldRequest);
    d.protocolVersion = protocolVersion;
    d.record = record;
    return d;
}

SimulatedDevice makeLan(in_addr_t address, LanIdentity identity) {
    SimulatedDevice d;
    d.address = address;
    d.generation = Generation::Lan;
    d.answers = answersFor(Generation::Lan, false);
    d.lan = std::move(identity);
    return d;
}

std::vector<std::uint8_t> encodeLanReply(const LanIdentity& id, in_addr_t address) {
    std::vector<std::uint8_t> out{0xAA};
    out.push_back(0x01);  // MAC
    out.push_back(0x06);
    out.insert(out.end(), id.mac.begin(), id.mac.end());
    const auto* ip = reinterpret_cast<const std::uint8_t*>(&address);
    out.insert(out.end(),
               {0x02, 0x04, ip[0], ip[1], ip[2], ip[3]});  // address item, skipped by readers
    out.insert(out.end(), {0x03, 0x00, 0x00, 0x00, 0x00, 0x00});  // fixed item, skipped
    const std::size_t nameLen = std::min<std::size_t>(id.name.size(), 255);
    out.push_back(0x07);
    out.push_back(static_cast<std::uint8_t>(nameLen));
    out.insert(out.end(), id.name.begin(), id.name.begin() + static_cast<std::ptrdiff_t>(nameLen));
    out.insert(out.end(), {0x08, 0x01, static_cast<std::uint8_t>(id.passwordSet ? 1 : 0)});
    out.insert(out.end(), {0x0A, 0x02, static_cast<std::uint8_t>(id.modelCode >> 8),
                           static_cast<std::uint8_t>(id.modelCode & 0xFF)});
    out.insert(out.end(), {0x0B, 0x01, static_cast<std::uint8_t>(id.normalMode ? 1 : 0)});
    out.push_back(0x55);
    return out;
}

// With the presets this holds only for VersionAndFramed and FramedOnly, since BareOld and Lan maps
// have no FramedWrite entry.
bool takesFramedWrite(const SimulatedDevice& d) {
    const auto it = d.answers.find(Request::FramedWrite);
    return it != d.answers.end() && it->second == Answer::WriteStatus;
}

bool takesLegacyWrite(const SimulatedDevice& d) {
    return d.generation != Generation::Lan;
}

// For example, status FF gives 06 00 00 00 FF. Short drops the status to 06 00 00 00, Long gives
// 06 00 00 00 FF 00, and None sends nothing at all.
std::vector<std::uint8_t> encodeWriteStatus(const SimulatedDevice& d, std::uint8_t writeStatus) {
    std::vector<std::uint8_t> out{0x06, 0x00, 0x00, 0x00, writeStatus};
    switch (d.writeFaults.reply) {
        case WriteFaults::Reply::Status:
            break;
        case WriteFaults::Reply::None:
            out.clear();
            break;
        case WriteFaults::Reply::Short:
            out.pop_back();
            break;
        case WriteFaults::Reply::Long:
            out.push_back(0x00);
            break;
    }
    return out;
}

// None yields an empty vector. VersionAnswer is always six bytes, and FramedRecord is the five
// header bytes followed by the whole record.
std::vector<std::uint8_t> encodeAnswer(const SimulatedDevice& d, Answer a) {
    std::vector<std::uint8_t> out;
    switch (a) {
        case Answer::None:
            break;
        case Answer::VersionAnswer:
            out = {0x06, 0x00, 0x00, 0x00, 0x00, d.protocolVersion};
            break;
        case Answer::FramedRecord:
            out = {0x05, 0x01, 0x00, 0x00, 0x00};
            out.insert(out.end(), d.record.begin(), d.record.end());
            break;
        case Answer::BareRecord:
            out.assign(d.record.begin(), d.record.end());
            break;
        case Answer::LanReply:
            // liveIdentity is called afresh for each answer, so a LAN module's reply follows its
            // current settings rather than the identity it was built with.
            out = encodeLanReply(d.liveIdentity ? d.liveIdentity() : d.lan, d.address);
            break;
        case Answer::WriteStatus:
            out = encodeWriteStatus(d, d.writeFaults.status);
            break;
    }
    return out;
}

in_addr_t parseAddress(const std::string& dotted) {
    const auto a = parseIpv4Net(dotted);
    if (!a) throw std::invalid_argument("not an IPv4 address: " + dotted);
    return *a;
}

std::string formatMac(const std::array<std::uint8_t, 6>& m) {
    // The buffer holds seventeen characters plus the terminating zero, and the hex digits are
    // upper case.
    char buf[18];
    std::snprintf(buf, sizeof buf, "%02X:%02X:%02X:%02X:%02X:%02X", m[0], m[1], m[2], m[3], m[4],
                  m[5]);
    return buf;
}

}  // namespace devsim
