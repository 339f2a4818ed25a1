/*
 * Restarts a LAN module on a worker thread. One channel connects to the job's address and MAC,
 * logs in with the job's password, sends "$SYCR" and closes; the progress window is then advanced
 * and closed.
 */
#include "lan/reboot_thread.h"

#include <ctime>

#include "shell/trace_log.h"

namespace {
long now() { return static_cast<long>(std::time(nullptr)); }
}  // namespace

rebootThread::rebootThread(const HostIPTable& hostIp, NetRoutes& routes, DeviceJob job,
                           const XteaKey& key, LanTiming timing)
    : hostIp_(hostIp), routes_(routes), job_(std::move(job)), key_(key), timing_(timing) {}

int rebootThread::run(WorkerContext& ctx) {
    traceLog().trace(" in rebootThread at %ld \n", now());
    traceLog().trace(" in rebootExecute at %ld \n", now());
    int result;
    {
        CommandChannel channel(ChannelUser::Reboot, hostIp_, routes_, ctx, timing_);
        result = rebootProcess(ctx, channel);
        channel.close();
    }
    ctx.progress.stepBy(1000);
    ctx.progress.close();
    return result;
}

int rebootThread::rebootProcess(WorkerContext& ctx, CommandChannel& channel) {
    traceLog().trace(" in rebootProcess at %ld \n", now());
    const int connected = channel.ConnectToDevice(job_.ipText, job_.macText);
    if (connected != 0) return connected;
    return sendCmd(ctx, channel, "$SYCR\r\n");
}

int rebootThread::sendCmd(WorkerContext& ctx, CommandChannel& channel, std::string_view command) {
    traceLog().trace(" in sendCmd at %ld \n", now());
    const int login = channel.login(job_.password, key_);
    if (login != 0) return login;
    ctx.progress.step();
    ctx.progress.message("send command...");
    // The reply to the restart command is not examined; once the login has succeeded, the result
    // is 0.
    channel.cmdprocess(command);
    ctx.progress.step();
    return 0;
}

// Maps the numeric results to window messages; every other number, 0 included, shows nothing.
std::string rebootResultMessage(int result) {
    switch (result) {
        case -6: return "send command failed";
        case -5: return "login to device failed";
        case -3: return "connect to device failed 4";
        default: return {};
    }
}
