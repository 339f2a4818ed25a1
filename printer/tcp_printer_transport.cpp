/*
 * Carries the settings bytes over a non-blocking TCP connection to the module's raw printing port.
 * open() drops any earlier connection, waits at most connectTimeout for the new one and records in
 * connect_ why it failed; openMessage() turns that record into message-list text. send() and
 * receive() watch the same stop token, so a stop request ends their waits early. After close() or
 * a failed open, send() returns false and receive() nothing until open() succeeds.
 */
#include "printer/tcp_printer_transport.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>

#include <cerrno>
#include <cstring>

#include "net/ipv4_text.h"
#include "net/stop_wait.h"

namespace {
// A send the socket does not take at once waits this long for room.
constexpr std::chrono::milliseconds kSendRoomWait{1000};
}  // namespace

TransportOpen TcpPrinterTransport::open() {
    // Clearing the old socket and result first means a failed open leaves no usable connection and
    // openMessage() describes only this attempt.
    fd_.reset();
    connect_ = {};
    // Non-blocking, so connect() returns at once with EINPROGRESS and the wait can be bounded by
    // pollFor and cut short by the stop token.
    UniqueFd fd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
    if (!fd) {
        connect_ = {TcpConnectStatus::SocketFailed, -1};
        return TransportOpen::Failed;
    }
    const int on = 1;
    if (::setsockopt(fd.get(), SOL_SOCKET, SO_REUSEADDR, &on, sizeof on) != 0) {
        connect_ = {TcpConnectStatus::OptionFailed, -2};
        return TransportOpen::Failed;
    }
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(options_.port);
    to.sin_addr.s_addr = htonl(options_.address);
    int err = 0;
    // A connect that succeeds at once leaves err at 0; any error other than EINPROGRESS is kept as
    // the failure.
    if (::connect(fd.get(), reinterpret_cast<const sockaddr*>(&to), sizeof to) != 0) {
        err = errno;
        if (err == EINPROGRESS) {
            switch (pollFor(fd.get(), POLLOUT, options_.connectTimeout, options_.stop)) {
                case PollResult::Ready: {
                    // Writability only says the attempt ended; SO_ERROR tells whether it ended
                    // connected (0) or with an error.
                    socklen_t len = sizeof err;
                    if (::getsockopt(fd.get(), SOL_SOCKET, SO_ERROR, &err, &len) != 0) err = errno;
                    break;
                }
                case PollResult::TimedOut:
                    // A timeout is stored as ETIMEDOUT so openMessage() shows it like any system
                    // error.
                    err = ETIMEDOUT;
                    break;
                case PollResult::Stopped:
                    // A stop is kept apart from a failure so the message says cancelled.
                    connect_ = {TcpConnectStatus::Stopped, ECANCELED};
                    return TransportOpen::Failed;
                case PollResult::Failed:
                    err = errno;
                    break;
            }
        }
    }
    if (err != 0) {
        connect_ = {TcpConnectStatus::ConnectFailed, err};
        return TransportOpen::Failed;
    }
    // Only a connected socket is kept; on every failure path the local fd closes it.
    fd_ = std::move(fd);
    return TransportOpen::Opened;
}

std::string TcpPrinterTransport::openMessage() const {
    const std::string where = ipv4Text(options_.address) + ":" + std::to_string(options_.port);
    switch (connect_.status) {
        case TcpConnectStatus::Connected:
            return {};
        case TcpConnectStatus::SocketFailed:
            return "no socket for " + where + " (-1)";
        case TcpConnectStatus::OptionFailed:
            return "socket option refused for " + where + " (-2)";
        case TcpConnectStatus::Stopped:
            return "connection to " + where + " cancelled";
        case TcpConnectStatus::ConnectFailed:
            break;
    }
    // ConnectFailed lands here, with the saved errno or ETIMEDOUT as the number.
    return "cannot connect to " + where + " (" + std::to_string(connect_.number) + ": " +
           std::strerror(connect_.number) + ")";
}

bool TcpPrinterTransport::send(std::span<const std::uint8_t> bytes) {
    if (!fd_) return false;
    std::size_t done = 0;
    while (done < bytes.size()) {
        // MSG_NOSIGNAL turns a closed peer into an error instead of SIGPIPE; a partial write loops
        // for the rest.
        const ssize_t n = ::send(fd_.get(), bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
        if (n > 0) {
            done += static_cast<std::size_t>(n);
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK) return false;
        // A full socket buffer waits up to one second for room; a timeout, stop or poll failure
        // counts as a failed send.
        if (pollFor(fd_.get(), POLLOUT, kSendRoomWait, options_.stop) != PollResult::Ready)
            return false;
    }
    return true;
}

std::optional<std::vector<std::uint8_t>> TcpPrinterTransport::receive(
    std::size_t maxBytes, std::chrono::milliseconds wait) {
    if (!fd_) return std::nullopt;
    std::vector<std::uint8_t> answer;
    switch (pollFor(fd_.get(), POLLIN, wait, options_.stop)) {
        case PollResult::TimedOut:
            // Nothing within `wait` is an empty answer, not a failure.
            return answer;
        case PollResult::Stopped:
        case PollResult::Failed:
            return std::nullopt;
        case PollResult::Ready:
            break;
    }
    // A single recv: the answer is whatever has arrived, at most maxBytes; later bytes wait for
    // the next receive.
    answer.resize(maxBytes);
    ssize_t n = 0;
    do {
        n = ::recv(fd_.get(), answer.data(), answer.size(), 0);
    } while (n < 0 && errno == EINTR);
    if (n < 0) {
        if (errno != EAGAIN && errno != EWOULDBLOCK) return std::nullopt;
        n = 0;
    }
    // A printer that closed the connection answers nothing; the next send
    // tells the sequence that it is gone.
    answer.resize(static_cast<std::size_t>(n));
    return answer;
}
