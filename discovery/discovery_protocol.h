#pragma once
// Discovery on UDP port 5000 of the modules: the requests, how a reply is
// classified, and how it is parsed into a DeviceInfo. Pure byte handling: no
// sockets here, so the same code serves the worker, mgrctl, the simulator
// tests and the fuzz targets.
//
// Replies carry no transaction number. A reply is classified by its first
// bytes only, and the device is identified by the sender address and, for
// duplicates, by its MAC text.

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>

#include "discovery/device_info.h"
#include "discovery/module_record.h"
#include "shell/deliverable.h"

inline constexpr std::uint16_t kDiscoveryPort = 5000;

// Bytes 1-3 of the five-byte requests have no known meaning: sent as zero, and
// never examined in replies.
inline constexpr std::array<std::uint8_t, 5> kNewProbe{0x05, 0x00, 0x00, 0x00, 0x01};
inline constexpr std::array<std::uint8_t, 5> kReadCommand{0x05, 0x00, 0x00, 0x00, 0x03};
inline constexpr std::array<std::uint8_t, 3> kOldRequest{0x55, 0x11, 0xAA};
inline constexpr std::array<std::uint8_t, 3> kLanRequest{0x55, 0x01, 0xAA};

enum class DiscoveryRequest { NewProbe, ReadCommand, OldRequest, LanRequest };

constexpr std::span<const std::uint8_t> requestBytes(DiscoveryRequest r) {
    switch (r) {
        case DiscoveryRequest::NewProbe:
            return kNewProbe;
        case DiscoveryRequest::ReadCommand:
            return kReadCommand;
        case DiscoveryRequest::OldRequest:
            return kOldRequest;
        case DiscoveryRequest::LanRequest:
            return kLanRequest;
    }
    return kNewProbe;
}

// A new-format record is framed by five header bytes (05 01 and three unused).
inline constexpr std::size_t kFrameHeaderLength = 5;
// A framed record heard while no version answer has set the version counts as
// protocol version 13.
inline constexpr std::uint8_t kImpliedProtocolVersion = 13;

// The record part of one reply. `bytes` is a zero-padded copy: a short reply
// reads as zeros past its end. `length` is how many bytes the reply had from
// the record's start (it may exceed 256; QX41WMgr checks it).
struct ReceivedRecord {
    ModuleRecord bytes{};
    std::size_t length = 0;
    // The value for sInfo.ProtocolVersion and the row: 0 for old-format replies.
    std::uint8_t protocolVersion = 0;
};

struct Classified {
    enum class Kind {
        // Nothing to do: an empty datagram, a follow-up that never came, or a
        // datagram this program does not read this way (QXLanMgr).
        Nothing,
        // Send `followUp` at once to the module that sent the datagram, wait up
        // to the reply wait (2 s by default) for that module's next datagram,
        // and hand it to classifyFollowUp(), or an empty span when nothing
        // came. That reply is never passed to classify(). With several modules
        // answering one broadcast, another module's datagram must not be
        // taken for this one's record.
        FollowUp,
        // `record` is ready for parseResponse().
        Record,
    };
    Kind kind = Kind::Nothing;
    std::span<const std::uint8_t> followUp;
    ReceivedRecord record;
};

// Reply classification of the Wi-Fi programs. One object lives as long as the
// program: in mgr the protocol version and the new-format flag are kept from
// one datagram to the next, across host interfaces and searches: one module's
// version answer still governs the framed records of modules heard later.
// Not thread-safe; the search worker is its only user while it runs.
//
// Receive loop of a Wi-Fi program, per received datagram `d`; `sender` is the
// sender of the datagram that carried the record (the follow-up's, if any):
//
//   Classified c = replies.classify(d);
//   if (c.kind == Classified::Kind::FollowUp) {
//       send(c.followUp, sender of d);
//       c = replies.classifyFollowUp(nextFrom(sender of d, timing.replyWait));  // {} on time-out
//   }
//   if (c.kind == Classified::Kind::Record) {
//       DeviceInfo sInfo;
//       if (parseResponse(program, c.record, sender, sInfo) == 0)
//           onGui([&] { table.addDevice(c.record.bytes, sInfo); });
//   }
//
// mgr:      a version answer (06 .. .. .. 00 v) sets the version and asks for a
//           FollowUp with the read command; any other datagram is a Record.
// KT41WMgr: every datagram asks for a FollowUp: the read command after a version
//           answer (the follow-up is read from byte 5), the old request otherwise
//           (read from byte 0, version 0).
// QX41WMgr: every datagram is a Record from byte 0, version 0.
// QXLanMgr: Nothing; its datagrams go to parseLanResponse().
class ReplyClassifier {
  public:
    explicit ReplyClassifier(Deliverable program) : program_(program) {}

    Classified classify(std::span<const std::uint8_t> datagram);
    Classified classifyFollowUp(std::span<const std::uint8_t> reply);

    Deliverable program() const { return program_; }
    std::uint8_t protocolVersion() const { return protocolVersion_; }
    bool isNewFormat() const { return isNewFormat_; }

  private:
    Classified recordFrom(std::span<const std::uint8_t> datagram, std::size_t offset) const;

    Deliverable program_;
    std::uint8_t protocolVersion_ = 0;
    bool isNewFormat_ = false;
    std::size_t followUpOffset_ = 0;  // KT41WMgr: where the pending follow-up's record starts
};

// Fills sInfo from a classified record and the sender address (host order).
// Returns 0 when the device may be listed, -1 when not.
//  mgr:      every field through the layout its ModelName and VersionLevel select.
//  KT41WMgr: fields in record order up to Key; WPAPSK, ModuleVersion and
//            AutoDisconnect only for a new-protocol reply; SubnetMask, Gateway and
//            WirelessMode only for versions "1.3.3", "1.3.4" and "1.4...".
//  QX41WMgr: full slot widths; -1 unless the reply is longer than 74 bytes.
// SourceIP is the sender; KT41WMgr and QX41WMgr also put the sender in place of
// the payload's IPAddress (their tables have no separate sender column).
int parseResponse(Deliverable program, const ReceivedRecord& record, std::uint32_t sender,
                  DeviceInfo& sInfo);

// The message box caption of QXLanMgr's -d switch for a name just parsed.
inline constexpr std::string_view kLanNameDebugCaption = "info.DeviceName in parseResponse";

// QXLanMgr's tagged reply: AA, items, 55. Returns 0 when the end tag was reached,
// -1 otherwise (the datagram is ignored). `onDeviceName` (for the -d switch) is
// called with each name item as it is read, also in a reply rejected later.
// sInfo.ModelName is left empty: the device table derives it.
int parseLanResponse(std::span<const std::uint8_t> datagram, std::uint32_t sender,
                     LanDeviceInfo& sInfo,
                     const std::function<void(const std::string&)>& onDeviceName = {});

struct ModuleModel {
    std::uint16_t code;
    std::string_view name;
};

// LAN module model codes, searched first to last; the first match wins.
inline constexpr std::array<ModuleModel, 23> kModuleModelTable{{
    {0x0A01, "NX-310M"},    {0x0A03, "TALU"},       {0x0A04, "Lumen-611S"}, {0x0A05, "WX-520M"},
    {0x0A06, "NX-311M"},    {0x0A07, "HR-500"},     {0x0A09, "WX-740M"},    {0x0A0B, "GRIDON-900"},
    {0x0A0E, "GRIDON-800"}, {0x0A13, "NX-320S"},    {0x0A14, "CLX-472"},    {0x0A21, "ZT-5173-L"},
    {0x0A24, "ZT5173-2L"},  {0x0A10, "Lumen-611W"}, {0x0A17, "QX-3200LAN"}, {0x0A0D, "WX-521M"},
    {0x0A19, "Lumen-611S"}, {0x0A20, "Lumen-611W"}, {0x0B20, "QX-3300LAN"}, {0x0B2A, "QX-5100L"},
    {0x0A23, "QX-3200LAN"}, {0x0A32, "QX-3300LAN"}, {0x0A42, "QX-5100LAN"},
}};

// The model name shown for a LAN module: the table's name for its code, else
// the code in lower-case hex; a device name with "41" at its 4th and 5th
// characters (the QX41 family) is shown as it is.
std::string lanModelName(std::uint32_t modelCode, std::string_view deviceName);
