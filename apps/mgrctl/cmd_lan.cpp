#include <unistd.h>

#include <iostream>
#include <mutex>
#include <nlohmann/json.hpp>

#include "apps/mgrctl/commands.h"
#include "apps/mgrctl/console_run.h"
#include "discovery/host_ip.h"
#include "discovery/net_routes.h"
#include "lan/reboot_thread.h"
#include "lan/settings_check.h"
#include "lan/tcp_cmd_get_thread.h"
#include "lan/tcp_cmd_set_thread.h"
#include "shell/site_settings.h"
#include "shell/switches.h"

namespace {

// What every LAN command needs before it talks to the module.
struct LanSession {
    HostIPTable hostIp;
    std::mutex hostLock;
    NetRoutes routes{Deliverable::QXLanMgr, printMemo};
    XteaKey key{};
    DeviceJob job;
    LanTiming timing;
    bool askedPassword = false;
};

constexpr int kExitFailed = 1;
constexpr int kExitUsage = 2;
constexpr int kExitCancelled = 130;

// The password prompt's rules, for a typed or piped password.
bool acceptPassword(const std::string& pw) {
    if (pw.empty()) {
        std::cerr << "Password can't be blank\n";
        return false;
    }
    if (pw.size() > kMaxPasswordLength) {
        std::cerr << "invalid Password\n";
        return false;
    }
    return true;
}

int prepare(const LanOptions& o, LanSession& s) {
    processSwitches().laEnabled = o.noLa ? 0 : 1;
    processSwitches().ipConfigEnabled = 1;
    s.key = siteSettings().loginKey;
    for (const auto& w : siteSettingsWarnings()) std::cerr << w << "\n";
    if (!o.loginKey.empty() && !parseXteaKey(o.loginKey, s.key)) {
        std::cerr << "--login-key takes 32 hex digits\n";
        return kExitUsage;
    }
    if (o.passwordStdin) {
        std::getline(std::cin, s.job.password);
        if (!s.job.password.empty() && s.job.password.back() == '\r') s.job.password.pop_back();
        if (!acceptPassword(s.job.password)) return kExitUsage;
        s.askedPassword = true;
    }
    s.job.ipText = o.ip;
    s.job.macText = o.mac;
    s.timing = LanTiming{}.scaled(o.timeScale);
    if (GetHostIP(s.hostIp, printMemo, s.hostLock) != 0) {
        std::cerr << "get local ip failed\n";
        return kExitFailed;
    }
    return 0;
}

// Runs a worker; a refused login without a password given asks for one on the
// terminal and tries once more.
template <class MakeWorker>
int runWithPassword(LanSession& s, int refusedCode, MakeWorker make) {
    for (;;) {
        ConsoleRun run;
        auto worker = make();
        const int rc = worker.run(run.context());
        if (rc != refusedCode || s.askedPassword || !isatty(STDIN_FILENO)) return rc;
        s.askedPassword = true;
        auto typed = askPasswordNoEcho("Password: ");
        if (!typed || !acceptPassword(*typed)) return rc;
        s.job.password = *typed;
    }
}

int report(int rc, const std::string& message) {
    if (rc == -2) return kExitCancelled;
    std::cerr << (message.empty() ? "failed (" + std::to_string(rc) + ")" : message) << "\n";
    return kExitFailed;
}

int read(LanSession& s, LanReading& reading) {
    return runWithPassword(s, -4, [&] {
        reading = LanReading{};
        reading.settings.set(LanField::password, s.job.password);
        return TCPcmdgetThread(s.hostIp, s.routes, s.job, reading, s.key, s.timing);
    });
}

void printSettings(const LanReading& reading, bool json) {
    const nlohmann::json j = toJson(reading.settings, reading.modelText);
    if (json) {
        std::cout << j.dump(2) << "\n";
        return;
    }
    for (const auto& [key, value] : j.items())
        std::cout << key << (key.size() < 8 ? std::string(8 - key.size(), ' ') : " ")
                  << (value.is_string() ? value.get<std::string>() : value.dump()) << "\n";
}

}  // namespace

int runLanRead(const LanOptions& o) {
    LanSession s;
    if (const int rc = prepare(o, s); rc != 0) return rc;
    LanReading reading;
    const int rc = read(s, reading);
    if (rc < 0) return report(rc, readResultMessage(rc));
    printSettings(reading, o.json);
    return 0;
}

int runLanWrite(const LanOptions& o, const std::vector<std::string>& sets) {
    LanSession s;
    if (const int rc = prepare(o, s); rc != 0) return rc;
    if (sets.empty()) {
        std::cerr << "nothing to write: give --set CODE=VALUE\n";
        return kExitUsage;
    }
    LanReading reading;
    int rc = read(s, reading);
    if (rc < 0) return report(rc, readResultMessage(rc));

    LanSettings& record = reading.settings;
    for (const std::string& set : sets) {
        const auto eq = set.find('=');
        std::string error;
        if (eq == std::string::npos) {
            std::cerr << "--set takes CODE=VALUE: " << set << "\n";
            return kExitUsage;
        }
        if (!applySetting(record, set.substr(0, eq), set.substr(eq + 1), error)) {
            std::cerr << error << "\n";
            return kExitUsage;
        }
    }
    // The same checks as the configuration window's "Save to Module", on what
    // the window would show for this record.
    LanFormValues form;
    std::string conversion;
    if (lanFormFromRecord(record, form, conversion) != 0) {
        std::cerr << conversion << "\n";
        return kExitUsage;
    }
    const CheckResult check = checkBeforeSave(form, record);
    if (check.code != 0) {
        std::cerr << check.message << "\n";
        return kExitUsage;
    }
    // Written to the address and MAC the module was read at, with the login
    // password that was used for reading.
    record.set(LanField::password, s.job.password);
    ConsoleRun run;
    TCPcmdsetThread writer(s.hostIp, s.routes, s.job, record, s.key, s.timing);
    rc = writer.run(run.context());
    if (rc < 0) return report(rc, writeResultMessage(rc));
    if (o.json) printSettings(reading, true);
    return 0;
}

int runLanReboot(const LanOptions& o) {
    LanSession s;
    if (const int rc = prepare(o, s); rc != 0) return rc;
    const int rc = runWithPassword(
        s, -5, [&] { return rebootThread(s.hostIp, s.routes, s.job, s.key, s.timing); });
    if (rc != 0) return report(rc, rebootResultMessage(rc));
    std::cerr << "Device rebooting now!\n";
    return 0;
}
