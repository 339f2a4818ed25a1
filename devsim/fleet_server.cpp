/*
 * Builds and runs every server of a fleet. For each group, a thread that has entered the group's
 * network namespace opens the LAN command ports, their TFTP receivers, the discovery server and
 * the port 9100 server; that thread is joined before the next step, so any error is rethrown on
 * the caller. Serial loaders are then made on the calling thread and hooked into their command
 * ports by position. Only after all groups are open does each server get a jthread of its own.
 * Lookups by address scan the owned servers in fleet order and return the first match.
 */
#include "devsim/fleet_server.h"

#include <fcntl.h>
#include <sched.h>

#include <exception>
#include <stdexcept>

#include "net/ipv4_text.h"
#include "net/unique_fd.h"

namespace devsim {

FleetServer::FleetServer(const std::vector<FleetGroup>& groups, const XteaKey& loginKey,
                         const std::filesystem::path& serialRoot) {
    for (const auto& g : groups) {
        // This group's command ports start at this index in lanModules_, so module i of the group
        // is lanModules_[firstModule + i] in the loader loop below.
        const std::size_t firstModule = lanModules_.size();
        std::exception_ptr failure;
        // A socket belongs to the namespace of the thread that opens it: each
        // group's are opened on a thread that entered the group's namespace.
        std::thread([&] {
            try {
                if (!g.netns.empty()) {
                    UniqueFd ns(::open(netnsPath(g.netns).c_str(), O_RDONLY | O_CLOEXEC));
                    if (!ns || setns(ns.get(), CLONE_NEWNET) != 0)
                        throw std::runtime_error("cannot enter network namespace " + g.netns);
                }
                // Copied so liveIdentity can be attached without changing the caller's groups.
                std::vector<SimulatedDevice> devices = g.devices;
                for (const auto& m : g.lanModules) {
                    auto& server = *lanModules_.emplace_back(std::make_unique<LanModuleServer>(
                        m.address, m.store, m.password, loginKey, m.faults));
                    if (m.webImage) {
                        auto& web = *webImages_.emplace_back(
                            std::make_unique<WebImageReceiver>(m.address, *m.webImage));
                        server.setWebImageArm([&web] { web.arm(); });
                    }
                    // What was written over the command port shows in discovery.
                    for (auto& d : devices)
                        if (d.address == m.address && d.generation == Generation::Lan)
                            d.liveIdentity = [&server, id = d.lan] {
                                LanIdentity now = id;
                                const auto store = server.store();
                                if (auto it = store.find("BN"); it != store.end())
                                    now.name = it->second;
                                now.passwordSet = !server.password().empty();
                                return now;
                            };
                }
                discovery_.push_back(std::make_unique<DiscoveryServer>(std::move(devices)));
                printerPorts_.push_back(std::make_unique<PrinterPortServer>(g.printers));
            } catch (...) {
                failure = std::current_exception();
            }
        }).join();
        if (failure) std::rethrow_exception(failure);
        // Counted only once the group opened without error.
        deviceCount_ += g.devices.size();
        // A pty belongs to no network namespace: the loaders are made here.
        for (std::size_t i = 0; i < g.lanModules.size(); ++i) {
            const auto& m = g.lanModules[i];
            // A loader is made when the entry asks for one or a default root exists, unless the
            // entry refuses; with neither an entry setting nor serialRoot, the module is skipped.
            if (m.noSerialLoader || (!m.serialLoader && serialRoot.empty())) continue;
            const auto root = m.serialLoaderRoot.empty() ? serialRoot : m.serialLoaderRoot;
            if (root.empty())
                throw std::runtime_error("the serial loader of " + ipv4TextNet(m.address) +
                                         " has no root: give one in the entry or --serial-root");
            auto loader = std::make_unique<ModuleSerialLoader>(
                root, m.serialLoader.value_or(SerialLoaderSetup{}));
            // The hook keeps a raw pointer. serialLoaders_ is declared before lanModules_, so the
            // loaders outlive the command ports that call them.
            lanModules_[firstModule + i]->setSerialLoaderStart(
                [l = loader.get()] { l->startLoader(); });
            serialLoaders_.push_back({m.address, std::move(loader)});
        }
    }
    // A throw above leaves threads_ empty, so no server runs half-built.
    for (auto& s : discovery_) threads_.emplace_back([&s](std::stop_token st) { s->run(st); });
    for (auto& s : lanModules_) threads_.emplace_back([&s](std::stop_token st) { s->run(st); });
    for (auto& s : printerPorts_) threads_.emplace_back([&s](std::stop_token st) { s->run(st); });
    for (auto& s : webImages_) threads_.emplace_back([&s](std::stop_token st) { s->run(st); });
}

PrinterPortServer* FleetServer::printerPort(in_addr_t address) const {
    for (const auto& p : printerPorts_)
        if (p->hasPrinter(address)) return p.get();
    return nullptr;
}

WebImageReceiver* FleetServer::webImage(in_addr_t address) const {
    for (const auto& w : webImages_)
        if (w->address() == address) return w.get();
    return nullptr;
}

std::vector<const WebImageReceiver*> FleetServer::webImages() const {
    std::vector<const WebImageReceiver*> all;
    for (const auto& w : webImages_) all.push_back(w.get());
    return all;
}

ModuleSerialLoader* FleetServer::serialLoader(in_addr_t address) const {
    for (const auto& l : serialLoaders_)
        if (l.address == address) return l.loader.get();
    return nullptr;
}

std::vector<std::pair<in_addr_t, const ModuleSerialLoader*>> FleetServer::serialLoaders() const {
    std::vector<std::pair<in_addr_t, const ModuleSerialLoader*>> all;
    for (const auto& l : serialLoaders_) all.emplace_back(l.address, l.loader.get());
    return all;
}

FleetServer::~FleetServer() {
    // The threads use the servers: stop and join them first.
    threads_.clear();
}

}  // namespace devsim
