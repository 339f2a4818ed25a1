// mgrctl wifi: a Wi-Fi module's settings, changed and written the way the
// chosen program's configuration window does it, or exported to a file.

#include <cerrno>
#include <chrono>
#include <iostream>
#include <nlohmann/json.hpp>
#include <optional>

#include "commands.h"
#include "console.h"
#include "console_run.h"
#include "discovery/broadcast_search.h"
#include "discovery/device_table.h"
#include "module_search.h"
#include "net/host_ip.h"
#include "net/ipv4_text.h"
#include "wifi/config_export.h"
#include "wifi/save_wait.h"
#include "wifi/settings_datagrams.h"
#include "wifi/wifi_endpoint.h"
#include "wifi/wifi_form.h"
#include "wifi/wifi_record.h"
#include "wifi_settings_cli.h"

namespace {

using namespace std::chrono_literals;

struct WifiCommandTiming {
    DiscoveryTiming discovery;
    WifiTiming wifi;
    // How long --verify keeps searching for the written settings: the time the
    // window gives a module to take a save and come back.
    std::chrono::milliseconds verifyWait{30s};

    WifiCommandTiming scaled(double factor) const {
        WifiCommandTiming t{discovery.scaled(factor), wifi.scaled(factor), verifyWait};
        t.verifyWait = std::chrono::milliseconds(
            static_cast<std::chrono::milliseconds::rep>(verifyWait.count() * factor));
        return t;
    }
};

bool validTarget(const std::string& ip) {
    const auto a = parseIpv4(ip);
    return a && *a != 0 && *a != 0xFFFFFFFFu;
}

// What the window shows for a found module: its record read through the
// layout the program chooses for it.
struct ModuleForm {
    WifiModuleSettings settings;
    WifiFormState state;
};

ModuleForm formFor(Deliverable who, const FoundModule& m) {
    ModuleForm f;
    f.settings = settingsFromRecord(who, m.record, m.protocolVersion, m.versionLevel);
    // QX41WMgr's IP mode list is the -p switch's; from a shell the user asks
    // for the change explicitly, so it is open.
    f.state = showSettings(wifiFormProfile(who, true), f.settings);
    return f;
}

// The record the program writes for the form. The Wi-Fi managers write in
// their window's layout; mgr keeps the layout it read the module with (its
// layout table knows more kinds than the window's), and with it what that
// layout carries beyond the window's fields.
ModuleRecord recordToWrite(Deliverable who, const ModuleForm& f) {
    if (who != Deliverable::mgr || f.settings.layout == nullptr) return recordFromForm(f.state);
    const DeviceInfo& module = f.settings.info;
    DeviceInfo info = settingsFromForm(f.state);
    if (!f.state.showsMaskGateway) {
        info.SubnetMask = module.SubnetMask;
        info.Gateway = module.Gateway;
    }
    info.WPA2ENP = module.WPA2ENP;
    RecordBytes bytes = recordBytesOf(module);
    if (f.state.showsAutoDisconnect)
        bytes.autoDisconnect = f.state.values.autoDisconnect ? kAutoDisconnectOn : 0;
    bytes.wirelessMode = f.state.showsWirelessMode
                             ? static_cast<std::uint8_t>(f.state.values.wirelessMode)
                             : f.settings.wirelessMode;
    return writeModuleRecord(info, *f.settings.layout, bytes);
}

struct Prepared {
    Deliverable who = Deliverable::KT41WMgr;
    HostAddressTable hostIp;
    FoundModule module;
    ModuleForm form;
};

// Search, the window's state, every --set and checkBeforeSave. Returns 0 or
// the exit code after the message has been printed.
int prepare(const WifiOptions& o, const WifiCommandTiming& timing, Prepared& p) {
    p.who = deliverableFromName(o.profile).value_or(Deliverable::KT41WMgr);
    if (!validTarget(o.ip)) {
        std::cerr << "invalid IP address\n";
        return kExitUsage;
    }
    std::vector<std::string> sets = o.sets;
    if (!takeKeysFromStdin(sets, {"Key", "WPAPSK"}, o.keyStdin)) return kExitUsage;
    if (!readHostAddresses(p.hostIp, printMemo)) {
        std::cerr << "get local ip failed\n";
        return kExitFailed;
    }
    switch (searchModule(p.who, o.ip, p.hostIp, timing.discovery, p.module)) {
        case SearchOutcome::Found:
            break;
        case SearchOutcome::NotFound:
            std::cerr << "no Wi-Fi module answered at " << o.ip << " (" << o.profile
                      << "'s search)\n";
            return kExitFailed;
        case SearchOutcome::Failed:
            return kExitFailed;  // the search has printed its message
        case SearchOutcome::Cancelled:
            return kExitCancelled;
    }
    p.form = formFor(p.who, p.module);
    if (p.form.settings.info.ModelName.starts_with("LanPRT")) {
        std::cerr << o.ip << " is a LAN printer, not a Wi-Fi module\n";
        return kExitUsage;
    }
    std::string error;
    if (!applyWifiSets(p.form.state, sets, error)) {
        std::cerr << error << "\n";
        return kExitUsage;
    }
    const WifiCheckResult check = checkBeforeSave(p.form.state.values);
    if (check.code != 0) {
        if (check.outcome == WifiCheckOutcome::ConversionError)
            std::cerr << kWifiCheckBeforeSaveName << "\n";
        std::cerr << check.message << "\n";
        return kExitUsage;
    }
    return 0;
}

struct WriteOutcome {
    bool ok = false;
    std::string message;
    std::optional<std::uint8_t> status;
};

WriteOutcome writeModule(const Prepared& p, const ModuleRecord& record, std::uint32_t module,
                         const WifiCommandTiming& timing, const std::stop_token& stop) {
    WriteOutcome out;
    WifiEndpoint endpoint;
    if (const EndpointResult rc = endpoint.open(module); rc != EndpointResult::Ok) {
        std::cerr << endpointErrorText(rc, endpoint.error(), kWifiLocalPort) << "\n";
        out.message = kSaveSendFailed;
        return out;
    }
    if (writeKindFor(p.who, p.module.protocolVersion) == WifiWriteKind::Framed) {
        // The window counts its SaveWaitTimer to the NO RESPONSE tick; an
        // accepted status ends the wait here at once instead of after the
        // window's thirty further ticks.
        const FramedWriteOutcome rc =
            writeFramed(endpoint, record, timing.wifi.tick * kNoResponseTick, stop);
        if (rc.sent != EndpointResult::Ok)
            std::cerr << endpointErrorText(rc.sent, endpoint.error(), kWifiLocalPort) << "\n";
        out.ok = rc.ok();
        out.message = rc.message;
        if (rc.reply) out.status = rc.reply->statusByte;
        return out;
    }
    // The legacy write is never answered: the window reports it done after its
    // wait whatever happened, --verify is the only confirmation.
    const EndpointResult rc =
        writeLegacy(endpoint, record, legacyWritePause(p.who, timing.wifi), stop);
    if (rc != EndpointResult::Ok) {
        std::cerr << endpointErrorText(rc, endpoint.error(), kWifiLocalPort) << "\n";
        out.message = kSaveSendFailed;
        return out;
    }
    out.ok = true;
    out.message = kSaveOk;
    return out;
}

// Searches the module at `ip` until the window would write the same record
// for what it answers, or the wait is over; nullopt when stopped.
std::optional<bool> verifyWritten(const Prepared& p, const std::string& ip,
                                  const ModuleRecord& written, const WifiCommandTiming& timing) {
    const auto deadline = std::chrono::steady_clock::now() + timing.verifyWait;
    do {
        FoundModule now;
        const SearchOutcome rc = searchModule(p.who, ip, p.hostIp, timing.discovery, now);
        if (rc == SearchOutcome::Cancelled) return std::nullopt;
        if (rc == SearchOutcome::Failed) return false;
        if (rc == SearchOutcome::Found && recordToWrite(p.who, formFor(p.who, now)) == written)
            return true;
    } while (std::chrono::steady_clock::now() < deadline);
    return false;
}

}  // namespace

int runWifiWrite(const WifiOptions& o) {
    const WifiCommandTiming timing = WifiCommandTiming{}.scaled(o.timeScale);
    Prepared p;
    if (const int rc = prepare(o, timing, p); rc != 0) return rc;

    const ModuleRecord record = recordToWrite(p.who, p.form);
    const std::uint32_t module = *parseIpv4(o.ip);
    WriteOutcome out;
    {
        ConsoleRun run;
        out = writeModule(p, record, module, timing, run.context().stop);
        if (run.context().stopRequested()) return kExitCancelled;
    }

    std::optional<bool> verified;
    // With a static address the module answers at what was written.
    const std::string verifiedAt =
        p.form.state.values.ipMode == kIpModeDhcp ? o.ip : ipv4Text(p.form.state.values.ipAddress);
    if (out.ok && o.verify) {
        verified = verifyWritten(p, verifiedAt, record, timing);
        if (!verified) return kExitCancelled;
    }

    if (o.json) {
        nlohmann::json j;
        j["message"] = out.message;
        j["status"] = out.status ? nlohmann::json(*out.status) : nlohmann::json(nullptr);
        j["verified"] = verified ? nlohmann::json(*verified) : nlohmann::json(nullptr);
        std::cout << j.dump(2) << "\n";
    }
    if (!out.ok) {
        std::cerr << out.message << "\n";
        return kExitFailed;
    }
    if (!o.json) std::cout << out.message << "\n";
    if (verified && !*verified) {
        std::cerr << "not verified: the module did not answer at " << verifiedAt
                  << " with the written settings in time\n";
        return kExitFailed;
    }
    if (verified && !o.json)
        std::cout << "verified: the module answers with the written settings\n";
    return 0;
}

int runWifiExport(const WifiOptions& o) {
    const WifiCommandTiming timing = WifiCommandTiming{}.scaled(o.timeScale);
    Prepared p;
    if (const int rc = prepare(o, timing, p); rc != 0) return rc;
    int savedErrno = 0;
    const ExportResult rc =
        writeConfigFile(o.file, configFileContent(p.form.state.values), o.force, &savedErrno);
    switch (rc) {
        case ExportResult::Ok:
            std::cout << kExportFinished << "\n";
            return 0;
        case ExportResult::CreateFailed:
            if (savedErrno == EEXIST) {
                std::cerr << o.file << " exists: give --force to overwrite it\n";
                return kExitUsage;
            }
            std::cerr << kCreateFileFailed << ": " << std::strerror(savedErrno) << "\n";
            return kExitFailed;
        case ExportResult::WriteFailed:
        case ExportResult::Declined:
            break;
    }
    std::cerr << kWriteFileFailed << "\n";
    return kExitFailed;
}
