/*
 * Runs one BroadcastSearch on the test context, with every wait scaled by kFast, and returns its
 * result together with the DeviceTable it filled.
 */
#include "tests/discovery/search_fixture.h"

SearchOutcome runSearch(Deliverable who, const HostAddressTable& hosts, TestWorkerContext& tc,
                        const std::string& target, ReplyClassifier* replies) {
    // Used only when the caller passes no classifier of its own.
    ReplyClassifier own(who);
    SearchOutcome out{SearchResult::Ok, DeviceTable(who)};
    BroadcastSearch worker(who, target.empty(), target, hosts, replies ? *replies : own, out.table,
                           false, DiscoveryTiming{}.scaled(kFast));
    out.result = worker.run(tc.ctx);
    return out;
}
