#pragma once
// Reads every setting of a LAN module into a LanSettings record: the login,
// then the $G commands one by one in their fixed order. A command that fails
// never ends the reading: the operator hears it, the worker pauses, and a
// default stands in where one is known.

#include <string>

#include "lan/command_channel.h"
#include "lan/lan_results.h"
#include "lan/lan_settings.h"

class LanSettingsReader {
  public:
    // `reading` starts zeroed; the login password is the job's.
    LanSettingsReader(const HostAddressTable& hostIp, NetRoutes& routes, DeviceJob job,
                      LanReading& reading, const XteaKey& key, LanTiming timing = {});

    // The worker body.
    LanReadResult run(WorkerContext& ctx);

  private:
    int connectAndRead(WorkerContext& ctx);
    int readSettings(WorkerContext& ctx, CommandChannel& channel);

    const HostAddressTable& hostIp_;
    NetRoutes& routes_;
    DeviceJob job_;
    LanSettings& record_;
    LanReading& reading_;
    XteaKey key_;
    LanTiming timing_;
};
