/*
 * Searches for devices over UDP, one host interface at a time. search() opens a socket for each
 * address in hostIp_, binds it to that address and to a port that starts at the profile's first
 * local port and rises by one, then hands it to exchange(). exchange() sends the profile's request
 * to the discovery port several times and reads the replies through Receiver. Each reply goes to
 * handleLan or handleWifi, depending on the deliverable; they parse it and add the device to the
 * table inside ctx.onGui, where rows_ is updated from the table's row count. rows_ drives the
 * progress text and ends a search by IP after an interface leaves exactly one row.
 */
#include "discovery/broadcast_search.h"

#include "net/ipv4_text.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>

#include <cerrno>
#include <cstdio>
#include <deque>
#include <optional>
#include <thread>
#include <vector>

#include "discovery/device_table.h"
#include "discovery/discovery_profile.h"
#include "net/stop_wait.h"
#include "net/unique_fd.h"
#include "shell/trace_log.h"

namespace {

// The texts hold one %d (an errno or an attempt number).
std::string format(std::string_view fmt, int value) {
    // The view is copied so that c_str() gives a terminated format; snprintf cuts any output
    // longer than 127 characters.
    const std::string f(fmt);
    char buf[128];
    std::snprintf(buf, sizeof buf, f.c_str(), value);
    return buf;
}

}  // namespace

// Each duration is truncated to whole milliseconds; for example, a factor of 0.5 turns 1500 and
// 250 into 750 and 125.
DiscoveryTiming DiscoveryTiming::scaled(double factor) const {
    auto scale = [factor](std::chrono::milliseconds ms) {
        return std::chrono::milliseconds(
            static_cast<long>(static_cast<double>(ms.count()) * factor));
    };
    return {scale(initialWait), scale(replyWait)};
}

BroadcastSearch::BroadcastSearch(Deliverable program, bool broadcast, std::string target,
                                 const HostAddressTable& hostIp, ReplyClassifier& replies,
                                 DeviceTable& table, bool debugBoxes, DiscoveryTiming timing)
    : program_(program),
      broadcast_(broadcast),
      target_(std::move(target)),
      hostIp_(hostIp),
      replies_(replies),
      table_(table),
      debugBoxes_(debugBoxes),
      timing_(timing) {}

void BroadcastSearch::trace(const char* text) const {
    debugTrace(std::string("(UDPsearchThread)") + text, debug_);
}

SearchResult BroadcastSearch::run(WorkerContext& ctx) {
    // debug_ is read from the debug file only here and only when the profile enables traces.
    // Whatever the result, run() ends with stepBy(1000) and close().
    if (discoveryProfile(program_).traces) {
        debug_ = debugModeFileExists();
        trace("Execute()");
    }
    const SearchResult result = search(ctx);
    ctx.progress.stepBy(1000);
    ctx.progress.close();
    return result;
}

SearchResult BroadcastSearch::search(WorkerContext& ctx) {
    const DiscoveryProfile& profile = discoveryProfile(program_);
    trace("Search()");
    // The division is integer: two addresses give 25, and more than 50 give 0.
    if (hostIp_.total > 0) ctx.progress.position(100 / (2 * hostIp_.total));
    ctx.progress.message(broadcast_ ? std::string("Broadcast search...")
                                    : "search " + target_ + "...");
    // A stop that is requested during this wait is noticed at the first check inside the loop.
    stoppableWait(ctx.stop, timing_.initialWait);

    // The port rises only after an interface finishes its exchange; if it started at N, the second
    // interface would bind N+1.
    std::uint16_t port = profile.firstLocalPort;
    for (int n = 0; n < hostIp_.total; ++n) {
        if (ctx.stopRequested()) {
            ctx.beep();
            return SearchResult::Cancelled;
        }
        // A socket, setsockopt or bind failure shows an error box with errno and ends the whole
        // search as Failed, skipping the remaining interfaces.
        UniqueFd sock(::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0));
        if (!sock) {
            ctx.boxes.error(format(profile.socketFailedText, errno));
            return SearchResult::Failed;
        }
        const int on = 1;
        if (broadcast_ && setsockopt(sock.get(), SOL_SOCKET, SO_BROADCAST, &on, sizeof on) != 0) {
            ctx.boxes.error(format(profile.setsockoptFailedText, errno));
            return SearchResult::Failed;
        }
        // Bound to the interface's own address, a broadcast to 255.255.255.255
        // leaves through that interface, and replies come back to this socket.
        sockaddr_in local{};
        local.sin_family = AF_INET;
        local.sin_port = htons(port);
        // The table's addresses go into sin_addr as they are, so they must already be in network
        // order.
        local.sin_addr.s_addr = hostIp_.addresses[static_cast<std::size_t>(n)];
        trace("bind()");
        if (::bind(sock.get(), reinterpret_cast<sockaddr*>(&local), sizeof local) != 0) {
            ctx.boxes.error(format(profile.bindFailedText, errno));
            return SearchResult::Failed;
        }
        trace("exchange()");
        const SearchResult rc = exchange(ctx, sock.get());
        // Cancelled or Failed from the exchange stops the loop at once.
        if (rc != SearchResult::Ok) return rc;
        sock.reset();
        trace("Search END");
        ++port;
        // A broadcast tries every interface. A search by IP stops after the first interface that
        // leaves exactly one row and otherwise moves on to the next interface.
        if (broadcast_) {
            char text[64];
            std::snprintf(text, sizeof text, "Broadcast search...%d found", rows_);
            ctx.progress.message(text);
        } else if (rows_ == 1) {
            break;
        }
    }
    return SearchResult::Ok;
}

// One interface's socket as the search reads it: datagrams in arrival order,
// with a backlog for those that came while a follow-up reply from one device
// was awaited. Cancel wakes every wait.
class BroadcastSearch::Receiver {
  public:
    // buf_ has the profile's receive size, so recvfrom truncates longer datagrams to it; onlyFrom
    // is in network order.
    Receiver(WorkerContext& ctx, int sock, std::size_t receiveSize, std::uint32_t onlyFrom)
        : ctx_(ctx), sock_(sock), buf_(receiveSize), onlyFrom_(onlyFrom) {}

    enum class Status { Got, Silence, Failed };

    // The next datagram, from the backlog first; with `from`, the next one
    // from that sender, the others kept for later.
    Status next(std::chrono::milliseconds wait, Datagram& out,
                std::optional<std::uint32_t> from = std::nullopt) {
        // The backlog is served only to reads without a sender filter; a filtered read goes to the
        // socket even if the backlog holds a datagram from that sender.
        if (!from && !backlog_.empty()) {
            out = std::move(backlog_.front());
            backlog_.pop_front();
            return Status::Got;
        }
        // One deadline covers the whole loop, so datagrams that are rejected or set aside do not
        // extend the wait.
        const auto deadline = std::chrono::steady_clock::now() + wait;
        for (;;) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now());
            const PollResult r =
                pollFor(sock_, POLLIN, std::max(left, std::chrono::milliseconds(0)), ctx_.stop);
            if (r == PollResult::Failed) {
                ctx_.boxes.error(format("select failed: %d", errno));
                return Status::Failed;
            }
            // Any result other than Ready or Failed counts as silence; exchange() tells a stop
            // apart through ctx.stopRequested() on its next attempt.
            if (r != PollResult::Ready) return Status::Silence;
            Datagram d;
            // A datagram that receive() rejects does not end the wait.
            if (!receive(d)) continue;
            if (!from || d.sender == *from) {
                out = std::move(d);
                return Status::Got;
            }
            // Bounded like a socket buffer: a flood cannot grow it without end.
            if (backlog_.size() < kBacklogLimit) backlog_.push_back(std::move(d));
        }
    }

  private:
    static constexpr std::size_t kBacklogLimit = 512;

    bool receive(Datagram& d) {
        sockaddr_in from{};
        socklen_t fromLen = sizeof from;
        const ssize_t n = ::recvfrom(sock_, buf_.data(), buf_.size(), MSG_DONTWAIT,
                                     reinterpret_cast<sockaddr*>(&from), &fromLen);
        // Empty datagrams are dropped along with errors.
        if (n <= 0) return false;
        // A search by IP takes answers from the addressed device only.
        if (onlyFrom_ != INADDR_BROADCAST && from.sin_addr.s_addr != onlyFrom_) return false;
        // The sender is kept in host order, which is why handleWifi converts it back with htonl.
        d.sender = ntohl(from.sin_addr.s_addr);
        d.bytes.assign(buf_.begin(), buf_.begin() + n);
        return true;
    }

    WorkerContext& ctx_;
    int sock_;
    std::vector<std::uint8_t> buf_;
    std::uint32_t onlyFrom_;  // network order; INADDR_BROADCAST: anyone
    std::deque<Datagram> backlog_;
};

SearchResult BroadcastSearch::exchange(WorkerContext& ctx, int sock) {
    const DiscoveryProfile& profile = discoveryProfile(program_);
    sockaddr_in dest{};
    dest.sin_family = AF_INET;
    dest.sin_port = htons(kDiscoveryPort);
    // The broadcast address doubles as Receiver's "accept anyone" filter, so a broadcast takes
    // replies from every sender.
    dest.sin_addr.s_addr = INADDR_BROADCAST;
    if (!broadcast_) {
        // A target that does not convert (or converts to 0) goes to the broadcast address.
        if (const auto a = parseIpv4Net(target_); a && *a != 0) dest.sin_addr.s_addr = *a;
    }
    // For a search by IP, only datagrams from the target's address get through.
    Receiver receiver(ctx, sock, profile.receiveSize, dest.sin_addr.s_addr);

    // Each attempt sends its own request, requestPerAttempt[attempt], so that array must hold at
    // least kSearchAttempts entries.
    for (int attempt = 0; attempt < kSearchAttempts; ++attempt) {
        debugTrace(format("(UDPsearchThread)%d sento", attempt), debug_);
        ctx.progress.step();
        if (ctx.stopRequested()) {
            ctx.beep();
            return SearchResult::Cancelled;
        }
        const auto request =
            requestBytes(profile.requestPerAttempt[static_cast<std::size_t>(attempt)]);
        ::sendto(sock, request.data(), request.size(), 0, reinterpret_cast<sockaddr*>(&dest),
                 sizeof dest);

        // At most datagramsPerAttempt replies are read for each send. replyWait of silence moves
        // on to the next attempt, and unread datagrams stay in the socket or backlog for later
        // reads.
        for (int d = 0; d < profile.datagramsPerAttempt; ++d) {
            debugTrace(format("(UDPsearchThread)%d select", attempt), debug_);
            Datagram datagram;
            const auto status = receiver.next(timing_.replyWait, datagram);
            if (status == Receiver::Status::Failed) return SearchResult::Failed;
            if (status == Receiver::Status::Silence) break;  // next attempt
            trace("FD_ISSET");
            trace("recvfrom");
            int handed = 0;
            if (program_ == Deliverable::QXLanMgr)
                handed = handleLan(ctx, datagram);
            else
                handed = handleWifi(ctx, sock, receiver, datagram);
            // handed is -1 on failure, 0 when the datagram was not a usable device reply, and 1
            // when a device was handed to the table.
            if (handed < 0) return SearchResult::Failed;
            // A search by IP is over with the first device handed to the table.
            if (handed > 0 && !broadcast_) return SearchResult::Ok;
        }
    }
    return SearchResult::Ok;
}

int BroadcastSearch::handleLan(WorkerContext& ctx, const Datagram& datagram) {
    LanDeviceInfo info;
    auto showName = [&](const std::string& name) {
        if (debugBoxes_) ctx.boxes.show(kLanNameDebugCaption, name, BoxIcon::None, BoxButtons::Ok);
    };
    // A datagram that fails to parse is skipped without ending the exchange.
    if (parseLanResponse(datagram.bytes, datagram.sender, info, showName) != 0) return 0;
    bool added = false;
    // added and rows_ are set inside the lambda that ctx.onGui is given.
    ctx.onGui([&] {
        added = table_.addDevice(info);
        rows_ = table_.rowCount();
    });
    // Debug boxes appear only for a newly added device, but a repeat reply still returns 1.
    if (added && debugBoxes_)
        for (const auto& [caption, text] : lanDebugBoxes(info))
            ctx.boxes.show(caption, text, BoxIcon::None, BoxButtons::Ok);
    return 1;
}

int BroadcastSearch::handleWifi(WorkerContext& ctx, int sock, Receiver& receiver,
                                const Datagram& datagram) {
    // A FollowUp classification triggers a second exchange with the same sender, and its result
    // replaces c.
    Classified c = replies_.classify(datagram.bytes);
    if (c.kind == Classified::Kind::FollowUp) {
        trace("Get command protocol version and send read cmd again");
        // The follow-up goes to the module that asked for it, and only its answer
        // completes the exchange: with several modules answering one broadcast,
        // another module's datagram must not be taken for this one's record.
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_port = htons(kDiscoveryPort);
        to.sin_addr.s_addr = htonl(datagram.sender);
        ::sendto(sock, c.followUp.data(), c.followUp.size(), 0, reinterpret_cast<sockaddr*>(&to),
                 sizeof to);
        Datagram reply;
        // Replies from other modules that arrive meanwhile go to the backlog, and exchange's later
        // next() calls read them.
        const auto status = receiver.next(timing_.replyWait, reply, datagram.sender);
        if (status == Receiver::Status::Failed) return -1;
        // Silence is passed on as an empty span, and classifyFollowUp decides what it means.
        c = replies_.classifyFollowUp(status == Receiver::Status::Got
                                          ? std::span<const std::uint8_t>(reply.bytes)
                                          : std::span<const std::uint8_t>());
    }
    if (c.kind != Classified::Kind::Record) return 0;
    trace("parseResponse");
    DeviceInfo sInfo;
    // datagram.sender is right even for a follow-up record, because the follow-up reply was
    // filtered to that sender.
    if (parseResponse(program_, c.record, datagram.sender, sInfo) != 0) return 0;
    trace("UpdateViewList");
    ctx.onGui([&] {
        // Unlike the LAN path, the result of addDevice is not used; any parsed record counts as
        // handed.
        table_.addDevice(c.record.bytes, sInfo);
        rows_ = table_.rowCount();
    });
    return 1;
}
