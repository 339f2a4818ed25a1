/*
 * Plays a module's TCP command port. listen binds port 5001, and serve accepts one connection at a
 * time and hands it to talk. talk splits the incoming bytes into CRLF-terminated commands, records
 * each one under mutex_ and answers it; "$LOG" commands get the login verdict, and "$SYCS" runs
 * startLoader_ first. Connections are not closed after talk returns; they are parked in held_.
 */
#include "tests/firmware/command_port_fixture.h"

#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>

#include <stdexcept>

FakeCommandPort::FakeCommandPort(bool acceptsLogin, std::function<void()> startLoader)
    : acceptsLogin_(acceptsLogin), startLoader_(std::move(startLoader)) {}

void FakeCommandPort::listen() {
    listener_.reset(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    const int on = 1;
    ::setsockopt(listener_.get(), SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(5001);
    // A failed socket call is caught here as well, because listener_ is tested before bind runs.
    if (!listener_ || ::bind(listener_.get(), reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
        ::listen(listener_.get(), 4) != 0)
        throw std::runtime_error("command port");
}

void FakeCommandPort::serve(const std::stop_token& stop) {
    while (!stop.stop_requested()) {
        pollfd p{listener_.get(), POLLIN, 0};
        // The 20 ms poll timeout keeps the stop token checked often while no client connects.
        if (::poll(&p, 1, 20) != 1) continue;
        UniqueFd conn(::accept4(listener_.get(), nullptr, nullptr, SOCK_CLOEXEC));
        if (!conn) continue;
        ++connections_;
        // talk returns only when the peer closes or a stop is requested, so connections are served
        // strictly one after another.
        talk(conn.get(), stop);
        // Keep our end until the lab goes: a FIN from here would make the PC
        // answer the module, and its kernel learn a neighbour entry of its
        // own while the test looks for the one the PC's side planted.
        held_.push_back(std::move(conn));
    }
}

std::vector<std::string> FakeCommandPort::commands() const {
    std::lock_guard lock(mutex_);
    return commands_;
}

void FakeCommandPort::talk(int conn, const std::stop_token& stop) {
    std::string pending;
    while (!stop.stop_requested()) {
        pollfd p{conn, POLLIN, 0};
        if (::poll(&p, 1, 20) != 1) continue;
        char buf[256];
        const ssize_t n = ::recv(conn, buf, sizeof buf, 0);
        if (n <= 0) {
            peerClosed_ = true;
            return;
        }
        pending.append(buf, static_cast<std::size_t>(n));
        for (std::size_t end; (end = pending.find("\r\n")) != std::string::npos;) {
            // cmd keeps its "\r\n", which is why the $SYCS comparison includes it; any bytes after
            // it stay in pending for the next command.
            const std::string cmd = pending.substr(0, end + 2);
            pending.erase(0, end + 2);
            {
                std::lock_guard lock(mutex_);
                commands_.push_back(cmd);
            }
            std::string reply = "%ERR\r\n";
            // rfind at position 0 is a prefix test, so any command starting with "$LOG", such as
            // "$LOG admin\r\n", counts as a login.
            if (cmd.rfind("$LOG", 0) == 0) reply = acceptsLogin_ ? "%LOGOK\r\n" : "%LOGERR\r\n";
            if (cmd == "$SYCS\r\n") {
                // The loader is started before %SYCSOK is sent, so it is already running when the
                // PC reads the answer.
                startLoader_();
                reply = "%SYCSOK\r\n";
            }
            ::send(conn, reply.data(), reply.size(), MSG_NOSIGNAL);
        }
    }
}
