// mgrctl fw upgrade: the upgrade dialog's checks on the file and the port,
// then the upgrade worker run inline with its progress on stderr.
#include "cmd_fw.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <optional>

#include "commands.h"
#include "console.h"
#include "console_run.h"
#include "firmware/byte_port.h"
#include "firmware/firmware_file.h"
#include "firmware/firmware_upgrader.h"
#include "firmware/xmodem_sender.h"
#include "lan/login_code.h"
#include "module_login.h"
#include "net/host_ip.h"
#include "net/net_routes.h"
#include "serial/serial_devices.h"
#include "shell/deliverable.h"
#include "shell/site_settings.h"

namespace {

// The worker's progress on stderr. A terminal gets the bar line of every
// mgrctl command, redrawn in place. A pipe or a log file gets each new text
// on a line of its own, the package count only when it passes a tenth of the
// transfer, so a large image leaves a dozen lines instead of thousands.
class UpgradeProgress : public ProgressSink {
  public:
    UpgradeProgress() : tty_(isatty(STDERR_FILENO) == 1) {}

    void message(const std::string& text) override {
        bar_.message(text);
        if (!tty_ && text != text_) printLine(text);
        text_ = text;
    }
    void step() override { stepBy(kUpgradeProgressMax / 100); }
    void stepBy(int delta) override { position(pos_ + delta); }
    void position(int pos) override {
        pos_ = std::clamp(pos, 0, kUpgradeProgressMax);
        bar_.position(pos_ * 100 / kUpgradeProgressMax);
    }
    void close() override { bar_.close(); }

  private:
    void printLine(const std::string& text) {
        int written = 0;
        int total = 0;
        if (std::sscanf(text.c_str(), kDownloadingPackageFormat, &written, &total) == 2 &&
            total > 0) {
            // Resent blocks count too, so the count can pass the total.
            const int tenth = std::min(written, total) * 10 / total;
            if (tenth == lastTenth_ && written < total) return;
            lastTenth_ = tenth;
        }
        std::fprintf(stderr, "%s\n", text.c_str());
    }

    bool tty_;
    ConsoleProgress bar_;  // draws only on a terminal
    std::string text_;
    int pos_ = 0;
    int lastTenth_ = -1;
};

// The upgrade dialog's password rules. Its field takes at most 8 characters,
// so a longer password is refused rather than cut.
PasswordRules upgradePasswordRules() {
    return {std::string(kUpgradePasswordBlank),
            "the password has at most " + std::to_string(kMaxPasswordLength) + " characters"};
}

// The dialog's port test: open the port as the worker will and close it again.
bool portOpens(const std::string& port, std::uint32_t baud) {
    if (LoaderPort::open(port, baud, serialDevRoot())) return true;
    const int why = errno;
    char text[512];
    std::snprintf(text, sizeof text, kPortOpenFailedFormat, port.c_str());
    std::cerr << text << "\n" << port << ": " << std::strerror(why) << "\n";
    return false;
}

// "Upgrade firmware OK! ..." without its closing question: mgrctl offers no
// search afterwards (`mgrctl discover` is one).
void printUpgraded() {
    std::string text(resultMessage(FirmwareUpgradeResult::Ok));
    text = text.substr(0, text.rfind("\r\n"));
    for (std::size_t cr; (cr = text.find('\r')) != std::string::npos;) text.erase(cr, 1);
    std::cerr << text << "\n";
}

}  // namespace

int runFwUpgrade(const FwOptions& o) {
    const std::optional<Deliverable> program = deliverableFromName(o.profile);
    if (!program) {
        std::cerr << "--profile: QXLanMgr, KT41WMgr or QX41WMgr\n";
        return kExitUsage;
    }
    const UpgradeProfile profile = upgradeProfile(*program);
    if (o.passwordStdin && !profile.sendsPassword) {
        std::cerr << "--password-stdin: " << o.profile << " logs in without a password\n";
        return kExitUsage;
    }

    // The dialog's checks, in its order; nothing reaches the module before
    // they pass. Only the LAN manager insists on a firmware image and tests
    // the port; the Wi-Fi managers take any readable file and leave the port
    // to the worker.
    const bool lanManager = *program == Deliverable::QXLanMgr;
    const FirmwareFileCheck file = checkFirmwareFile(o.file, lanManager);
    if (file != FirmwareFileCheck::Ok) {
        std::cerr << firmwareFileMessage(file) << "\n";
        return kExitUsage;
    }
    DeviceJob job{o.port, o.ip, o.mac, {}, o.file};
    bool askedPassword = false;
    if (o.passwordStdin) {
        if (!readPasswordFromStdin(job.password, upgradePasswordRules())) return kExitUsage;
        askedPassword = true;
    }
    if (lanManager && !portOpens(o.port, profile.baud)) return kExitFailed;

    XteaKey key;
    if (!takeLoginKey(o.loginKey, key)) return kExitUsage;
    HostAddressTable hostIp;
    if (!takeHostAddresses(hostIp)) return kExitFailed;
    // The LAN manager's walk: a refused host route is only traced and the
    // module is tried directly.
    NetRoutes routes{{!lanManager, printMemo, {}}};

    for (;;) {
        FirmwareUpgradeResult result;
        {
            ConsoleRun run;
            UpgradeProgress progress;
            const WorkerContext& console = run.context();
            WorkerContext ctx{console.stop,  progress,      console.memo,
                              console.boxes, console.onGui, console.beep};
            FirmwareUpgrader upgrader(hostIp, routes, job, key, profile,
                                      FirmwareTiming{}.scaled(o.timeScale),
                                      LanTiming{}.scaled(o.timeScale));
            result = upgrader.run(ctx);
        }
        switch (result) {
            case FirmwareUpgradeResult::Ok:
                printUpgraded();
                return 0;
            case FirmwareUpgradeResult::Stopped:
                std::cerr << resultMessage(result) << "\n";
                return kExitCancelled;
            case FirmwareUpgradeResult::LoginRefused:
                // A protected module: ask on the terminal and try once more.
                // The refusal came before "$SYCS", so the loader never started.
                if (!profile.sendsPassword) break;
                if (const auto typed =
                        askPasswordOnce(askedPassword, upgradePasswordRules(), "password: ")) {
                    job.password = *typed;
                    continue;
                }
                break;
            default:
                break;
        }
        std::cerr << resultMessage(result) << "\n";
        return kExitFailed;
    }
}
