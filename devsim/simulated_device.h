#pragma once
// The modules' side of discovery. A SimulatedDevice says what one module
// answers to each request; the presets are the three generations of Wi-Fi
// modules and the LAN module. Faults make it misbehave on purpose.

#include <netinet/in.h>

#include <array>
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "discovery/module_record.h"

namespace devsim {

// OldRequest (55 11 AA) is also the legacy read of the settings exchange.
// LegacyRecord is the bare record that follows a LegacyWrite from the same
// sender; classifyRequest cannot tell it alone, the server names it.
enum class Request {
    NewProbe,
    ReadCommand,
    OldRequest,
    LanRequest,
    FramedWrite,  // 05 01 00 00 02 + record
    LegacyWrite,  // AA 11 55, the record follows as the next datagram
    LegacyRecord,
    Unknown
};
Request classifyRequest(const std::uint8_t* data, std::size_t len);
const char* requestName(Request r);

// What a module sends back for one request.
enum class Answer {
    None,
    VersionAnswer,  // 06 00 00 00 00 <protocol version>
    FramedRecord,   // 05 01 00 00 00 + record
    BareRecord,     // the record alone
    LanReply,       // AA <tagged items> 55
    WriteStatus,    // 06 00 00 00 <status>, shaped by WriteFaults
};

enum class Generation {
    VersionAndFramed,  // probe -> version answer, read command -> framed record
    FramedOnly,        // probe and read command -> framed record
    BareOld,           // probe and old request -> bare record
    Lan,               // LAN request -> tagged reply
};

struct Faults {
    bool silent = false;                 // answers nothing
    std::chrono::milliseconds delay{0};  // every answer this late
    int copies = 1;                      // each answer sent this many times
    int truncateTo = -1;                 // cut every answer to this many bytes
    bool garbage = false;                // answers random bytes of the right length
};

inline constexpr std::uint8_t kWriteAccepted = 0x00;
inline constexpr std::uint8_t kWriteBadLength = 0xFF;
// A framed write carries the five header bytes and the whole record.
inline constexpr std::size_t kFramedWriteLength = 261;

// How a module answers a framed settings write. The record is stored when the
// status is "accepted", whatever becomes of the answer on its way.
struct WriteFaults {
    enum class Reply {
        Status,  // 5 bytes
        None,    // takes the write, says nothing
        Short,   // 4 bytes: the status is missing
        Long,    // 6 bytes: one byte too many
    };
    std::uint8_t status = kWriteAccepted;
    Reply reply = Reply::Status;
    std::chrono::milliseconds delay{0};  // on top of Faults::delay
};

struct LanIdentity {
    std::array<std::uint8_t, 6> mac{};
    std::string name;
    bool passwordSet = false;
    std::uint16_t modelCode = 0;
    bool normalMode = true;
};

struct SimulatedDevice {
    in_addr_t address = 0;  // network byte order
    Generation generation = Generation::VersionAndFramed;
    std::map<Request, Answer> answers;  // filled from the generation by makeWifi/makeLan
    std::uint8_t protocolVersion = 7;
    ModuleRecord record{};
    LanIdentity lan;
    Faults faults;
    WriteFaults writeFaults;
    // Where a LAN module's discovery answer takes its name and password state
    // from while it runs (its command port's settings), so that a module is
    // found again with what was written to it; empty: from `lan`.
    std::function<LanIdentity()> liveIdentity;
    // The MAC of the device's own link ("00:90:E8:00:00:40"), for setting up
    // its interface; empty when the fleet does not say.
    std::string linkMac;
};

std::map<Request, Answer> answersFor(Generation g, bool alsoOldRequest);

// A module record filled in the given layout from field values by name
// ("ModelName", "SSID", ...). Key and WPAPSK share a slot in the newer
// layouts: the WEP key is written there when EncryType is "WEP", the
// pre-shared key otherwise.
ModuleRecord buildRecord(LayoutKind layout, const std::map<std::string, std::string>& fields);

SimulatedDevice makeWifi(in_addr_t address, Generation g, ModuleRecord record,
                         bool alsoOldRequest = false, std::uint8_t protocolVersion = 7);
SimulatedDevice makeLan(in_addr_t address, LanIdentity identity);

// Whether the device takes settings writes of each kind at all: framed ones
// need firmware that speaks the framed protocol, the legacy write every Wi-Fi
// module knows.
bool takesFramedWrite(const SimulatedDevice& d);
bool takesLegacyWrite(const SimulatedDevice& d);

// The datagram a device sends for one answer (before faults). WriteStatus
// answers with `writeStatus` in the shape the device's WriteFaults ask for.
std::vector<std::uint8_t> encodeWriteStatus(const SimulatedDevice& d, std::uint8_t writeStatus);
std::vector<std::uint8_t> encodeAnswer(const SimulatedDevice& d, Answer a);
std::vector<std::uint8_t> encodeLanReply(const LanIdentity& id, in_addr_t address);

// A fleet file's address (net/ipv4_text.h), network order; throws on a bad text.
in_addr_t parseAddress(const std::string& dotted);
std::string formatMac(const std::array<std::uint8_t, 6>& mac);

}  // namespace devsim
