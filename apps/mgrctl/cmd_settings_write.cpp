// mgrctl wifi write --profile mgr: the save of mgr's settings window over the
// network, headless: the framed request (or the legacy write for a module of
// the old protocol) from port 6000, the reply on the same endpoint, the
// one-second ticks, and with --cross-subnet the ARP entry and host route that
// make a printer on another subnet reachable first.
#include <arpa/inet.h>

#include <iostream>
#include <nlohmann/json.hpp>

#include "commands.h"
#include "console_run.h"
#include "module_login.h"
#include "module_search.h"
#include "net/ipv4_text.h"
#include "net/stop_wait.h"
#include "settings_window_cli.h"
#include "usb/cross_subnet_reach.h"
#include "usb/settings_form.h"
#include "usb/settings_record.h"
#include "usb/settings_save.h"
#include "wifi/settings_datagrams.h"
#include "wifi/wifi_endpoint.h"
#include "wifi/wifi_timing.h"

namespace {

// The save's one-second tick; the loop below stretches it by --time-scale.
constexpr std::chrono::milliseconds kTick{1000};

// Truncates toward zero. For example, 1000 ms at factor 0.01 gives 10 ms, and any factor under
// 0.001 gives 0 ms, so the ticks then follow one another without waiting.
std::chrono::milliseconds scaled(std::chrono::milliseconds ms, double factor) {
    return std::chrono::milliseconds(static_cast<long>(static_cast<double>(ms.count()) * factor));
}

// In JSON mode, prints both the message and the result's number on stdout. Otherwise an Ok message
// goes to stdout and any other result to stderr. The exit code is 0 only for WriteResult::Ok.
int report(const std::string& message, WriteResult result, bool json) {
    if (json) {
        nlohmann::ordered_json out;
        out["message"] = message;
        out["writeResult"] = resultNumber(result);
        std::cout << out.dump(2) << "\n";
    } else {
        (result == WriteResult::Ok ? std::cout : std::cerr) << message << "\n";
    }
    return result == WriteResult::Ok ? 0 : kExitFailed;
}

// Sends the record the way the module's protocol wants it; false when the
// endpoint failed (its reason printed).
bool send(WifiEndpoint& endpoint, const ModuleRecord& record, bool framed, double scale,
          const std::stop_token& stop) {
    EndpointResult rc = EndpointResult::Ok;
    // Empties the endpoint's queue before sending, so the reply loop in runMgrNetworkWrite only
    // sees datagrams that arrive after this send.
    endpoint.discardPending();
    // Framed is chosen by the caller from the module's protocol version: 0 means the legacy write,
    // which paces its datagrams with mgr's pause at the scaled timing.
    if (framed) {
        rc = endpoint.send(settingsWriteRequest(record));
    } else {
        rc = writeLegacy(endpoint, record,
                         legacyWritePause(Deliverable::mgr, WifiTiming{}.scaled(scale)), stop);
    }
    // The error text also names the local port, kWifiLocalPort.
    if (rc != EndpointResult::Ok)
        std::cerr << endpointErrorText(rc, endpoint.error(), kWifiLocalPort) << "\n";
    return rc == EndpointResult::Ok;
}

}  // namespace

int runMgrNetworkWrite(const WifiOptions& o) {
    const auto device = parseIpv4(o.ip);
    if (!device || *device == 0 || *device == 0xFFFFFFFFu) {
        std::cerr << "invalid IP address\n";
        return kExitUsage;
    }
    std::vector<std::string> sets = o.sets;
    // With --key-stdin, the Key and WPAPSK values are read from standard input instead of from
    // --set.
    if (!takeKeysFromStdin(sets, {"Key", "WPAPSK"}, o.keyStdin)) return kExitUsage;
    HostAddressTable hostIp;
    if (!takeHostAddresses(hostIp)) return kExitFailed;
    // A printer on another subnet answers the broadcast only.
    FoundModule module;
    // The search is given o.crossSubnet, so a module on another subnet can still be found by its
    // broadcast answer.
    switch (searchModule(Deliverable::mgr, o.ip, hostIp, DiscoveryTiming{}.scaled(o.timeScale),
                         module, o.crossSubnet)) {
        case SearchOutcome::Found:
            break;
        case SearchOutcome::NotFound:
            std::cerr << "no device answered at " << o.ip << " (mgr's search)\n";
            return kExitFailed;
        case SearchOutcome::Failed:
            return kExitFailed;
        case SearchOutcome::Cancelled:
            return kExitCancelled;
    }

    // The window as it opens on the device's row.
    SettingsShared shared;
    // Opens the Network-mode form with an empty model name and loads the found module's record
    // into it. Values that the write needs later, such as writeOnlyPrtSetting, land in `shared`.
    SettingsReadOutcome opened =
        applyRecord(beginRead(openSettingsForm(settingsFormProfile(Deliverable::mgr),
                                               SettingsMode::Network, "")),
                    module.record, shared);
    if (!opened.ok) {
        std::cerr << opened.state.message << "\n";
        return kExitFailed;
    }
    SettingsFormState state = std::move(opened.state);
    std::string error;
    if (!applySettingsSets(state, sets, error)) {
        std::cerr << error << "\n";
        return kExitUsage;
    }
    // Unlike the USB write, this only prints kEmptyFields and does not name the empty fields.
    if (const EmptyFieldCheck empty = checkEmptyFields(state); !empty.ok()) {
        std::cerr << kEmptyFields << "\n";
        return kExitUsage;
    }
    const ModuleRecord record = recordFromSettingsForm(state, shared);

    // ConsoleRun supplies the stop token that every wait below watches.
    ConsoleRun run;
    const std::stop_token stop = run.context().stop;
    // The save is started before the route work and the send, so a failure at any of those steps
    // is still reported as the save's own message.
    SettingsSave save(SavePath::Network, shared.writeOnlyPrtSetting);
    save.start();

    NetRoutes routes({true, printMemo, {}});
    CrossSubnetReach reach(routes, CrossSubnetTiming{}.scaled(o.timeScale), {}, printMemo);
    if (o.crossSubnet) {
        // The device address is passed in network byte order, together with the MAC address shown
        // in the form.
        const CrossSubnetResult r =
            reach.reach(htonl(*device), macFromText(state.values.macAddress), stop);
        // Stopped means cancelled. Unreachable also prints the connecting-failed box. Every result
        // other than Reachable is then reported as an unknown-response failure of the save.
        if (r == CrossSubnetResult::Stopped) return kExitCancelled;
        if (r != CrossSubnetResult::Reachable) {
            if (r == CrossSubnetResult::Unreachable) std::cerr << kTcpConnectingFailBox << "\n";
            const SaveStep s = save.sendFailed(crossSubnetMessage(r));
            return report(*s.message, WriteResult::UnknownResponse, o.json);
        }
    }
    WifiEndpoint endpoint;
    // Must agree with the choice send() makes, because networkSent(framed) tells the save which
    // kind of write went out.
    const bool framed = module.protocolVersion != 0;
    // From here on, every early return calls reach.cleanUp() so the entries added for
    // --cross-subnet are removed.
    if (const EndpointResult rc = endpoint.open(*device); rc != EndpointResult::Ok) {
        std::cerr << endpointErrorText(rc, endpoint.error(), kWifiLocalPort) << "\n";
        reach.cleanUp();
        return kExitFailed;
    }
    if (!send(endpoint, record, framed, o.timeScale, stop)) {
        reach.cleanUp();
        return kExitFailed;
    }
    save.networkSent(framed);

    // Ticks, and the reply whenever it comes between them.
    const std::chrono::milliseconds tick = scaled(kTick, o.timeScale);
    SaveStep step;
    auto nextTick = std::chrono::steady_clock::now() + tick;
    // Waits for a reply only for the time left until the next tick. A datagram is handed to the
    // save and the loop then keeps waiting for the rest of that same tick. When the wait returns
    // nothing, or the time is already up, the code checks for a stop and then runs a tick.
    while (!step.ended) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            nextTick - std::chrono::steady_clock::now());
        if (left.count() > 0) {
            if (auto datagram = endpoint.receiveFor(left, stop)) {
                // onReply may return nothing; the previous step is kept in that case.
                if (auto s = save.onReply(*datagram)) step = *s;
                continue;
            }
        }
        if (stop.stop_requested()) {
            reach.cleanUp();
            return kExitCancelled;
        }
        nextTick += tick;
        step = save.onTick(false);
        // Only in text mode, and only for steps that have not ended. The final message is printed
        // once, by report().
        if (!o.json && step.message && !step.ended) std::cerr << *step.message << "\n";
    }
    // The entries live until the progress window would close.
    reach.cleanUp();
    // Uses the last step's message if it has one; otherwise the text of the save's result.
    return report(step.message.value_or(std::string(writeResultMessage(save.result()))),
                  save.result(), o.json);
}
