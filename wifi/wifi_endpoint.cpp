/*
 * Implements the endpoint's UDP exchange on a non-blocking socket, plus the two blocking writes
 * built on it. open() binds the socket and records the destination; send() writes to that
 * destination, and receive() accepts only datagrams whose source address is that module.
 * receiveFor() alternates receive() with a poll against one fixed deadline. writeFramed() and
 * writeLegacy() combine these, and every failing call leaves its errno in error_ for error().
 */
#include "wifi/wifi_endpoint.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>

#include <cerrno>
#include <cstring>

#include "net/stop_wait.h"

namespace {

// Larger than any datagram a module sends (a framed record is 261 bytes); a
// longer one is cut, and its length then no longer matches a reply or record.
constexpr std::size_t kReceiveBuffer = 2048;

// Converts host-order values to network order, so port 5000 is stored as htons(5000).
sockaddr_in addressOf(std::uint32_t host, std::uint16_t port) {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(host);
    a.sin_port = htons(port);
    return a;
}

}  // namespace

// Ok gives an empty string and NotOpen a fixed text, since neither has an errno. The others append
// strerror only when savedErrno is nonzero, e.g. BindFailed, 6000, EADDRINUSE gives "bind to local
// port 6000 failed: Address already in use".
std::string endpointErrorText(EndpointResult r, int savedErrno, std::uint16_t localPort) {
    std::string what;
    switch (r) {
        case EndpointResult::Ok:
            return {};
        case EndpointResult::SocketFailed:
            what = "UDP socket failed";
            break;
        case EndpointResult::BindFailed:
            what = "bind to local port " + std::to_string(localPort) + " failed";
            break;
        case EndpointResult::SendFailed:
            what = "send to the module failed";
            break;
        case EndpointResult::NotOpen:
            return "the UDP endpoint is not open";
    }
    if (savedErrno != 0) what += std::string(": ") + std::strerror(savedErrno);
    return what;
}

EndpointResult WifiEndpoint::open(std::uint32_t module, std::uint16_t localPort,
                                  std::uint16_t modulePort) {
    // A localPort of 0 accepts whatever port is already bound, so an open socket is reused.
    // Dropping the queue keeps datagrams queued under the old destination from being read under
    // the new one.
    if (fd_.valid() && (localPort == boundPort_ || localPort == 0)) {
        module_ = module;
        modulePort_ = modulePort;
        discardPending();
        return EndpointResult::Ok;
    }
    // From here a failure leaves the endpoint closed, because the new socket lives only in the
    // local `fd` and closes when it goes out of scope.
    close();
    UniqueFd fd(::socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
    if (!fd) {
        error_ = errno;
        return EndpointResult::SocketFailed;
    }
    // No SO_REUSEADDR: a second window or program on port 6000 must see that
    // the port is taken rather than share its replies.
    const sockaddr_in local = addressOf(INADDR_ANY, localPort);
    if (::bind(fd.get(), reinterpret_cast<const sockaddr*>(&local), sizeof local) != 0) {
        error_ = errno;
        return EndpointResult::BindFailed;
    }
    sockaddr_in bound{};
    socklen_t len = sizeof bound;
    // The port actually bound is read back; with localPort 0 the system chose it, and localPort()
    // reports it.
    if (::getsockname(fd.get(), reinterpret_cast<sockaddr*>(&bound), &len) != 0) {
        error_ = errno;
        return EndpointResult::BindFailed;
    }
    fd_ = std::move(fd);
    boundPort_ = ntohs(bound.sin_port);
    module_ = module;
    modulePort_ = modulePort;
    error_ = 0;
    return EndpointResult::Ok;
}

void WifiEndpoint::close() {
    fd_.reset();
    boundPort_ = 0;
}

EndpointResult WifiEndpoint::send(std::span<const std::uint8_t> datagram) {
    if (!fd_) return EndpointResult::NotOpen;
    const sockaddr_in to = addressOf(module_, modulePort_);
    ssize_t n;
    do {
        n = ::sendto(fd_.get(), datagram.data(), datagram.size(), 0,
                     reinterpret_cast<const sockaddr*>(&to), sizeof to);
    } while (n < 0 && errno == EINTR);
    // A short send sets no errno, so EMSGSIZE is recorded for error() and the error text.
    if (n < 0 || static_cast<std::size_t>(n) != datagram.size()) {
        error_ = n < 0 ? errno : EMSGSIZE;
        return EndpointResult::SendFailed;
    }
    return EndpointResult::Ok;
}

std::optional<std::vector<std::uint8_t>> WifiEndpoint::receive() {
    if (!fd_) return std::nullopt;
    std::vector<std::uint8_t> buffer(kReceiveBuffer);
    for (;;) {
        sockaddr_in from{};
        socklen_t len = sizeof from;
        const ssize_t n = ::recvfrom(fd_.get(), buffer.data(), buffer.size(), MSG_DONTWAIT,
                                     reinterpret_cast<sockaddr*>(&from), &len);
        if (n < 0) {
            if (errno == EINTR) continue;
            // EAGAIN: nothing queued. Anything else (an ICMP error reported on
            // the socket) is not a datagram either; the next call reads on.
            if (errno != EAGAIN && errno != EWOULDBLOCK) error_ = errno;
            return std::nullopt;
        }
        // Only the module we wrote to may answer; whatever else reached port
        // 6000 is dropped here.
        if (from.sin_family != AF_INET || ntohl(from.sin_addr.s_addr) != module_) continue;
        // A zero-length datagram becomes an empty vector, which callers can tell apart from
        // nullopt.
        buffer.resize(static_cast<std::size_t>(n));
        return buffer;
    }
}

std::optional<std::vector<std::uint8_t>> WifiEndpoint::receiveFor(std::chrono::milliseconds wait,
                                                                  const std::stop_token& stop) {
    if (!fd_) return std::nullopt;
    // The deadline is fixed once. If a stray datagram wakes the poll after 200 ms of a 500 ms
    // wait, receive() drops it and the next poll gets only the 300 ms left.
    const auto deadline = std::chrono::steady_clock::now() + wait;
    for (;;) {
        if (auto d = receive()) return d;
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        // duration_cast truncates, so less than 1 ms remaining counts as none.
        if (left.count() <= 0) return std::nullopt;
        if (pollFor(fd_.get(), POLLIN, left, stop) != PollResult::Ready) {
            // A last look: the datagram may have come with the time-out.
            return stop.stop_requested() ? std::nullopt : receive();
        }
    }
}

void WifiEndpoint::discardPending() {
    if (!fd_) return;
    // Each recv drops one datagram; the loop ends on EAGAIN or any other error and leaves error_
    // untouched.
    std::uint8_t sink[kReceiveBuffer];
    for (;;) {
        const ssize_t n = ::recv(fd_.get(), sink, sizeof sink, MSG_DONTWAIT);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return;
    }
}

FramedWriteOutcome writeFramed(WifiEndpoint& endpoint, const ModuleRecord& record,
                               std::chrono::milliseconds wait, const std::stop_token& stop) {
    FramedWriteOutcome out;
    endpoint.discardPending();
    const SettingsWriteRequest request = settingsWriteRequest(record);
    out.sent = endpoint.send(request);
    if (out.sent != EndpointResult::Ok) {
        out.message = kSaveSendFailed;
        return out;
    }
    const auto deadline = std::chrono::steady_clock::now() + wait;
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        // Only a negative remainder ends the loop. At exactly 0 ms, receiveFor still calls
        // receive() once, so an already queued reply is taken.
        if (left.count() < 0 || stop.stop_requested()) break;
        const auto d = endpoint.receiveFor(left, stop);
        // nullopt means time-out or stop; both end as kSaveNoResponse. Datagrams that do not parse
        // as a reply loop back with less time left.
        if (!d) break;
        if (const auto reply = parseSettingsWriteReply(*d)) {
            out.reply = reply;
            out.message = writeStatusMessage(reply->status);
            return out;
        }
    }
    out.message = kSaveNoResponse;
    return out;
}

EndpointResult writeLegacy(WifiEndpoint& endpoint, const ModuleRecord& record,
                           std::chrono::milliseconds pause, const std::stop_token& stop) {
    const LegacyWrite w = legacyWrite(record);
    // If the header fails, the record is never sent and the header's result is returned.
    if (const EndpointResult r = endpoint.send(w.header); r != EndpointResult::Ok) return r;
    // Modules that want the pause take the record only after they have
    // switched to receiving it.
    if (pause.count() > 0) stoppableWait(stop, pause);
    return endpoint.send(w.record);
}
