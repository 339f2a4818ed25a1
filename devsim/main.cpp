// devsim: serves a fleet of simulated modules until interrupted.
#include <fcntl.h>
#include <sched.h>
#include <signal.h>

#include <CLI/CLI.hpp>
#include <cstdio>
#include <iostream>
#include <memory>
#include <thread>

#include "devsim/discovery_server.h"
#include "devsim/fleet.h"
#include "devsim/lan_module_server.h"
#include "lan/login_code.h"
#include "shell/site_settings.h"
#include "net/ipv4_text.h"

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
        const auto groups = devsim::loadFleet(fleetPath);
        std::vector<std::unique_ptr<devsim::DiscoveryServer>> servers;
        std::vector<std::unique_ptr<devsim::LanModuleServer>> lanServers;
        for (const auto& g : groups) {
            std::exception_ptr failure;
            // Each group's sockets are opened on a thread that entered its namespace.
            std::thread([&] {
                try {
                    if (!g.netns.empty()) {
                        UniqueFd ns(::open(devsim::netnsPath(g.netns).c_str(), O_RDONLY | O_CLOEXEC));
                        if (!ns || setns(ns.get(), CLONE_NEWNET) != 0)
                            throw std::runtime_error("cannot enter network namespace " + g.netns);
                    }
                    std::vector<devsim::SimulatedDevice> devices = g.devices;
                    for (const auto& m : g.lanModules) {
                        auto& server = *lanServers.emplace_back(std::make_unique<devsim::LanModuleServer>(
                            m.address, m.store, m.password, loginKey, m.faults));
                        // What was written over the command port shows in discovery.
                        for (auto& d : devices)
                            if (d.address == m.address && d.generation == devsim::Generation::Lan)
                                d.liveIdentity = [&server, id = d.lan] {
                                    devsim::LanIdentity now = id;
                                    const auto store = server.store();
                                    if (auto it = store.find("BN"); it != store.end()) now.name = it->second;
                                    now.passwordSet = !server.password().empty();
                                    return now;
                                };
                    }
                    servers.push_back(std::make_unique<devsim::DiscoveryServer>(std::move(devices)));
                } catch (...) {
                    failure = std::current_exception();
                }
            }).join();
            if (failure) std::rethrow_exception(failure);
        }
        std::vector<std::jthread> threads;
        for (auto& s : servers)
            threads.emplace_back([&s](std::stop_token st) { s->run(st); });
        for (auto& s : lanServers)
            threads.emplace_back([&s](std::stop_token st) { s->run(st); });
        std::size_t total = 0;
        for (const auto& g : groups) total += g.devices.size();
        std::printf("devsim: serving %zu devices in %zu namespaces\n", total, groups.size());
        std::fflush(stdout);
        int sig = 0;
        sigwait(&stopSignals, &sig);
    } catch (const std::exception& e) {
        std::cerr << "devsim: " << e.what() << "\n";
        return 1;
    }
    return 0;
}
