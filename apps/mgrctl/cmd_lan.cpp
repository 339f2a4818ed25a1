#include <unistd.h>

#include <iostream>
#include <nlohmann/json.hpp>

#include "commands.h"
#include "console_run.h"
#include "lan/lan_rebooter.h"
#include "lan/lan_settings_reader.h"
#include "lan/lan_settings_writer.h"
#include "lan/settings_check.h"
#include "lan_settings_cli.h"
#include "module_login.h"
#include "net/host_ip.h"
#include "net/net_routes.h"
#include "shell/site_settings.h"

namespace {

// What every LAN command needs before it talks to the module.
struct LanSession {
    HostAddressTable hostIp;
    // QXLanMgr's walk: a refused host route is only traced.
    NetRoutes routes{{false, printMemo, {}}};
    XteaKey key{};
    DeviceJob job;
    LanTiming timing;
    bool askedPassword = false;
};

int prepare(const LanOptions& o, LanSession& s) {
    s.job.laEnabled = !o.noLa;
    if (!takeLoginKey(o.loginKey, s.key)) return kExitUsage;
    if (o.passwordStdin) {
        if (!readPasswordFromStdin(s.job.password, lanPasswordRules())) return kExitUsage;
        s.askedPassword = true;
    }
    s.job.ipText = o.ip;
    s.job.macText = o.mac;
    s.timing = LanTiming{}.scaled(o.timeScale);
    if (!takeHostAddresses(s.hostIp)) return kExitFailed;
    return 0;
}

// Runs a worker; a refused login without a password given asks for one on the
// terminal and tries once more.
template <class Result, class MakeWorker>
Result runWithPassword(LanSession& s, Result refused, MakeWorker make) {
    for (;;) {
        ConsoleRun run;
        auto worker = make();
        const Result rc = worker.run(run.context());
        if (rc != refused) return rc;
        auto typed = askPasswordOnce(s.askedPassword, lanPasswordRules(), "Password: ");
        if (!typed) return rc;
        s.job.password = *typed;
    }
}

// Exit status for a worker's result; its message (or its number) on stderr.
// `stopped` is the result a stop request (Ctrl-C) ends with.
template <class Result>
int report(Result rc, Result stopped) {
    if (rc == Result::Ok) return 0;
    if (rc == stopped) return kExitCancelled;
    const std::string_view message = resultMessage(rc);
    std::cerr << (message.empty() ? "failed (" + std::to_string(resultNumber(rc)) + ")"
                                  : std::string(message))
              << "\n";
    return kExitFailed;
}

LanReadResult read(LanSession& s, LanReading& reading) {
    return runWithPassword(s, LanReadResult::LoginRefused, [&] {
        reading = LanReading{};
        reading.settings.set(LanField::password, s.job.password);
        return LanSettingsReader(s.hostIp, s.routes, s.job, reading, s.key, s.timing);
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
    const LanReadResult rc = read(s, reading);
    if (rc != LanReadResult::Ok) return report(rc, LanReadResult::StoppedOrMalformed);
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
    if (const LanReadResult rc = read(s, reading); rc != LanReadResult::Ok)
        return report(rc, LanReadResult::StoppedOrMalformed);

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
    LanSettingsWriter writer(s.hostIp, s.routes, s.job, record, s.key, s.timing);
    if (const LanWriteResult rc = writer.run(run.context()); rc != LanWriteResult::Ok)
        return report(rc, LanWriteResult::StoppedOrMalformed);
    if (o.json) printSettings(reading, true);
    return 0;
}

int runLanReboot(const LanOptions& o) {
    LanSession s;
    if (const int rc = prepare(o, s); rc != 0) return rc;
    const LanRebootResult rc = runWithPassword(s, LanRebootResult::LoginRefused, [&] {
        return LanRebooter(s.hostIp, s.routes, s.job, s.key, s.timing);
    });
    if (rc != LanRebootResult::Ok) return report(rc, LanRebootResult::Stopped);
    std::cerr << "Device rebooting now!\n";
    return 0;
}
