#include "firmware/firmware_upgrader.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <string>

FirmwareUpgrader::FirmwareUpgrader(const HostAddressTable& hostIp, NetRoutes& routes, DeviceJob job,
                                   const XteaKey& key, UpgradeProfile profile,
                                   FirmwareTiming timing, LanTiming lanTiming,
                                   std::filesystem::path devRoot)
    : hostIp_(hostIp),
      routes_(routes),
      job_(std::move(job)),
      key_(key),
      profile_(profile),
      timing_(timing),
      lanTiming_(lanTiming),
      devRoot_(std::move(devRoot)) {}

FirmwareUpgradeResult FirmwareUpgrader::run(WorkerContext& ctx) {
    loader_ = {FirmwareUpgradeResult::Ok};
    FirmwareUpgradeResult result = upgrade(ctx);
    // Whatever step the stop caught (a connection try, a reply wait, a block),
    // the user asked to cancel and that is what is reported.
    if (ctx.stopRequested()) result = FirmwareUpgradeResult::Stopped;
    ctx.progress.stepBy(kUpgradeProgressMax);
    ctx.progress.close();
    return result;
}

FirmwareUpgradeResult FirmwareUpgrader::upgrade(WorkerContext& ctx) {
    ctx.progress.message(std::string(kInitSerialText));
    const auto port = LoaderPort::open(job_.comPort, profile_.baud, devRoot_);
    if (!port) return FirmwareUpgradeResult::PortFailed;

    UniqueFd file(::open(job_.filePath.c_str(), O_RDONLY | O_CLOEXEC));
    struct stat st {};
    if (!file || ::fstat(file.get(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_size <= 0)
        return FirmwareUpgradeResult::FileFailed;
    if (ctx.stopRequested()) return FirmwareUpgradeResult::Stopped;

    return overChannel(ctx, *port, file.get(), static_cast<std::uint64_t>(st.st_size));
}

FirmwareUpgradeResult FirmwareUpgrader::overChannel(WorkerContext& ctx, BytePort& port, int fileFd,
                                                    std::uint64_t fileSize) {
    CommandChannel channel(ChannelUser::Firmware, hostIp_, routes_, ctx, lanTiming_);
    const int connected = channel.connectToDevice(job_.ipText, job_.macText);
    if (connected != 0) return static_cast<FirmwareUpgradeResult>(connected);
    if (ctx.stopRequested()) return FirmwareUpgradeResult::Stopped;

    const int login = channel.login(profile_.sendsPassword ? job_.password : "", key_);
    if (ctx.stopRequested()) return FirmwareUpgradeResult::Stopped;
    if (login != 0) return static_cast<FirmwareUpgradeResult>(login);
    ctx.progress.step();
    // The module answers, or not, while its loader starts: the reply says nothing.
    channel.sendCommand(kStartLoaderCommand);
    if (ctx.stopRequested()) return FirmwareUpgradeResult::Stopped;
    ctx.progress.step();

    loader_ = runSerialLoader(port, fileFd, fileSize, timing_, ctx);
    // The channel's destructor closes the socket and removes the ARP entry and
    // the route; the caller's port and file close as they go out of scope.
    return loader_.result;
}
