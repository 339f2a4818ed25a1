/*
 * Runs a NetworkManager scan with its wait stretched by --time-scale and prints the networks
 * found. The output is either a JSON array or one line per network in the AP list's format. A scan
 * that did not complete gives exit code 1, with its failure text on stderr.
 */
#include "cmd_wifi_scan.h"

#include <cstdio>
#include <iostream>
#include <nlohmann/json.hpp>
#include <stop_token>
#include <string>

#include "wifi/network_manager.h"
#include "wifi/nm_security.h"

int runWifiScan(const WifiScanOptions& o) {
    WifiScanTiming timing;
    // The wait is multiplied by the scale and truncated to whole milliseconds. For example, 3000
    // ms times 0.5 gives 1500 ms.
    timing.scanWait = std::chrono::milliseconds(
        static_cast<std::chrono::milliseconds::rep>(timing.scanWait.count() * o.timeScale));
    // A default stop_token can never be stopped, so the scan runs until its own end.
    const auto result = scanWifiNetworks(std::stop_token{}, timing);
    if (!result.scanned) {
        std::cerr << result.failure << "\n";
        return 1;
    }
    if (o.json) {
        // The array is later dumped with the replace error handler. Bytes that are not valid UTF-8
        // then become replacement characters instead of making dump throw.
        nlohmann::json out = nlohmann::json::array();
        for (const auto& n : result.networks)
            out.push_back({{"SSID", n.ssid},
                           {"quality", n.quality},
                           {"auth", std::string(authAlgorithmName(n.authAlgorithm))},
                           {"cipher", std::string(cipherName(n.cipher))}});
        // An SSID is any 32 bytes, not necessarily UTF-8.
        std::cout << out.dump(2, ' ', false, nlohmann::json::error_handler_t::replace) << "\n";
        return 0;
    }
    for (const auto& n : result.networks) {
        // The line the configuration window's AP list shows, then the security.
        std::cout << n.ssid << " , " << n.quality << "%  " << authAlgorithmName(n.authAlgorithm)
                  << " " << cipherName(n.cipher) << "\n";
    }
    return 0;
}
