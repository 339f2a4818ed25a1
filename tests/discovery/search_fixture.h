#pragma once
// A PC and its simulated modules for the search tests: every subnet is one
// host interface linked to a device namespace that serves discovery for the
// devices placed in it.

#include <memory>
#include <string>
#include <vector>

#include "devsim/discovery_server.h"
#include "discovery/device_table.h"
#include "discovery/host_ip.h"
#include "discovery/udp_search_thread.h"
#include "shell/message_boxes.h"
#include "shell/worker_context.h"
#include "tests/netlab/netlab.h"

class SearchLab {
public:
    struct Subnet {
        NetLab::Ns* ns = nullptr;
        std::unique_ptr<devsim::DiscoveryServer> server;
        std::jthread thread;
    };

    // Host interface `hostIf` with `hostCidr`, and a device namespace whose
    // interface carries every device's address with `prefix`.
    devsim::DiscoveryServer& addSubnet(const std::string& hostIf, const std::string& hostCidr,
                                       std::vector<devsim::SimulatedDevice> devices,
                                       int prefix = 24);

    HostIPTable hostTable();

    NetLab lab;
    std::vector<std::unique_ptr<Subnet>> subnets;
};

// What a worker gets in the tests: inline GUI calls, recorded boxes and beeps.
struct TestWorkerContext {
    std::stop_source stop;
    NullProgress progress;
    RecordingMessageBoxes boxes;
    std::vector<std::string> memo;
    int beeps = 0;
    WorkerContext ctx{stop.get_token(), progress,
                      [this](const std::string& l) { memo.push_back(l); }, boxes,
                      [](const std::function<void()>& fn) { fn(); }, [this] { ++beeps; }};
};

inline constexpr double kFast = 0.05;  // 50 ms before the first interface, 100 ms per wait

struct SearchOutcome {
    int result;
    DeviceTable table;
};

SearchOutcome runSearch(Deliverable who, const HostIPTable& hosts, TestWorkerContext& tc,
                        const std::string& target = "", ReplyClassifier* replies = nullptr);

devsim::SimulatedDevice wifiDevice(const std::string& address, devsim::Generation g,
                                   const std::string& model, const std::string& mac,
                                   const std::string& version = "1.4.0",
                                   bool alsoOldRequest = false);
devsim::SimulatedDevice lanDevice(const std::string& address, int n);
