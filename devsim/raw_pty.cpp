#include "devsim/raw_pty.h"

#include <fcntl.h>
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
    if (::tcgetattr(p.slave.get(), &t) != 0) fail("tcgetattr");
    ::cfmakeraw(&t);
    if (::tcsetattr(p.slave.get(), TCSANOW, &t) != 0) fail("tcsetattr");
    return p;
}

}  // namespace devsim
