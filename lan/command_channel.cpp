/*
 * Opens a TCP command connection to a LAN module and exchanges single commands over it.
 * connectToDevice walks the host interfaces. For each one it adds an ARP entry and a host route
 * through NetRoutes, then tries connectTo; a failed try removes the entries before the next
 * interface. The interface that connects stays in interfaceIndex_, and close() later removes its
 * entries. sendCommand and login work only on the socket connectTo left open. The ChannelProfile
 * chosen by the ChannelUser sets the send counts, pauses, trace texts and return codes.
 */
#include "lan/command_channel.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>

#include <cerrno>
#include <cstdio>
#include <ctime>

#include "lan/reply_frame.h"
#include "net/clock.h"
#include "net/stop_wait.h"

namespace {

std::chrono::milliseconds scale(std::chrono::milliseconds ms, double f) {
    // Scaling truncates toward zero. For example, 2000 ms scaled by 1.5 gives 3000 ms, and 333 ms
    // scaled by 0.5 gives 166 ms.
    return std::chrono::milliseconds(static_cast<long>(static_cast<double>(ms.count()) * f));
}
}  // namespace

LanTiming LanTiming::scaled(double f) const {
    return {scale(connectTry, f), scale(replyWait, f), scale(pauseAfterReply, f),
            scale(readStart, f), scale(failedPause, f)};
}

CommandChannel::CommandChannel(ChannelUser user, const HostAddressTable& hostIp, NetRoutes& routes,
                               WorkerContext& ctx, const LanTiming& timing)
    : profile_(channelProfile(user)),
      hostIp_(hostIp),
      routes_(routes),
      ctx_(ctx),
      timing_(timing) {}

CommandChannel::~CommandChannel() {
    close();
}

int CommandChannel::connectToDevice(const std::string& ipText, const std::string& macText) {
    ctx_.trace(" in ConnectToDevice at %ld \n", monotonicSeconds());
    ctx_.progress.message(std::string(kConnectText));
    in_addr a{};
    device_ = inet_aton(ipText.c_str(), &a) != 0 ? a.s_addr : 0;
    ctx_.trace(" selectIPint=%d \n", static_cast<int>(device_));
    if (device_ == 0) return -1;
    mac_ = macFromText(macText);
    // The bar's maximum divided by (2 x interfaces + 2).
    ctx_.progress.position(100 / (2 * hostIp_.total + 2));

    bool toldNoPrivilege = false;
    ctx_.trace(" Terminated=%d, mainForm->Host_IP.total=%d \n", ctx_.stopRequested() ? 1 : 0,
               hostIp_.total);
    // If the loop ends without a connection, interfaceIndex_ equals total, so close() will not
    // remove entries a second time.
    for (interfaceIndex_ = 0; interfaceIndex_ < hostIp_.total; ++interfaceIndex_) {
        ctx_.trace(" Terminated=%d, hostip_idx=%d \n", ctx_.stopRequested() ? 1 : 0,
                   interfaceIndex_);
        if (ctx_.stopRequested()) return -2;
        const auto n = static_cast<std::size_t>(interfaceIndex_);
        bool denied = false;
        const int arp = routes_.addArpEntry(device_, mac_, hostIp_.ifIndex[n], &denied);
        ctx_.trace(profile_.traceArp, arp);
        int route = -1;
        if (arp == 0) {
            route =
                routes_.addHostRoute(device_, hostIp_.addresses[n], hostIp_.ifIndex[n], &denied);
            ctx_.trace(profile_.traceRoute, route);
            // Without a route the ARP entry is useless, so it is dropped again at once.
            if (route != 0 || denied) routes_.deleteArpEntries(mac_);
        }
        entriesSet_ = arp == 0 && route == 0 && !denied;
        // On a plain failure the interface is skipped. When permission was refused, the connection
        // is still tried without the entries, and the memo about privilege is shown once per walk.
        if (!entriesSet_ && !denied) continue;
        if (denied && !toldNoPrivilege) {
            ctx_.memo(std::string(kNoRoutePrivilege));
            toldNoPrivilege = true;
        }
        const int rc = connectTo();
        ctx_.trace(profile_.traceConnect, rc);
        if (rc == 0) return 0;
        removeEntries();
    }
    if (profile_.traceExhausted) ctx_.trace("%s", profile_.traceExhausted);
    return profile_.walkExhausted;
}

int CommandChannel::connectTo() {
    ctx_.trace(" in connectTo at %ld \n", monotonicSeconds());
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(kCommandPort);
    to.sin_addr.s_addr = device_;
    // Two tries in all. Each try uses a fresh non-blocking socket, so a socket left broken by the
    // first try is not reused.
    for (int attempt = 0; attempt < 2; ++attempt) {
        sock_.reset(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
        if (!sock_) {
            if (profile_.showsSocketFailed) {
                char text[64];
                std::snprintf(text, sizeof text, "socket failed: %d", errno);
                ctx_.boxes.error(text);
            }
            return -1;
        }
        ctx_.progress.step();
        const auto started = std::chrono::steady_clock::now();
        // The module must accept within a second; wait for it instead of
        // sleeping the whole second before asking again.
        if (::connect(sock_.get(), reinterpret_cast<sockaddr*>(&to), sizeof to) == 0 ||
            errno == EISCONN)
            return 0;
        // A non-blocking connect finishes in the background. Its result is read from SO_ERROR once
        // the socket is writable.
        if (errno == EINPROGRESS && waitFor(POLLOUT, timing_.connectTry)) {
            int err = 0;
            socklen_t len = sizeof err;
            getsockopt(sock_.get(), SOL_SOCKET, SO_ERROR, &err, &len);
            if (err == 0) return 0;
        }
        const auto spent = std::chrono::duration_cast<std::chrono::milliseconds>(
            std::chrono::steady_clock::now() - started);
        // Each try takes at least connectTry. For example, a refusal after 50 ms is followed by a
        // 950 ms pause, and the pause ends early on a stop.
        if (spent < timing_.connectTry) stoppableWait(ctx_.stop, timing_.connectTry - spent);
    }
    sock_.reset();
    return -1;
}

bool CommandChannel::waitFor(short events, std::chrono::milliseconds wait) {
    return pollFor(sock_.get(), events, wait, ctx_.stop) == PollResult::Ready;
}

int CommandChannel::sendCommand(std::string_view command) {
    ctx_.trace(" in cmdprocess at %ld \n", monotonicSeconds());
    if (!sock_) return -1;
    // A reply still waiting here answers an earlier command (a module that was
    // slow got that command twice): it is not this command's reply.
    char stale[kReplyMax];
    while (::recv(sock_.get(), stale, sizeof stale, MSG_DONTWAIT) > 0) {
    }
    bool readable = false;
    // Read sends each command up to 3 times, the other users up to twice. A stop ends the sends,
    // and the call then returns -3 unless a reply had arrived.
    for (int i = 0; i < profile_.sendsPerCommand && !readable; ++i) {
        if (::send(sock_.get(), command.data(), command.size(), MSG_NOSIGNAL) < 0) return -1;
        readable = waitFor(POLLIN, timing_.replyWait);
        if (ctx_.stopRequested()) break;
    }
    if (!readable) return -3;
    char buf[kReplyMax];
    // A single recv of up to kReplyMax bytes is taken as the whole reply.
    const ssize_t n = ::recv(sock_.get(), buf, sizeof buf, 0);
    if (n <= 0) return -1;
    const int length = parseReplyFrame(std::string_view(buf, static_cast<std::size_t>(n)), reply_);
    if (length < 0) return length;
    if (profile_.pauseAfterReply) stoppableWait(ctx_.stop, timing_.pauseAfterReply);
    return length;
}

int CommandChannel::login(std::string_view password, const XteaKey& key) {
    ctx_.progress.message(std::string(kLoginText));
    const int rc = sendCommand(loginCommand(password, key));
    // An empty reply (length 0) counts as no answer, just like an error code.
    if (rc < 1) return profile_.loginNoReply;
    // Only a reply that begins with "LOGOK" counts as logged in.
    if (reply_.rfind("LOGOK", 0) != 0) return profile_.loginRefused;
    return 0;
}

void CommandChannel::removeEntries() {
    sock_.reset();
    if (entriesSet_) {
        // The route first: a packet from the module arriving in between
        // (its FIN) could otherwise make the kernel learn a neighbour entry
        // of its own through the route that is still there.
        routes_.deleteHostRoute(device_);
        routes_.deleteArpEntries(mac_);
    }
    entriesSet_ = false;
}

void CommandChannel::close() {
    sock_.reset();
    // Entries are removed only while interfaceIndex_ points at a real interface. Resetting it to
    // -1 makes the destructor's second close() do nothing more than reset the socket.
    if (interfaceIndex_ >= 0 && interfaceIndex_ < hostIp_.total) removeEntries();
    interfaceIndex_ = -1;
}
