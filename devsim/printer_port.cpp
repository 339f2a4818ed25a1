/*
 * Serves the raw printer port for simulated printers on a single thread that polls every listener
 * and connection. The constructors bind either one wildcard listener or one listener per
 * non-refused printer address. run serves readable connections first and accepts new ones after.
 * serve appends received bytes to the connection's pending buffer, feeds them to the printer
 * chosen by the connection's local address, and sends back what that printer answers. The
 * accessors share printers_ with the serving thread through mutex_, and logGrew_ wakes
 * waitForPrinterLog after each batch of commands.
 */
#include "devsim/printer_port.h"

#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

namespace devsim {

namespace {
constexpr int kPollMs = 100;       // how soon a stop is noticed
constexpr int kSendWaitMs = 2000;  // a peer that reads nothing loses its connection

// strerror(errno) is read when the error is built, so it must be called right after the failing
// call; a failing listen is also reported as "bind".
std::runtime_error portError(const std::string& what, std::uint16_t port) {
    return std::runtime_error("printer port " + std::to_string(port) + ": " + what + ": " +
                              std::string(std::strerror(errno)));
}

// MSG_NOSIGNAL turns a vanished peer into an error return instead of SIGPIPE. A full socket buffer
// waits up to kSendWaitMs each time, and false means the caller drops the connection.
bool sendAll(int fd, const std::vector<std::uint8_t>& bytes) {
    std::size_t at = 0;
    while (at < bytes.size()) {
        const ssize_t n = ::send(fd, bytes.data() + at, bytes.size() - at, MSG_NOSIGNAL);
        if (n > 0) {
            at += static_cast<std::size_t>(n);
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK) return false;
        pollfd p{fd, POLLOUT, 0};
        if (::poll(&p, 1, kSendWaitMs) <= 0) return false;
    }
    return true;
}
}  // namespace

// wildcard_ makes accept create a default printer at the first connection to each new local
// address.
PrinterPortServer::PrinterPortServer(std::uint16_t port) : wildcard_(true) {
    listenOn(htonl(INADDR_ANY), port);
}

PrinterPortServer::PrinterPortServer(const std::vector<PrinterPortSetup>& printers,
                                     std::uint16_t port) {
    for (const auto& p : printers) {
        // On a duplicate address the first entry wins, and the later one gets neither a printer
        // nor a listener.
        if (printers_.count(p.address)) continue;  // one printer per address
        printers_.emplace(p.address, Printer{PrinterCommands(p.printer), p.mode});
        // A refused printer still gets a printers_ entry, so the accessors find it, but nothing
        // listens on its address.
        if (p.mode != PrinterPortMode::Refused) listenOn(p.address, port);
    }
}

void PrinterPortServer::listenOn(in_addr_t address, std::uint16_t port) {
    UniqueFd s(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
    if (!s) throw portError("socket", port);
    // SO_REUSEADDR lets the port be bound again while earlier connections linger in TIME_WAIT.
    const int on = 1;
    ::setsockopt(s.get(), SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    // A printer's address may come up on its link after the port opens.
    ::setsockopt(s.get(), IPPROTO_IP, IP_FREEBIND, &on, sizeof on);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    a.sin_addr.s_addr = address;
    if (::bind(s.get(), reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
        ::listen(s.get(), 16) != 0)
        throw portError("bind", port);
    listeners_.push_back(std::move(s));
}

void PrinterPortServer::accept(int listener, std::vector<Connection>& open) {
    // connections_ counts every accepted connection, including ones dropped below for Closed mode
    // or an unknown address.
    UniqueFd c(::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK));
    if (!c) return;
    ++connections_;
    sockaddr_in local{};
    socklen_t len = sizeof local;
    // The local address is the one the peer dialed; it picks the printer even when the listener is
    // bound to the wildcard.
    if (::getsockname(c.get(), reinterpret_cast<sockaddr*>(&local), &len) != 0) return;
    {
        std::lock_guard lock(mutex_);
        auto it = printers_.find(local.sin_addr.s_addr);
        if (it == printers_.end()) {
            // Without a wildcard listener, a connection to an address with no printer is not kept.
            if (!wildcard_) return;
            it = printers_
                     .emplace(local.sin_addr.s_addr,
                              Printer{PrinterCommands(), PrinterPortMode::Open})
                     .first;
        }
        if (it->second.mode != PrinterPortMode::Open) return;  // closed at once
    }
    open.push_back({std::move(c), local.sin_addr.s_addr, {}});
}

// A read with nothing available keeps the connection, while end of stream or an error drops it.
// take returning 0 means no whole command is pending, and those bytes wait for the next read. For
// example, if take consumes 5 of 7 bytes and then returns 0, the remaining 2 stay at the front of
// pending.
bool PrinterPortServer::serve(Connection& c) {
    std::uint8_t buf[4096];
    const ssize_t n = ::recv(c.fd.get(), buf, sizeof buf, MSG_DONTWAIT);
    if (n < 0 && (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK)) return true;
    if (n <= 0) return false;
    c.pending.insert(c.pending.end(), buf, buf + n);
    std::vector<std::uint8_t> answer;
    {
        std::lock_guard lock(mutex_);
        // at cannot miss here because accept only keeps connections whose printer exists, and
        // printers_ is never erased.
        PrinterCommands& commands = printers_.at(c.local).commands;
        std::size_t at = 0;
        while (at < c.pending.size()) {
            const std::size_t taken = commands.take(std::span(c.pending).subspan(at), answer);
            if (taken == 0) break;
            at += taken;
        }
        c.pending.erase(c.pending.begin(), c.pending.begin() + static_cast<std::ptrdiff_t>(at));
    }
    // Waiters are woken even when the log did not grow; they check their predicate again
    // themselves.
    logGrew_.notify_all();
    // Sending happens outside the lock, so a slow reader cannot stall the accessors for up to
    // kSendWaitMs.
    return sendAll(c.fd.get(), answer);
}

void PrinterPortServer::run(std::stop_token stop) {
    std::vector<Connection> open;
    while (!stop.stop_requested()) {
        std::vector<pollfd> fds;
        for (const UniqueFd& l : listeners_) fds.push_back({l.get(), POLLIN, 0});
        for (const Connection& c : open) fds.push_back({c.fd.get(), POLLIN, 0});
        // A timeout or poll error only re-checks the stop token, and the pollfd list is rebuilt
        // each pass because open changes.
        if (::poll(fds.data(), fds.size(), kPollMs) <= 0) continue;
        // Connections first, from the back, so that erasing keeps the indexes.
        for (std::size_t i = fds.size(); i-- > listeners_.size();) {
            if (fds[i].revents == 0) continue;
            const auto at = static_cast<std::ptrdiff_t>(i - listeners_.size());
            if (!serve(open[static_cast<std::size_t>(at)])) open.erase(open.begin() + at);
        }
        // Accepting after serving keeps open's indexes aligned with fds; new connections are
        // polled from the next pass.
        for (std::size_t i = 0; i < listeners_.size(); ++i)
            if (fds[i].revents & POLLIN) accept(fds[i].fd, open);
    }
}

PrinterState PrinterPortServer::printerState(in_addr_t address) const {
    std::lock_guard lock(mutex_);
    return printers_.at(address).commands.state();
}

std::vector<PrinterLogEntry> PrinterPortServer::printerLog(in_addr_t address) const {
    std::lock_guard lock(mutex_);
    return printers_.at(address).commands.log();
}

void PrinterPortServer::setPrinterState(in_addr_t address, const PrinterState& state) {
    std::lock_guard lock(mutex_);
    printers_.at(address).commands.setState(state);
}

void PrinterPortServer::setPrinterFaults(in_addr_t address, const PrinterFaults& faults) {
    std::lock_guard lock(mutex_);
    printers_.at(address).commands.setFaults(faults);
}

bool PrinterPortServer::hasPrinter(in_addr_t address) const {
    std::lock_guard lock(mutex_);
    return printers_.count(address) != 0;
}

// The predicate runs before any wait, so a log that is already long enough returns true at once. A
// printer that a wildcard accept creates later is found on a later wake-up.
bool PrinterPortServer::waitForPrinterLog(in_addr_t address, std::size_t entries,
                                          std::chrono::milliseconds timeout) const {
    std::unique_lock lock(mutex_);
    return logGrew_.wait_for(lock, timeout, [&] {
        const auto it = printers_.find(address);
        return it != printers_.end() && it->second.commands.log().size() >= entries;
    });
}

}  // namespace devsim
