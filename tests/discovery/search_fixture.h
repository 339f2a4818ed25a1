#pragma once
// Running the search worker in the tests.

#include <memory>
#include <string>
#include <vector>

#include "discovery/device_table.h"
#include "discovery/host_ip.h"
#include "discovery/udp_search_thread.h"
#include "shell/message_boxes.h"
#include "shell/worker_context.h"
#include "tests/netlab/fleet_lab.h"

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
