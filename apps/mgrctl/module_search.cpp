/*
 * Runs one search for the deliverable on a console-run context, then takes the first usable table
 * row and copies its record, its protocol version and, for KT41WMgr only, its version level into
 * `found`.
 */
#include "module_search.h"

#include "console_run.h"
#include "discovery/device_table.h"

SearchOutcome searchModule(Deliverable who, const std::string& ip, const HostAddressTable& hostIp,
                           const DiscoveryTiming& timing, FoundModule& found, bool broadcast) {
    DeviceTable table(who);
    ReplyClassifier replies(who);
    ConsoleRun run;
    // A broadcast search gets no target IP; the IP is matched on the rows below instead.
    BroadcastSearch worker(who, broadcast, broadcast ? std::string() : ip, hostIp, replies, table,
                           false, timing);
    const SearchResult rc = worker.run(run.context());
    if (rc == SearchResult::Cancelled) return SearchOutcome::Cancelled;
    if (rc != SearchResult::Ok) return SearchOutcome::Failed;
    for (int row = 0; row < table.rowCount(); ++row) {
        // Only a broadcast search filters rows by IP; a search by IP keeps its first row.
        if (broadcast && table.cell(row, table.columnOf(ColumnField::IPAddress)) != ip) continue;
        found.record = table.record(row);
        found.protocolVersion = table.protocolVersion(row);
        if (who == Deliverable::KT41WMgr) found.versionLevel = table.versionLevel(row);
        return SearchOutcome::Found;
    }
    return SearchOutcome::NotFound;
}
