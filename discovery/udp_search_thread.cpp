/*
 * Runs one UDP discovery search as a worker. For each host address, a socket is bound to that
 * address and the program's per-attempt requests are sent to port 5000, either broadcast or to the
 * target. Replies are classified and parsed, and the device table is updated on the GUI thread.
 * search walks the interfaces, udpcmd sends the attempts and reads datagrams, and waitReadable
 * polls the socket alongside an eventfd that a stop request writes to, so Cancel cuts a wait
 * short. rows_ mirrors the table's row count; it drives the progress text and decides when a
 * search by IP stops.
 */
#include "discovery/udp_search_thread.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>

#include <cerrno>
#include <condition_variable>
#include <mutex>
#include <cstdio>
#include <thread>
#include <vector>

#include "discovery/device_table.h"
#include "discovery/discovery_profile.h"
#include "shell/switches.h"
#include "shell/trace_log.h"
#include "shell/unique_fd.h"

namespace {

// The texts hold one %d (an errno or an attempt number).
std::string format(std::string_view fmt, int value) {
    // The format is copied into a std::string so snprintf gets a NUL-terminated text; output
    // beyond 127 characters is cut off.
    const std::string f(fmt);
    char buf[128];
    std::snprintf(buf, sizeof buf, f.c_str(), value);
    return buf;
}

// Sleeps, but wakes at once when a stop is requested.
void interruptibleWait(std::stop_token stop, std::chrono::milliseconds wait) {
    std::mutex m;
    std::condition_variable_any cv;
    std::unique_lock lock(m);
    // The predicate is never true, so the wait ends only by time-out or by a stop request; the
    // mutex and condition variable are local and nothing else notifies them.
    cv.wait_for(lock, stop, wait, [] { return false; });
}

}  // namespace

DiscoveryTiming DiscoveryTiming::scaled(double factor) const {
    auto scale = [factor](std::chrono::milliseconds ms) {
        // Truncates toward zero: 2000 ms scaled by 0.25 gives 500 ms, and 3 ms scaled by 0.5 gives
        // 1 ms.
        return std::chrono::milliseconds(static_cast<long>(static_cast<double>(ms.count()) * factor));
    };
    return {scale(initialWait), scale(replyWait)};
}

UDPsearchThread::UDPsearchThread(Deliverable program, bool broadcast, std::string target,
                                 const HostIPTable& hostIp, ReplyClassifier& replies,
                                 DeviceTable& table, DiscoveryTiming timing)
    : program_(program),
      broadcast_(broadcast),
      target_(std::move(target)),
      hostIp_(hostIp),
      replies_(replies),
      table_(table),
      timing_(timing) {}

void UDPsearchThread::trace(const char* text) const {
    debugTrace(std::string("(UDPsearchThread)") + text, debug_);
}

int UDPsearchThread::run(WorkerContext& ctx) {
    // debug_ is read from the debug-mode file only for programs whose profile enables traces.
    if (discoveryProfile(program_).traces) {
        debug_ = debugModeFileExists();
        trace("Execute()");
    }
    const int result = search(ctx);
    // The progress is advanced and closed whatever search returned, Cancelled and Failed included.
    ctx.progress.stepBy(1000);
    ctx.progress.close();
    return result;
}

int UDPsearchThread::search(WorkerContext& ctx) {
    const DiscoveryProfile& profile = discoveryProfile(program_);
    trace("Search()");
    // With 2 host addresses the start position is 100/4 = 25; integer division gives 0 once there
    // are more than 50 addresses.
    if (hostIp_.total > 0) ctx.progress.position(100 / (2 * hostIp_.total));
    ctx.progress.message(broadcast_ ? std::string("Broadcast search...")
                                    : "search " + target_ + "...");
    interruptibleWait(ctx.stop, timing_.initialWait);

    // Each interface binds its own local port, counting up from the profile's first port.
    std::uint16_t port = profile.firstLocalPort;
    for (int n = 0; n < hostIp_.total; ++n) {
        if (ctx.stopRequested()) {
            ctx.beep();
            return Cancelled;
        }
        UniqueFd sock(::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0));
        if (!sock) {
            ctx.boxes.error(format(profile.socketFailedText, errno));
            return Failed;
        }
        const int on = 1;
        if (broadcast_ && setsockopt(sock.get(), SOL_SOCKET, SO_BROADCAST, &on, sizeof on) != 0) {
            ctx.boxes.error(format(profile.setsockoptFailedText, errno));
            return Failed;
        }
        // Bound to the interface's own address, a broadcast to 255.255.255.255
        // leaves through that interface, and replies come back to this socket.
        sockaddr_in local{};
        local.sin_family = AF_INET;
        local.sin_port = htons(port);
        local.sin_addr.s_addr = hostIp_.addresses[static_cast<std::size_t>(n)];
        trace("bind()");
        if (::bind(sock.get(), reinterpret_cast<sockaddr*>(&local), sizeof local) != 0) {
            ctx.boxes.error(format(profile.bindFailedText, errno));
            return Failed;
        }
        trace("udpcmd()");
        const int rc = udpcmd(ctx, sock.get());
        // Any result other than Ok ends the whole search; UniqueFd closes the socket on return.
        if (rc != Ok) return rc;
        sock.reset();
        trace("Search END");
        ++port;
        if (broadcast_) {
            char text[64];
            std::snprintf(text, sizeof text, "Broadcast search...%d found", rows_);
            ctx.progress.message(text);
        } else if (rows_ == 1) {
            break;
        }
    }
    return Ok;
}

bool UDPsearchThread::waitReadable(WorkerContext& ctx, int sock, std::chrono::milliseconds wait,
                                   int stopFd, bool& failed) {
    failed = false;
    // A write to the eventfd makes poll return with only fds[1] ready. That yields false without
    // setting failed, so the caller treats it like silence; a time-out (rc 0) does the same.
    pollfd fds[2] = {{sock, POLLIN, 0}, {stopFd, POLLIN, 0}};
    const auto deadline = std::chrono::steady_clock::now() + wait;
    for (;;) {
        // The remaining time is recomputed after each EINTR, so an interrupted wait does not start
        // again from the full length; a negative remainder is clamped to 0 and poll returns at
        // once.
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        const int rc = ::poll(fds, 2, static_cast<int>(std::max<long>(0, left.count())));
        if (rc < 0 && errno == EINTR) continue;
        if (rc < 0) {
            ctx.boxes.error(format("select failed: %d", errno));
            failed = true;
            return false;
        }
        return rc > 0 && (fds[0].revents & POLLIN);
    }
}

int UDPsearchThread::udpcmd(WorkerContext& ctx, int sock) {
    const DiscoveryProfile& profile = discoveryProfile(program_);
    sockaddr_in dest{};
    dest.sin_family = AF_INET;
    dest.sin_port = htons(kDiscoveryPort);
    // INADDR_BROADCAST is all ones, so it needs no byte-order conversion.
    dest.sin_addr.s_addr = INADDR_BROADCAST;
    if (!broadcast_) {
        in_addr a{};
        // A target that does not convert (or converts to 0) goes to the broadcast address.
        if (inet_aton(target_.c_str(), &a) != 0 && a.s_addr != 0) dest.sin_addr = a;
    }

    // Cancel wakes the waits below instead of letting them run to their end.
    UniqueFd stopFd(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
    // The callback writes 1 to the eventfd on the thread that requests the stop, or at once if a
    // stop was already requested. Declared after stopFd, it is unregistered before stopFd is
    // closed.
    std::stop_callback wake(ctx.stop, [&stopFd] {
        const std::uint64_t one = 1;
        [[maybe_unused]] auto n = ::write(stopFd.get(), &one, sizeof one);
    });

    auto sendRequest = [&](std::span<const std::uint8_t> bytes) {
        ::sendto(sock, bytes.data(), bytes.size(), 0, reinterpret_cast<sockaddr*>(&dest),
                 sizeof dest);
    };

    // One buffer of the profile's receive size is reused for every datagram, so a returned span is
    // valid only until the next receive; a longer datagram is cut to this size.
    std::vector<std::uint8_t> buf(profile.receiveSize);
    // Receives one datagram; only the addressed device may answer a search by IP.
    auto receive = [&](std::uint32_t& sender) -> std::span<const std::uint8_t> {
        sockaddr_in from{};
        socklen_t fromLen = sizeof from;
        const ssize_t n = ::recvfrom(sock, buf.data(), buf.size(), MSG_DONTWAIT,
                                     reinterpret_cast<sockaddr*>(&from), &fromLen);
        // MSG_DONTWAIT: this is called only after poll reported data. An error or an empty
        // datagram yields an empty span.
        if (n <= 0) return {};
        // In a search by IP, datagrams from any other address are dropped and sender is left
        // unchanged.
        if (!broadcast_ && dest.sin_addr.s_addr != INADDR_BROADCAST &&
            from.sin_addr.s_addr != dest.sin_addr.s_addr)
            return {};
        sender = ntohl(from.sin_addr.s_addr);
        return {buf.data(), static_cast<std::size_t>(n)};
    };

    const bool lanDebug = program_ == Deliverable::QXLanMgr && processSwitches().debugFlag;
    for (int attempt = 0; attempt < kSearchAttempts; ++attempt) {
        debugTrace(format("(UDPsearchThread)%d sento", attempt), debug_);
        ctx.progress.step();
        if (ctx.stopRequested()) {
            ctx.beep();
            return Cancelled;
        }
        // Attempt n sends the profile's request for attempt n, so a program can vary its request
        // from one attempt to the next.
        sendRequest(requestBytes(profile.requestPerAttempt[static_cast<std::size_t>(attempt)]));

        for (int d = 0; d < profile.datagramsPerAttempt; ++d) {
            debugTrace(format("(UDPsearchThread)%d select", attempt), debug_);
            bool failed = false;
            if (!waitReadable(ctx, sock, timing_.replyWait, stopFd.get(), failed)) {
                if (failed) return Failed;
                // Silence or a stop wake ends this attempt. The stop itself is caught at the top
                // of the next attempt, which beeps and returns Cancelled; after the last attempt
                // the loop ends with Ok instead.
                break;  // silence: next attempt
            }
            trace("FD_ISSET");
            trace("recvfrom");
            std::uint32_t sender = 0;
            const auto datagram = receive(sender);
            // An empty or foreign datagram uses up one of the attempt's datagram slots without
            // ending the attempt.
            if (datagram.empty()) continue;

            bool handed = false;
            if (program_ == Deliverable::QXLanMgr) {
                LanDeviceInfo info;
                auto showName = [&](const std::string& name) {
                    if (lanDebug)
                        ctx.boxes.show(kLanNameDebugCaption, name, BoxIcon::None, BoxButtons::Ok);
                };
                if (parseLanResponse(datagram, sender, info, showName) == 0) {
                    bool added = false;
                    // The table is touched only through ctx.onGui; the lambda writes added by
                    // reference and refreshes rows_.
                    ctx.onGui([&] {
                        added = table_.UpdateViewList(info);
                        rows_ = table_.rowCount();
                    });
                    // The per-field debug boxes appear only with the -d switch and only for a
                    // reply that UpdateViewList reported as added.
                    if (added && lanDebug)
                        for (const auto& [caption, text] : lanDebugBoxes(info))
                            ctx.boxes.show(caption, text, BoxIcon::None, BoxButtons::Ok);
                    handed = true;
                }
            } else {
                Classified c = replies_.classify(datagram);
                if (c.kind == Classified::Kind::FollowUp) {
                    trace("Get command protocol version and send read cmd again");
                    sendRequest(c.followUp);
                    std::span<const std::uint8_t> reply;
                    bool failedFollow = false;
                    // On a time-out or a stop wake, reply stays empty and classifyFollowUp gets an
                    // empty span. receive overwrites sender, so the record is credited to the
                    // follow-up's sender.
                    if (waitReadable(ctx, sock, timing_.replyWait, stopFd.get(), failedFollow))
                        reply = receive(sender);
                    if (failedFollow) return Failed;
                    c = replies_.classifyFollowUp(reply);
                }
                if (c.kind == Classified::Kind::Record) {
                    trace("parseResponse");
                    DeviceInfo sInfo;
                    if (parseResponse(program_, c.record, sender, sInfo) == 0) {
                        trace("UpdateViewList");
                        ctx.onGui([&] {
                            table_.UpdateViewList(c.record.bytes, sInfo);
                            rows_ = table_.rowCount();
                        });
                        handed = true;
                    }
                }
            }
            // A search by IP is over with the first device handed to the table.
            if (handed && !broadcast_) return Ok;
        }
    }
    // Finishing all attempts returns Ok even when nothing was found.
    return Ok;
}
