#pragma once
// The TCP text channel to a LAN module's command port 5001: the walk over the
// host interfaces (with the temporary ARP entry and host route that reach a
// module on another subnet), the connection, the login and the exchange of one
// command. Every LAN operation opens one, uses it once and closes it.

#include <array>
#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>

#include "lan/login_code.h"
#include "net/host_ip.h"
#include "net/net_routes.h"
#include "net/stop_wait.h"
#include "net/unique_fd.h"
#include "shell/worker_context.h"

inline constexpr std::uint16_t kCommandPort = 5001;
inline constexpr std::size_t kReplyMax = 128;

// What a LAN worker is handed by its window.
struct DeviceJob {
    std::string comPort;   // firmware upgrade only
    std::string ipText;    // the device's address as listed
    std::string macText;   // "00:90:E8:12:34:56"
    std::string password;  // login password, at most 8 characters; empty: none
    std::string filePath;  // firmware or web image
    // The program's switches that change the exchange.
    bool laEnabled = true;  // -o leaves out the ping setting
    bool debug = false;     // -d: debug boxes, no beep for a module without the ping setting
};

struct LanTiming {
    std::chrono::milliseconds connectTry{1000};      // one connection try, two tries in all
    std::chrono::milliseconds replyWait{2000};       // per send of a command
    std::chrono::milliseconds pauseAfterReply{100};  // the reading's pause between commands
    std::chrono::milliseconds readStart{500};        // before the reading logs in
    std::chrono::milliseconds failedPause{2000};     // after a command that failed

    LanTiming scaled(double factor) const;
};

// The five users of the channel and how they differ.
enum class ChannelUser { Read, Write, Reboot, Firmware, Upload };

struct ChannelProfile {
    int sendsPerCommand;
    bool pauseAfterReply;
    bool showsSocketFailed;  // "socket failed: %d" in a box
    int walkExhausted;       // every interface failed
    int loginNoReply;
    int loginRefused;
    // Trace lines of the interface walk (when the trace log is open).
    const char* traceArp;
    const char* traceRoute;
    const char* traceConnect;
    const char* traceExhausted;  // nullptr: none
};

inline constexpr std::array<ChannelProfile, 5> kChannelProfiles{{
    {3, true, true, -1, -3, -4, " ret1=%d \n", " ret2=%d \n", " connetTo=%d \n", nullptr},
    {2, false, true, -1, -3, -4, " ret1=%d \n", " ret2=%d \n", " connetTo=%d \n", nullptr},
    {2, false, false, -3, -6, -5, " err1=%d \n", " err2=%d \n", " ret=%d \n", " return=-3 \n"},
    {2, false, false, -3, -6, -5, " err1=%d \n", " err2=%d \n", " ret=%d \n", " return=-3 \n"},
    {2, false, false, -3, -6, -5, " err1=%d \n", " err2=%d \n", " ret=%d \n", " return=-3 \n"},
}};

constexpr const ChannelProfile& channelProfile(ChannelUser u) {
    return kChannelProfiles[static_cast<std::size_t>(u)];
}

inline constexpr std::string_view kConnectText = "connect to device...";
inline constexpr std::string_view kLoginText = "login to device...";

class CommandChannel {
  public:
    CommandChannel(ChannelUser user, const HostAddressTable& hostIp, NetRoutes& routes,
                   WorkerContext& ctx, const LanTiming& timing);
    // Closes the socket and removes the interface's entries.
    ~CommandChannel();
    CommandChannel(const CommandChannel&) = delete;
    CommandChannel& operator=(const CommandChannel&) = delete;

    // 0 connected; -1 no device address (and, reading and writing, every
    // interface failed); -2 stop requested; -3 every interface failed (others).
    int connectToDevice(const std::string& ipText, const std::string& macText);
    // The reply text's length (0 or more), -1 closed or failed, -2 malformed,
    // -3 no answer after every send. The reply area keeps the last good reply.
    int sendCommand(std::string_view command);
    const std::string& reply() const { return reply_; }
    // 0 logged in, else the user's no-answer or refused code.
    int login(std::string_view password, const XteaKey& key);
    void close();

    int interfaceIndex() const { return interfaceIndex_; }

  private:
    int connectTo();
    bool waitFor(short events, std::chrono::milliseconds wait);
    void removeEntries();

    const ChannelProfile& profile_;
    const HostAddressTable& hostIp_;
    NetRoutes& routes_;
    WorkerContext& ctx_;
    LanTiming timing_;
    UniqueFd sock_;
    std::uint32_t device_ = 0;  // network order
    std::array<std::uint8_t, 6> mac_{};
    int interfaceIndex_ = -1;
    bool entriesSet_ = false;
    std::string reply_;
};
