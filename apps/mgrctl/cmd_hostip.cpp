#include <cstdio>
#include <iostream>
#include <mutex>
#include <nlohmann/json.hpp>

#include "apps/mgrctl/commands.h"
#include "discovery/host_ip.h"

int runHostip(const HostipOptions& o) {
    HostIPTable table;
    std::mutex hostLock;
    const int rc = GetHostIP(table, [](const std::string& line) { std::cerr << line << "\n"; },
                             hostLock);
    if (rc != 0) {
        std::cerr << "get local ip failed\n";
        return 1;
    }
    if (o.json) {
        nlohmann::json out = nlohmann::json::array();
        for (int i = 0; i < table.total; ++i)
            out.push_back({{"address", table.addressText(i)},
                           {"ifindex", table.ifIndex[static_cast<std::size_t>(i)]},
                           {"ifname", table.ifName[static_cast<std::size_t>(i)]}});
        std::cout << out.dump(2) << "\n";
    } else {
        std::cout << hostIpReportText(table);
    }
    return 0;
}
