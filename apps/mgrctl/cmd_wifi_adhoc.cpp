/*
 * Implements `wifi adhoc` and `wifi restore`. runWifiAdhoc checks the target and host addresses
 * and may read a WEP key. It then has switchToAdhoc move this PC's Wi-Fi onto the printer's
 * network, using the documents in adhocDocumentsDir. After that it pings the target in a loop, and
 * AdhocPing decides what text to show and when to stop. runWifiRestore hands the same directory to
 * switchToAccessPoint. With --json, progress lines go to stderr so stdout carries only the JSON
 * result.
 */
#include "cmd_wifi_adhoc.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <iostream>
#include <nlohmann/json.hpp>
#include <thread>

#include "commands.h"
#include "console.h"
#include "net/icmp_echo.h"
#include "net/ipv4_text.h"
#include "wifi/adhoc_documents.h"
#include "wifi/adhoc_ping.h"

namespace {

bool validAddress(const std::string& text) {
    const auto a = parseIpv4(text);
    return a && *a != 0 && *a != 0xFFFFFFFFu;
}

// The key from standard input: asked without echo on a terminal.
std::optional<std::string> readWepKey() {
    // A terminal is read through askPasswordNoEcho, which gives nullopt when /dev/tty cannot be
    // opened.
    if (isatty(STDIN_FILENO)) return askPasswordNoEcho("WEP key: ");
    std::string key;
    // End of input before any line gives nullopt, which the caller reports as no key. An empty
    // line gives an empty key.
    if (!std::getline(std::cin, key)) return std::nullopt;
    // A line ending in CR LF loses its carriage return, so a key typed on another system's line
    // endings still matches.
    if (!key.empty() && key.back() == '\r') key.pop_back();
    return key;
}

// Pings the printer as the dialog's timer does; the last text shown.
std::string_view pingUntilAnswered(std::uint32_t target, const AdhocPingTiming& timing,
                                   std::ostream& lines) {
    AdhocPing ping;
    IcmpEcho echo;
    // A socket that fails to open is only reported here. The loop still runs and leaves the
    // decision to stop to AdhocPing.
    if (!echo.isOpen())
        std::cerr << "cannot open an ICMP socket: " << std::strerror(echo.openError())
                  << " (a raw one needs CAP_NET_RAW)\n";
    for (;;) {
        // The sleep comes before each echo, so the first ping goes out one tick after the wait
        // text is printed.
        std::this_thread::sleep_for(timing.tick);
        const bool answered = echo.ping(target, timing.echoTimeout) == IcmpEchoResult::Reply;
        const AdhocPing::Step step = ping.onEcho(answered);
        if (step.changesText) lines << step.text << std::endl;
        // There is no attempt count here: the loop ends only when AdhocPing says not to go again,
        // and the text of that last step is returned.
        if (!step.again) return step.text;
    }
}

}  // namespace

int runWifiAdhoc(const WifiAdhocOptions& o) {
    if (!validAddress(o.target)) {
        std::cerr << "--target takes the printer's address, e.g. 192.168.1.10\n";
        return kExitUsage;
    }
    AdhocSwitchRequest request;
    request.ssid = o.ssid;
    // The target is parsed and printed back, so request.targetIp is in ipv4Text's form. The
    // dereference holds because validAddress has just passed.
    request.targetIp = ipv4Text(*parseIpv4(o.target));
    request.hostIp = o.host.empty() ? adhocHostAddress(request.targetIp) : o.host;
    // Both a given --host and a derived one go through the same check.
    if (!validAddress(request.hostIp)) {
        std::cerr << "--host takes the PC's address on the printer's network\n";
        return kExitUsage;
    }
    if (o.wepKeyStdin) {
        request.wepKey = readWepKey();
        if (!request.wepKey) {
            std::cerr << "no key given on standard input\n";
            return kExitUsage;
        }
    }

    const AdhocStepOutcome outcome = switchToAdhoc(adhocDocumentsDir(), request);
    if (outcome.result != AdhocStepResult::Ok) {
        std::cerr << outcome.message << "\n";
        return kExitFailed;
    }
    const AdhocPingTiming timing = AdhocPingTiming{}.scaled(o.timeScale);
    // With --json the progress goes to stderr and stdout holds the result alone.
    std::ostream& lines = o.json ? std::cerr : std::cout;
    lines << kAdhocStatusWait << std::endl;
    // Parsing again cannot fail, because targetIp was written by ipv4Text from an address that
    // parsed.
    const std::string_view status = pingUntilAnswered(*parseIpv4(request.targetIp), timing, lines);
    if (o.json)
        std::cout << nlohmann::json{{"SSIDNAME", request.ssid},
                                    {"SSIDIP", request.targetIp},
                                    {"hostIp", request.hostIp},
                                    {"status", status}}
                         .dump(2)
                  << "\n";
    // Only the OK status gives exit code 0. Any other final text, including one reached by giving
    // up, gives kExitFailed.
    return status == kAdhocStatusOk ? 0 : kExitFailed;
}

int runWifiRestore(const WifiAdhocOptions& o) {
    const AdhocStepOutcome outcome = switchToAccessPoint(adhocDocumentsDir(), std::nullopt);
    if (outcome.result != AdhocStepResult::Ok) {
        std::cerr << outcome.message << "\n";
        return kExitFailed;
    }
    if (o.json)
        std::cout << nlohmann::json{{"status", kAdhocStatusOk}}.dump(2) << "\n";
    else
        std::cout << kAdhocStatusOk << "\n";
    return 0;
}
