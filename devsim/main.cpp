// devsim: serves a fleet of simulated modules until interrupted.
#include <signal.h>

#include <CLI/CLI.hpp>
#include <cstdio>
#include <iostream>

#include "devsim/fleet.h"
#include "devsim/fleet_server.h"
#include "lan/login_code.h"
#include "net/ipv4_text.h"
#include "shell/site_settings.h"

int main(int argc, char** argv) {
    CLI::App app{"devsim: simulated printer modules for tests and demos"};
    std::string fleetPath;
    app.add_option("--fleet", fleetPath, "fleet description (JSON)")->required();
    std::string keyText;
    app.add_option("--login-key", keyText,
                   "login key of the LAN modules, 32 hex digits (default: the managers' key, "
                   "from mgr.ini when a site sets one)");
    bool printLinks = false;
    app.add_flag("--print-links", printLinks,
                 "print each device's namespace, address and MAC, one per line, and exit "
                 "(for scripts that give every device a link of its own)");
    CLI11_PARSE(app, argc, argv);
    if (printLinks) {
        try {
            for (const auto& g : devsim::loadFleet(fleetPath))
                for (const auto& d : g.devices)
                    std::printf("%s %s %s\n", g.netns.empty() ? "-" : g.netns.c_str(),
                                ipv4TextNet(d.address).c_str(),
                                d.linkMac.empty() ? "-" : d.linkMac.c_str());
        } catch (const std::exception& e) {
            std::cerr << "devsim: " << e.what() << "\n";
            return 1;
        }
        return 0;
    }
    // The simulated firmware shares the managers' key unless told otherwise,
    // so a site's mgr.ini holds for both.
    XteaKey loginKey{};
    if (keyText.empty()) {
        loginKey = siteSettings().loginKey;
        for (const auto& w : siteSettingsWarnings()) std::cerr << "devsim: " << w << "\n";
    } else if (!parseXteaKey(keyText, loginKey)) {
        std::cerr << "devsim: --login-key needs exactly 32 hex digits\n";
        return 2;
    }

    // SIGINT/SIGTERM are taken by sigwait below, on the main thread only.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);

    try {
        const devsim::FleetServer fleet(devsim::loadFleet(fleetPath), loginKey);
        std::printf("devsim: serving %zu devices in %zu namespaces\n", fleet.deviceCount(),
                    fleet.groupCount());
        std::fflush(stdout);
        int sig = 0;
        sigwait(&stopSignals, &sig);
    } catch (const std::exception& e) {
        std::cerr << "devsim: " << e.what() << "\n";
        return 1;
    }
    return 0;
}
