#pragma once
// Finding the one module a write is for, as the program's search finds it.

#include <cstdint>
#include <optional>
#include <string>

#include "discovery/broadcast_search.h"
#include "discovery/module_record.h"
#include "net/host_ip.h"
#include "shell/deliverable.h"

// A module as the window is opened on it: the row its search found.
struct FoundModule {
    ModuleRecord record{};
    std::uint8_t protocolVersion = 0;
    // KT41WMgr filled the slot by the row's VersionLevel: read it by the same.
    std::optional<int> versionLevel;
};

enum class SearchOutcome { Found, NotFound, Failed, Cancelled };

// `broadcast`: a broadcast search from every host address, keeping the row
// whose IP address is `ip` (a module on another subnet answers only that);
// otherwise the search by IP.
SearchOutcome searchModule(Deliverable who, const std::string& ip, const HostAddressTable& hostIp,
                           const DiscoveryTiming& timing, FoundModule& found,
                           bool broadcast = false);
