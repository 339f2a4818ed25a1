#pragma once
// The firmware upgrade of a LAN module, in two legs: over the network log in
// and send "$SYCS", which starts the module's serial loader; then send the
// image over the serial port wired to the module. The command channel stays
// open for the whole transfer. Socket, port, file, ARP entry and route are
// released whatever the outcome.

#include <cstdint>
#include <filesystem>
#include <string_view>

#include "firmware/firmware_results.h"
#include "firmware/firmware_timing.h"
#include "firmware/serial_loader.h"
#include "lan/command_channel.h"
#include "serial/serial_devices.h"
#include "shell/deliverable.h"

// What differs between the programs that upgrade firmware.
struct UpgradeProfile {
    std::uint32_t baud;  // the serial line's speed
    bool sendsPassword;  // false: always the bare "$LOG"
};

constexpr UpgradeProfile upgradeProfile(Deliverable d) {
    switch (d) {
        case Deliverable::KT41WMgr:
        case Deliverable::QX41WMgr:
            return {115200, false};
        case Deliverable::QXLanMgr:
        case Deliverable::mgr:
            break;
    }
    return {19200, true};
}

inline constexpr std::string_view kInitSerialText = "initialize serial port...";
inline constexpr std::string_view kStartLoaderCommand = "$SYCS\r\n";

class FirmwareUpgrader {
  public:
    // job: comPort, ipText, macText, password and filePath are used.
    FirmwareUpgrader(const HostAddressTable& hostIp, NetRoutes& routes, DeviceJob job,
                     const XteaKey& key, UpgradeProfile profile, FirmwareTiming timing = {},
                     LanTiming lanTiming = {}, std::filesystem::path devRoot = serialDevRoot());

    // The worker body. A stop request ends it with Stopped from any step.
    FirmwareUpgradeResult run(WorkerContext& ctx);

    // How the last run's transfer went (blocks written, why it gave up).
    const SerialLoaderOutcome& loaderOutcome() const { return loader_; }

  private:
    FirmwareUpgradeResult upgrade(WorkerContext& ctx);
    FirmwareUpgradeResult overChannel(WorkerContext& ctx, BytePort& port, int fileFd,
                                      std::uint64_t fileSize);

    const HostAddressTable& hostIp_;
    NetRoutes& routes_;
    DeviceJob job_;
    XteaKey key_;
    UpgradeProfile profile_;
    FirmwareTiming timing_;
    LanTiming lanTiming_;
    std::filesystem::path devRoot_;
    SerialLoaderOutcome loader_{FirmwareUpgradeResult::Ok};
};
