#pragma once
// Reads every setting of a LAN module into a LanSettings record: the login,
// then the $G commands one by one in their fixed order. A command that fails
// never ends the reading: the operator hears it, the worker pauses, and a
// default stands in where one is known.

#include <string>

#include "lan/command_channel.h"
#include "lan/lan_settings.h"

class TCPcmdgetThread {
public:
    // `reading` starts zeroed; the login password is the job's.
    TCPcmdgetThread(const HostIPTable& hostIp, NetRoutes& routes, DeviceJob job,
                    LanReading& reading, const XteaKey& key, LanTiming timing = {});

    // The worker body: 0 or more on success (the last reply's length), else
    // the negative code.
    int run(WorkerContext& ctx);

private:
    int GetDeviceInfo(WorkerContext& ctx);
    int getInfo(WorkerContext& ctx, CommandChannel& channel);

    const HostIPTable& hostIp_;
    NetRoutes& routes_;
    DeviceJob job_;
    LanSettings& record_;
    LanReading& reading_;
    XteaKey key_;
    LanTiming timing_;
};

// The main window's message for a reading result; empty: nothing is shown.
std::string readResultMessage(int result);
