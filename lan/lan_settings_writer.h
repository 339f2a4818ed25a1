#pragma once
// Writes an edited LanSettings record back to a LAN module: the $S commands
// that the record's switches and operation mode call for, then "$SYCR", which
// restarts the module with its new settings.

#include "lan/command_channel.h"
#include "lan/lan_results.h"
#include "lan/lan_settings.h"

class LanSettingsWriter {
  public:
    // `job` carries the address and MAC the module had when it was read, and
    // the login password.
    LanSettingsWriter(const HostAddressTable& hostIp, NetRoutes& routes, DeviceJob job,
                      LanSettings record, const XteaKey& key, LanTiming timing = {});

    // The worker body.
    LanWriteResult run(WorkerContext& ctx);

  private:
    int write(WorkerContext& ctx);

    const HostAddressTable& hostIp_;
    NetRoutes& routes_;
    DeviceJob job_;
    LanSettings record_;
    XteaKey key_;
    LanTiming timing_;
};
