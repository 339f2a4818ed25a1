/*
 * Lists the host's IPv4 addresses from takeHostAddresses, each with its interface index and name,
 * either as a JSON array or as one text line per address; the command exits 1 when the table
 * cannot be taken.
 */
#include <cstdio>
#include <iostream>
#include <nlohmann/json.hpp>

#include "commands.h"
#include "module_login.h"
#include "net/host_ip.h"

int runHostip(const HostipOptions& o) {
    HostAddressTable table;
    if (!takeHostAddresses(table)) return 1;
    if (o.json) {
        nlohmann::json out = nlohmann::json::array();
        // Entries are read up to table.total, and ifIndex and ifName are taken at the same index
        // as the address.
        for (int i = 0; i < table.total; ++i)
            out.push_back({{"address", table.addressText(i)},
                           {"ifindex", table.ifIndex[static_cast<std::size_t>(i)]},
                           {"ifname", table.ifName[static_cast<std::size_t>(i)]}});
        std::cout << out.dump(2) << "\n";
    } else {
        for (int i = 0; i < table.total; ++i) {
            const auto n = static_cast<std::size_t>(i);
            std::cout << table.addressText(i) << "  ifindex " << table.ifIndex[n] << "  "
                      << table.ifName[n] << "\n";
        }
    }
    return 0;
}
