#include "tests/discovery/search_fixture.h"

SearchOutcome runSearch(Deliverable who, const HostIPTable& hosts, TestWorkerContext& tc,
                        const std::string& target, ReplyClassifier* replies) {
    ReplyClassifier own(who);
    SearchOutcome out{0, DeviceTable(who)};
    UDPsearchThread worker(who, target.empty(), target, hosts, replies ? *replies : own,
                           out.table, DiscoveryTiming{}.scaled(kFast));
    out.result = worker.run(tc.ctx);
    return out;
}
