#pragma once
// Running the search worker in the tests.

#include <memory>
#include <string>
#include <vector>

#include "discovery/broadcast_search.h"
#include "discovery/device_table.h"
#include "net/host_ip.h"
#include "shell/message_boxes.h"
#include "shell/worker_context.h"
#include "tests/netlab/fleet_lab.h"
#include "tests/test_worker_context.h"

inline constexpr double kFast = 0.05;  // 50 ms before the first interface, 100 ms per wait

struct SearchOutcome {
    SearchResult result;
    DeviceTable table;
};

SearchOutcome runSearch(Deliverable who, const HostAddressTable& hosts, TestWorkerContext& tc,
                        const std::string& target = "", ReplyClassifier* replies = nullptr);
