#pragma once
// The datagrams that write (and read back) a Wi-Fi module's settings over UDP,
// and what the modules send back. Pure byte handling: no sockets here; the
// endpoint is wifi/wifi_endpoint.h.
//
// Module side: UDP port 5000. Tool side: local port 6000.
//
//   SettingsWriteRequest  05 01 00 00 02 + 256-byte record     (261 bytes)
//   SettingsWriteReply    exactly 5 bytes; byte 4 is the status (bytes 0-3 not examined)
//   LegacyRead            55 11 AA; answer: the bare 256-byte record, old layout
//   LegacyWrite           AA 11 55, then the bare record as a second datagram; no answer

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "discovery/device_info.h"
#include "discovery/discovery_protocol.h"
#include "discovery/module_record.h"
#include "shell/deliverable.h"
#include "wifi/wifi_timing.h"

inline constexpr std::uint16_t kWifiModulePort = 5000;
inline constexpr std::uint16_t kWifiLocalPort = 6000;

// ---- requests ------------------------------------------------------------------

inline constexpr std::array<std::uint8_t, 5> kSettingsWriteHeader{0x05, 0x01, 0x00, 0x00, 0x02};
inline constexpr std::size_t kSettingsWriteRequestLength = 261;
using SettingsWriteRequest = std::array<std::uint8_t, kSettingsWriteRequestLength>;

// The header, then the record.
SettingsWriteRequest settingsWriteRequest(const ModuleRecord& record);

// The same three bytes as discovery's old request.
inline constexpr std::array<std::uint8_t, 3> kLegacyRead = kOldRequest;
inline constexpr std::array<std::uint8_t, 3> kLegacyWriteHeader{0xAA, 0x11, 0x55};

// LegacyWrite is two datagrams: send `header`, then (after legacyWritePause())
// `record`.
struct LegacyWrite {
    std::array<std::uint8_t, 3> header = kLegacyWriteHeader;
    ModuleRecord record{};
};
LegacyWrite legacyWrite(const ModuleRecord& record);

// ---- how each program writes -----------------------------------------------------

enum class WifiWriteKind {
    Framed,  // SettingsWriteRequest, 5-byte status reply
    Legacy,  // LegacyWrite, no reply
};

// KT41WMgr: always Framed. QX41WMgr: always Legacy. mgr: Framed when the module
// answered in the framed protocol (its row's ProtocolVersion is not 0), else
// Legacy.
WifiWriteKind writeKindFor(Deliverable program, std::uint8_t protocolVersion);

// The pause between the two LegacyWrite datagrams: timing.legacyWritePause in
// mgr, zero in QX41WMgr (back to back) and elsewhere.
std::chrono::milliseconds legacyWritePause(Deliverable program, const WifiTiming& timing);

// ---- the status reply --------------------------------------------------------------

enum class WriteStatus {
    Accepted,              // 0x00
    IncorrectDataLength,   // 0xFF
    UnsupportedCommand,    // 0xFE
    IncorrectDataContent,  // 0xFD
    UnknownError,          // 0xFC
    UnknownResponse,       // any other byte: ends the save as a failure
};

struct SettingsWriteReply {
    std::uint8_t statusByte = 0;  // byte 4 as received
    WriteStatus status = WriteStatus::Accepted;
};

inline constexpr std::size_t kSettingsWriteReplyLength = 5;

// A datagram of exactly 5 bytes; any other length (also 4 or 6) is not a
// reply and gives nullopt.
std::optional<SettingsWriteReply> parseSettingsWriteReply(std::span<const std::uint8_t> datagram);

WriteStatus writeStatusOf(std::uint8_t statusByte);
std::uint8_t writeStatusByte(WriteStatus s);  // UnknownResponse gives 0x01

inline constexpr std::string_view kSaveOk = "Save to Module OK";
inline constexpr std::string_view kSaveFailedLength =
    "Save to Module FAILED, INCORRECT DATA LENGTH";
inline constexpr std::string_view kSaveFailedUnsupported =
    "Save to Module FAILED, UNSUPPORTED COMMAND";
inline constexpr std::string_view kSaveFailedContent =
    "Save to Module FAILED, INCORRECT DATA CONTENT";
inline constexpr std::string_view kSaveFailedUnknownError = "Save to Module FAILED, UNKNOWN ERROR";
// A status none of the five: the wait ends with this (a failure reported as a
// success would be the worse fault).
inline constexpr std::string_view kSaveFailedUnknownResponse =
    "Save to Module FAILED, unknown error";
inline constexpr std::string_view kSaveNoResponse =
    "Save to Module FAILED, NO RESPONSE, please try again!";
// Building or sending failed (lower-case "module", as the program writes it).
inline constexpr std::string_view kSaveSendFailed = "Save to module FAIL!";

// The one table from status to message: Accepted gives kSaveOk (shown once the
// wait is over), the others their failure message.
std::string_view writeStatusMessage(WriteStatus s);

// ---- anything a module sends to port 6000 ------------------------------------

enum class ModuleAnswerKind {
    Nothing,       // empty, or matches nothing below
    WriteReply,    // exactly 5 bytes: `reply`
    LegacyRecord,  // an answer to LegacyRead: `info` parsed as QX41WMgr parses it
};

struct ModuleAnswer {
    ModuleAnswerKind kind = ModuleAnswerKind::Nothing;
    SettingsWriteReply reply;  // WriteReply
    ModuleRecord record{};     // LegacyRecord: the bytes as received, zero past the end
    DeviceInfo info;           // LegacyRecord: IPAddress and SourceIP are `sender`
};

// Classifies one datagram that arrived from `sender` (host order). A legacy
// record is read with discovery's QX41WMgr rules (old layout at full slot
// widths; it must be longer than 74 bytes). Bounds-checked for any input.
ModuleAnswer parseModuleAnswer(std::span<const std::uint8_t> datagram, std::uint32_t sender);

// "Response from " + the sender's dotted address: ReFresh's message line.
inline constexpr std::string_view kResponseFrom = "Response from ";
