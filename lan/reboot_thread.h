#pragma once
// Restarts a LAN module: connect, log in, "$SYCR".

#include "lan/command_channel.h"

class rebootThread {
public:
    rebootThread(const HostIPTable& hostIp, NetRoutes& routes, DeviceJob job, const XteaKey& key,
                 LanTiming timing = {});

    // 0 sent; -1 no address; -2 stopped; -3 no interface reached the module;
    // -5 login refused; -6 no answer to the login.
    int run(WorkerContext& ctx);

private:
    int rebootProcess(WorkerContext& ctx, CommandChannel& channel);
    int sendCmd(WorkerContext& ctx, CommandChannel& channel, std::string_view command);

    const HostIPTable& hostIp_;
    NetRoutes& routes_;
    DeviceJob job_;
    XteaKey key_;
    LanTiming timing_;
};

inline constexpr std::string_view kRebootConfirm = "Are you sure to reboot device?";
inline constexpr std::string_view kRebootDone =
    "Device rebooting now! \r\nBroadcast search to refresh table?";

// The main window's message for a reboot result other than 0; empty: nothing.
std::string rebootResultMessage(int result);
