#include "firmware/byte_port.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "serial/serial_devices.h"

namespace {

speed_t speedConstant(std::uint32_t baud) {
    switch (baud) {
        case 9600:
            return B9600;
        case 19200:
            return B19200;
        case 38400:
            return B38400;
        case 57600:
            return B57600;
        case 115200:
            return B115200;
        case 230400:
            return B230400;
        default:
            return B0;
    }
}

}  // namespace

long FdBytePort::readAvailable(std::span<std::uint8_t> into) {
    if (into.empty()) return 0;
    for (;;) {
        const ssize_t n = ::read(fd_.get(), into.data(), into.size());
        if (n > 0) return static_cast<long>(n);
        if (n == 0) {
            // A terminal read that returns at once gives 0 both for "nothing
            // yet" and for a line whose far end has hung up.
            pollfd p{fd_.get(), POLLIN, 0};
            return ::poll(&p, 1, 0) == 1 && (p.revents & (POLLHUP | POLLERR)) != 0 ? -1 : 0;
        }
        if (errno == EINTR) continue;
        if (errno == EAGAIN || errno == EWOULDBLOCK) return 0;
        return -1;
    }
}

long FdBytePort::writeSome(std::span<const std::uint8_t> bytes) {
    for (;;) {
        const ssize_t n = ::write(fd_.get(), bytes.data(), bytes.size());
        if (n >= 0) return static_cast<long>(n);
        if (errno == EINTR) continue;
        if (errno == EAGAIN || errno == EWOULDBLOCK) return 0;
        return -1;
    }
}

PollResult FdBytePort::wait(short events, std::chrono::milliseconds limit,
                            const std::stop_token& stop) {
    // A hang-up reports ready too: bytes the far end wrote before it went
    // are still to be read, and the read after them tells that it is gone.
    return pollFor(fd_.get(), events, limit, stop);
}

std::unique_ptr<LoaderPort> LoaderPort::open(std::string_view portName, std::uint32_t baud,
                                             const std::filesystem::path& devRoot) {
    const auto node = serialDevicePath(portName, devRoot);
    if (!node) {
        errno = ENOENT;
        return nullptr;
    }
    const speed_t speed = speedConstant(baud);
    if (speed == B0) {
        errno = EINVAL;
        return nullptr;
    }
    // Non-blocking: the open must not wait for a carrier, and reads return at
    // once with whatever has arrived.
    UniqueFd fd(::open(node->c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC));
    if (!fd) return nullptr;
    // A privileged opener gets past another's exclusive mode, so it is
    // checked as well as set.
    int exclusive = 0;
    if (::ioctl(fd.get(), TIOCGEXCL, &exclusive) == 0 && exclusive != 0) {
        errno = EBUSY;
        return nullptr;
    }
    termios tio{};
    if (::tcgetattr(fd.get(), &tio) != 0) return nullptr;
    ::cfmakeraw(&tio);
    tio.c_cflag &= ~static_cast<tcflag_t>(CSIZE | PARENB | CSTOPB | CRTSCTS);
    tio.c_cflag |= CS8 | CREAD | CLOCAL;
    tio.c_iflag &= ~static_cast<tcflag_t>(IXON | IXOFF | IXANY);
    tio.c_cc[VMIN] = 0;
    tio.c_cc[VTIME] = 0;
    if (::cfsetispeed(&tio, speed) != 0 || ::cfsetospeed(&tio, speed) != 0 ||
        ::tcsetattr(fd.get(), TCSANOW, &tio) != 0 || ::ioctl(fd.get(), TIOCEXCL) != 0)
        return nullptr;
    auto port = std::make_unique<LoaderPort>(Opened{}, std::move(fd));
    // A line without modem control (a pty) has no RTS to raise.
    const int rts = TIOCM_RTS;
    ::ioctl(port->fd(), TIOCMBIS, &rts);
    ::tcflush(port->fd(), TCIOFLUSH);
    return port;
}

LoaderPort::~LoaderPort() {
    // The exclusive mode stays on the terminal while anyone has it open.
    if (fd_) ::ioctl(fd_.get(), TIOCNXCL);
}

int collectInput(BytePort& port, std::string& into, std::chrono::milliseconds limit,
                 const std::stop_token& stop, std::size_t wanted) {
    using Clock = std::chrono::steady_clock;
    const auto deadline = Clock::now() + limit;
    std::size_t got = 0;
    std::uint8_t buf[256];
    for (;;) {
        if (stop.stop_requested()) return kCollectStopped;
        // With a number requested, take no byte beyond it: the next one
        // belongs to the next question.
        const std::size_t room = wanted > 0 ? std::min(sizeof buf, wanted - got) : sizeof buf;
        const long n = port.readAvailable(std::span(buf, room));
        if (n < 0) return kCollectFailed;
        got += static_cast<std::size_t>(n);
        const std::size_t keep =
            std::min(static_cast<std::size_t>(n), kCollectMax - std::min(kCollectMax, into.size()));
        into.append(reinterpret_cast<const char*>(buf), keep);
        if (wanted > 0 && got >= wanted) break;
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
        if (left.count() <= 0) break;
        if (n > 0) continue;
        switch (port.wait(POLLIN, left, stop)) {
            case PollResult::Stopped:
                return kCollectStopped;
            case PollResult::Failed:
                return kCollectFailed;
            case PollResult::Ready:
            case PollResult::TimedOut:
                break;
        }
    }
    return static_cast<int>(into.size());
}

bool writeAll(BytePort& port, std::string_view bytes, std::chrono::milliseconds stall,
              const std::stop_token& stop) {
    auto data = std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
    while (!data.empty()) {
        const long n = port.writeSome(data);
        if (n < 0) return false;
        if (n > 0) {
            data = data.subspan(static_cast<std::size_t>(n));
            continue;
        }
        if (port.wait(POLLOUT, stall, stop) != PollResult::Ready) return false;
    }
    return true;
}
