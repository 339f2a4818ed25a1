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
constexpr int kPollMs = 100;  // how soon a stop is noticed
}

PrinterPortServer::PrinterPortServer(std::uint16_t port)
    : listener_(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0)) {
    if (!listener_)
        throw std::runtime_error("printer port: socket: " + std::string(strerror(errno)));
    const int on = 1;
    ::setsockopt(listener_.get(), SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    if (::bind(listener_.get(), reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
        ::listen(listener_.get(), 16) != 0)
        throw std::runtime_error("printer port " + std::to_string(port) + ": " +
                                 std::string(strerror(errno)));
}

void PrinterPortServer::run(std::stop_token stop) {
    std::vector<UniqueFd> open;
    while (!stop.stop_requested()) {
        std::vector<pollfd> fds{{listener_.get(), POLLIN, 0}};
        for (const UniqueFd& c : open) fds.push_back({c.get(), POLLIN, 0});
        if (::poll(fds.data(), fds.size(), kPollMs) <= 0) continue;
        // Drain or drop the connections that have something to say.
        for (std::size_t i = fds.size() - 1; i >= 1; --i) {
            if (fds[i].revents == 0) continue;
            char buf[4096];
            if (::recv(fds[i].fd, buf, sizeof buf, MSG_DONTWAIT) <= 0)
                open.erase(open.begin() + static_cast<std::ptrdiff_t>(i - 1));
        }
        if (fds[0].revents & POLLIN) {
            UniqueFd c(::accept4(listener_.get(), nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK));
            if (c) {
                ++connections_;
                open.push_back(std::move(c));
            }
        }
    }
}

}  // namespace devsim
