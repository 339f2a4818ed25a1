/*
 * Opens a pty pair set to raw mode and writes to its non-blocking master without stalling forever.
 * openRawPty opens the master, resolves the slave's path, opens the slave and sets raw mode on it,
 * and throws at the first failing step. writeToMaster loops over write and waits in poll on the
 * master, together with an optional wake descriptor, whenever the master's buffer is full.
 */
#include "devsim/raw_pty.h"

#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <stdexcept>

namespace devsim {

RawPty openRawPty(const std::string& who) {
    auto fail = [&who](const std::string& what) {
        throw std::runtime_error(who + ": " + what + ": " + std::strerror(errno));
    };
    RawPty p;
    p.master.reset(::posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC));
    if (!p.master || ::grantpt(p.master.get()) != 0 || ::unlockpt(p.master.get()) != 0) fail("pty");
    char name[128];
    if (::ptsname_r(p.master.get(), name, sizeof name) != 0) fail("ptsname");
    p.path = name;
    p.slave.reset(::open(name, O_RDWR | O_NOCTTY | O_CLOEXEC));
    if (!p.slave) fail("open " + p.path.string());
    termios t{};
    // Raw mode passes bytes through unchanged, with no echo, line editing or character
    // translation.
    if (::tcgetattr(p.slave.get(), &t) != 0) fail("tcgetattr");
    ::cfmakeraw(&t);
    if (::tcsetattr(p.slave.get(), TCSANOW, &t) != 0) fail("tcsetattr");
    return p;
}

// For example, if wake becomes readable after 100 of 300 bytes went out, the function returns 100.
// A write that returns 0 also falls through to the wait.
std::size_t writeToMaster(int master, std::span<const std::uint8_t> bytes, int wake, int waitMs) {
    std::size_t at = 0;
    while (at < bytes.size()) {
        const ssize_t n = ::write(master, bytes.data() + at, bytes.size() - at);
        if (n > 0) {
            at += static_cast<std::size_t>(n);
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && errno != EAGAIN) break;
        pollfd p[2] = {{master, POLLOUT, 0}, {wake, POLLIN, 0}};
        const int rc = ::poll(p, wake >= 0 ? 2 : 1, waitMs);
        // A signal during poll repeats the wait rather than giving up.
        if (rc < 0 && errno == EINTR) continue;
        if (rc <= 0 || (wake >= 0 && p[1].revents)) break;
    }
    return at;
}

}  // namespace devsim
