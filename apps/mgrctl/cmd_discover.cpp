/*
 * Runs the discover command: it resolves the profile, checks an optional target address, gathers
 * the host's addresses, runs a broadcast search that fills a DeviceTable, then prints the table as
 * JSON or as aligned text. The search blocks on a ConsoleRun context, and the table is printed
 * after it ends whatever its result, so rows found before a cancellation still appear. A bad
 * address exits 2. A missing host address table or a failed search exits 1, a cancellation 130,
 * and success 0.
 */
#include <arpa/inet.h>
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <iostream>
#include <nlohmann/json.hpp>
#include <thread>

#include "commands.h"
#include "console_run.h"
#include "discovery/broadcast_search.h"
#include "discovery/device_table.h"
#include "discovery/discovery_profile.h"
#include "module_login.h"
#include "net/hex_text.h"
#include "net/host_ip.h"
#include "net/ipv4_text.h"

namespace {

void printJson(const DeviceTable& table, Deliverable who) {
    nlohmann::json out = nlohmann::json::array();
    for (int r = 0; r < table.rowCount(); ++r) {
        nlohmann::json row = nlohmann::json::object();
        for (const auto& [name, value] : table.rowFields(r)) row[name] = value;
        // The protocol version and the raw record in hex are added only for profiles whose
        // discovery fills a raw slot.
        if (discoveryProfile(who).rawSlot != RawSlotFill::None) {
            row["ProtocolVersion"] = table.protocolVersion(r);
            row["Record"] = hexText(table.record(r));
        }
        out.push_back(std::move(row));
    }
    std::cout << out.dump(2) << "\n";
}

void printText(const DeviceTable& table) {
    const auto columns = table.columnNames();
    std::vector<std::size_t> width(columns.size());
    for (std::size_t c = 0; c < columns.size(); ++c) width[c] = columns[c].size();
    // Each width starts at its header's length and grows to the longest cell in that column.
    for (int r = 0; r < table.rowCount(); ++r)
        for (std::size_t c = 0; c < columns.size(); ++c)
            width[c] = std::max(width[c], table.cell(r, static_cast<int>(c)).size());
    // Each cell is padded to its column's width, with two spaces between columns, and trailing
    // spaces are then trimmed. For example, widths {2,4} with cells "a" and "b" build "a   b   "
    // and print "a   b".
    auto line = [&](auto cellOf) {
        std::string text;
        for (std::size_t c = 0; c < columns.size(); ++c) {
            std::string cell = cellOf(c);
            cell.resize(width[c], ' ');
            text += cell;
            if (c + 1 < columns.size()) text += "  ";
        }
        while (!text.empty() && text.back() == ' ') text.pop_back();
        std::cout << text << "\n";
    };
    line([&](std::size_t c) { return std::string(columns[c]); });
    for (int r = 0; r < table.rowCount(); ++r)
        line([&](std::size_t c) { return table.cell(r, static_cast<int>(c)); });
}

}  // namespace

int runDiscover(const DiscoverOptions& o) {
    // An unknown profile name falls back to mgr rather than failing.
    const Deliverable who = deliverableFromName(o.profile).value_or(Deliverable::mgr);
    if (o.ipGiven) {
        const auto a = parseIpv4(o.ip);
        if (!a || *a == 0 || *a == 0xFFFFFFFFu) {
            std::cerr << "invalid IP address\n";
            return 2;
        }
    }

    HostAddressTable hostIp;
    if (!takeHostAddresses(hostIp)) return 1;

    DeviceTable table(who);
    ReplyClassifier replies(who);
    ConsoleRun run;
    BroadcastSearch worker(who, !o.ipGiven, o.ip, hostIp, replies, table, false,
                           DiscoveryTiming{}.scaled(o.timeScale));
    const SearchResult rc = worker.run(run.context());

    if (o.json)
        printJson(table, who);
    else
        printText(table);
    if (rc == SearchResult::Cancelled) return 130;
    return rc == SearchResult::Ok ? 0 : 1;
}
