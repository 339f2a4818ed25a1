#pragma once
// Restarts a LAN module: connect, log in, "$SYCR".

#include "lan/command_channel.h"
#include "lan/lan_results.h"

class LanRebooter {
  public:
    LanRebooter(const HostAddressTable& hostIp, NetRoutes& routes, DeviceJob job,
                const XteaKey& key, LanTiming timing = {});

    // The worker body: Ok once "$SYCR" is sent.
    LanRebootResult run(WorkerContext& ctx);

  private:
    int connectAndRestart(WorkerContext& ctx, CommandChannel& channel);
    int loginAndRestart(WorkerContext& ctx, CommandChannel& channel, std::string_view command);

    const HostAddressTable& hostIp_;
    NetRoutes& routes_;
    DeviceJob job_;
    XteaKey key_;
    LanTiming timing_;
};

inline constexpr std::string_view kRebootConfirm = "Are you sure to reboot device?";
inline constexpr std::string_view kRebootDone =
    "Device rebooting now! \r\nBroadcast search to refresh table?";
