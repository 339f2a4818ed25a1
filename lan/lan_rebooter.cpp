/*
 * Restarts a LAN module. run() opens a Reboot command channel, connects through it, logs in and
 * sends the restart command. It then finishes the progress window and maps the integer outcome to
 * a LanRebootResult. The channel lives in an inner scope, so its entries are removed and its
 * socket is closed before the progress window closes.
 */
#include "lan/lan_rebooter.h"

#include "net/clock.h"

LanRebooter::LanRebooter(const HostAddressTable& hostIp, NetRoutes& routes, DeviceJob job,
                         const XteaKey& key, LanTiming timing)
    : hostIp_(hostIp), routes_(routes), job_(std::move(job)), key_(key), timing_(timing) {}

LanRebootResult LanRebooter::run(WorkerContext& ctx) {
    ctx.trace(" in rebootThread at %ld \n", monotonicSeconds());
    ctx.trace(" in rebootExecute at %ld \n", monotonicSeconds());
    int result;
    {
        CommandChannel channel(ChannelUser::Reboot, hostIp_, routes_, ctx, timing_);
        result = connectAndRestart(ctx, channel);
        // This close removes the interface's entries. The destructor at the end of the block then
        // finds nothing left to remove.
        channel.close();
    }
    ctx.progress.stepBy(1000);
    ctx.progress.close();
    return lanRebootResult(result);
}

int LanRebooter::connectAndRestart(WorkerContext& ctx, CommandChannel& channel) {
    ctx.trace(" in rebootProcess at %ld \n", monotonicSeconds());
    const int connected = channel.connectToDevice(job_.ipText, job_.macText);
    // Connection codes such as -1, -2 or -3 pass through unchanged to lanRebootResult.
    if (connected != 0) return connected;
    return loginAndRestart(ctx, channel, "$SYCR\r\n");
}

int LanRebooter::loginAndRestart(WorkerContext& ctx, CommandChannel& channel,
                                 std::string_view command) {
    ctx.trace(" in sendCmd at %ld \n", monotonicSeconds());
    const int login = channel.login(job_.password, key_);
    if (login != 0) return login;
    ctx.progress.step();
    ctx.progress.message("send command...");
    // Once the login is accepted the result is 0; the reply to the restart command does not change
    // it.
    channel.sendCommand(command);
    ctx.progress.step();
    return 0;
}
