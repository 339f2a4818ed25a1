#pragma once
// Writes an edited LanSettings record back to a LAN module: the $S commands
// that the record's switches and operation mode call for, then "$SYCR", which
// restarts the module with its new settings.

#include "lan/command_channel.h"
#include "lan/lan_settings.h"

class TCPcmdsetThread {
public:
    // `job` carries the address and MAC the module had when it was read, and
    // the login password.
    TCPcmdsetThread(const HostIPTable& hostIp, NetRoutes& routes, DeviceJob job,
                    LanSettings record, const XteaKey& key, LanTiming timing = {});

    // 0 or more on success (the last counted reply's length), else the code.
    int run(WorkerContext& ctx);

private:
    int write(WorkerContext& ctx);

    const HostIPTable& hostIp_;
    NetRoutes& routes_;
    DeviceJob job_;
    LanSettings record_;
    XteaKey key_;
    LanTiming timing_;
};

// The configuration window's message for a writing result; empty: nothing.
std::string writeResultMessage(int result);
