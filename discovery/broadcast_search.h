#pragma once
// The search worker: sends the discovery requests from every host interface in
// turn (or to one typed address) and hands every parsed reply to the device
// table on the GUI side. Runs on a worker thread under the progress window, or
// inline in mgrctl.

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "discovery/discovery_protocol.h"
#include "net/host_ip.h"
#include "shell/deliverable.h"
#include "shell/worker_context.h"

class DeviceTable;

enum class SearchResult {
    Ok = 0,
    Failed = -1,     // a socket could not be opened or used (its box has been shown)
    Cancelled = -2,  // stop requested
};

struct DiscoveryTiming {
    // Pause after the progress window appears, before the first interface.
    std::chrono::milliseconds initialWait{1000};
    // How long one attempt waits for the next datagram, and how long the
    // follow-up to a version answer may take.
    std::chrono::milliseconds replyWait{2000};

    DiscoveryTiming scaled(double factor) const;
};

class BroadcastSearch {
  public:
    // `replies` belongs to the program: mgr keeps its protocol state from one
    // search to the next. `table` is only touched through ctx.onGui.
    // `debugBoxes` (the -d switch) shows each LAN reply's name in a box.
    BroadcastSearch(Deliverable program, bool broadcast, std::string target,
                    const HostAddressTable& hostIp, ReplyClassifier& replies, DeviceTable& table,
                    bool debugBoxes = false, DiscoveryTiming timing = {});

    // The worker body: the search, then the progress bar filled and the progress
    // window closed whatever the result.
    SearchResult run(WorkerContext& ctx);

  private:
    struct Datagram {
        std::vector<std::uint8_t> bytes;
        std::uint32_t sender = 0;  // host order
    };
    class Receiver;

    SearchResult search(WorkerContext& ctx);
    // The attempts of one interface's socket.
    SearchResult exchange(WorkerContext& ctx, int sock);
    // Each returns 1 when a device went to the table, 0 when not, -1 on failure.
    int handleLan(WorkerContext& ctx, const Datagram& datagram);
    int handleWifi(WorkerContext& ctx, int sock, Receiver& receiver, const Datagram& datagram);
    void trace(const char* text) const;

    Deliverable program_;
    bool broadcast_;
    std::string target_;
    const HostAddressTable& hostIp_;
    ReplyClassifier& replies_;
    DeviceTable& table_;
    bool debugBoxes_;
    DiscoveryTiming timing_;
    bool debug_ = false;
    int rows_ = 0;
};
