#pragma once
// The UDP endpoint of the Wi-Fi settings exchange: one socket bound to local
// port 6000 on any address, talking to one module's port 5000.
//
// Like every socket of this project, the endpoint keeps only datagrams whose
// source address is the module it writes to (any source port); whatever else
// reaches port 6000 is read and dropped, so no other host can end a save or
// pass for the module.
//
// Windows watch fd() with a QSocketNotifier (read) and call receive() until it
// gives nullopt; mgrctl calls receiveFor(). Not thread-safe: one owner.

#include <chrono>
#include <cstdint>
#include <optional>
#include <span>
#include <stop_token>
#include <string>
#include <vector>

#include "discovery/module_record.h"
#include "net/unique_fd.h"
#include "shell/deliverable.h"
#include "wifi/settings_datagrams.h"
#include "wifi/wifi_timing.h"

enum class EndpointResult {
    Ok = 0,
    SocketFailed = -1,  // socket() failed
    BindFailed = -2,    // the local port is taken (EADDRINUSE) or not ours to bind
    SendFailed = -3,    // sendto() failed or sent fewer bytes
    NotOpen = -4,       // send on an endpoint that was not opened
};

// Our wording for the message list / stderr ("bind to local port 6000 failed:
// Address already in use"). The window shows kSaveSendFailed for every
// failure; this text is the detail.
std::string endpointErrorText(EndpointResult r, int savedErrno, std::uint16_t localPort);

class WifiEndpoint {
  public:
    WifiEndpoint() = default;
    WifiEndpoint(WifiEndpoint&&) noexcept = default;
    WifiEndpoint& operator=(WifiEndpoint&&) noexcept = default;
    WifiEndpoint(const WifiEndpoint&) = delete;
    WifiEndpoint& operator=(const WifiEndpoint&) = delete;

    // Points the endpoint at `module` (host order): opens a non-blocking UDP
    // socket bound to 0.0.0.0:`localPort` (no SO_REUSEADDR: a port in use is
    // BindFailed), remembers `module`:`modulePort` as the destination. An
    // endpoint already open with the same local port keeps its socket and only
    // changes its destination (and drops what is queued). On failure the
    // endpoint is closed and error() holds errno.
    EndpointResult open(std::uint32_t module, std::uint16_t localPort = kWifiLocalPort,
                        std::uint16_t modulePort = kWifiModulePort);
    void close();
    bool isOpen() const { return fd_.valid(); }

    // The socket, for a QSocketNotifier; -1 when closed.
    int fd() const { return fd_.get(); }
    std::uint32_t module() const { return module_; }
    // The local port actually bound (useful with localPort 0 in tests); 0 when closed.
    std::uint16_t localPort() const { return boundPort_; }
    // errno of the last failure.
    int error() const { return error_; }

    // One datagram to the module.
    EndpointResult send(std::span<const std::uint8_t> datagram);

    // The next datagram from the module, without waiting; nullopt when none is
    // queued (or the endpoint is closed). Datagrams from other addresses are
    // consumed and skipped. An empty datagram is returned as an empty vector.
    std::optional<std::vector<std::uint8_t>> receive();

    // Waits up to `wait` (cut short by `stop`) for the next datagram from the module.
    std::optional<std::vector<std::uint8_t>> receiveFor(std::chrono::milliseconds wait,
                                                        const std::stop_token& stop = {});

    // Reads and drops everything queued: called before a new save, so a late
    // reply to an earlier save is never taken for the new one's.
    void discardPending();

  private:
    UniqueFd fd_;
    std::uint32_t module_ = 0;
    std::uint16_t modulePort_ = kWifiModulePort;
    std::uint16_t boundPort_ = 0;
    int error_ = 0;
};

// ---- blocking writes for mgrctl and the tests ---------------------------------

struct FramedWriteOutcome {
    EndpointResult sent = EndpointResult::Ok;
    std::optional<SettingsWriteReply> reply;  // nullopt: no 5-byte reply within the wait
    // kSaveSendFailed, kSaveNoResponse, or writeStatusMessage(reply->status).
    std::string_view message;
    bool ok() const { return reply && reply->status == WriteStatus::Accepted; }
};

// Discards what is queued, sends the SettingsWriteRequest and waits up to
// `wait` for the first 5-byte datagram from the module (other lengths are
// ignored). KT41WMgr's window waits five ticks: pass 5 * timing.tick.
FramedWriteOutcome writeFramed(WifiEndpoint& endpoint, const ModuleRecord& record,
                               std::chrono::milliseconds wait, const std::stop_token& stop = {});

// Sends the two LegacyWrite datagrams with `pause` between them (see
// legacyWritePause()). No reply is expected.
EndpointResult writeLegacy(WifiEndpoint& endpoint, const ModuleRecord& record,
                           std::chrono::milliseconds pause, const std::stop_token& stop = {});
