#include "net/icmp_echo.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/ip.h>
#include <netinet/ip_icmp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <cstring>

#include "net/stop_wait.h"

namespace {

using Clock = std::chrono::steady_clock;

// Room for the largest reply a 1024-byte buffer took: IP header, ICMP header
// and our payload, with anything longer cut.
constexpr std::size_t kReceiveBuffer = 1024;
constexpr std::size_t kPayloadSize = 32;

std::uint16_t checksum(const unsigned char* data, std::size_t size) {
    std::uint32_t sum = 0;
    for (std::size_t i = 0; i + 1 < size; i += 2)
        sum += static_cast<std::uint32_t>(data[i] << 8 | data[i + 1]);
    if (size % 2 != 0) sum += static_cast<std::uint32_t>(data[size - 1] << 8);
    while (sum >> 16) sum = (sum & 0xFFFF) + (sum >> 16);
    return static_cast<std::uint16_t>(~sum);
}

// Distinct request ids for the raw sockets of one process.
std::uint16_t nextRawId() {
    static std::atomic<std::uint16_t> counter{0};
    return static_cast<std::uint16_t>((static_cast<unsigned>(::getpid()) << 4) ^ counter++);
}

}  // namespace

IcmpEcho::IcmpEcho(bool allowDatagram) {
    if (allowDatagram) {
        fd_.reset(::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, IPPROTO_ICMP));
        if (fd_) {
            kind_ = IcmpSocketKind::Datagram;
            return;
        }
        openError_ = errno;
    }
    // EACCES: this user's group is outside ping_group_range.
    fd_.reset(::socket(AF_INET, SOCK_RAW | SOCK_CLOEXEC, IPPROTO_ICMP));
    if (fd_) {
        kind_ = IcmpSocketKind::Raw;
        id_ = nextRawId();
        return;
    }
    openError_ = errno;
}

IcmpEchoResult IcmpEcho::ping(std::uint32_t target, std::chrono::milliseconds timeout,
                              const std::stop_token& stop) {
    if (!fd_) return IcmpEchoResult::NoSocket;
    target_ = target;
    ++sequence_;

    std::array<unsigned char, sizeof(icmphdr) + kPayloadSize> request{};
    icmphdr header{};
    header.type = ICMP_ECHO;
    header.un.echo.id = htons(id_);
    header.un.echo.sequence = htons(sequence_);
    std::memcpy(request.data(), &header, sizeof header);
    for (std::size_t i = 0; i < kPayloadSize; ++i)
        request[sizeof header + i] = static_cast<unsigned char>('a' + i % 23);
    // The kernel fills in the checksum (and the id) of a datagram socket's
    // request; a raw one goes out as written.
    if (kind_ == IcmpSocketKind::Raw) {
        const std::uint16_t sum = htons(checksum(request.data(), request.size()));
        std::memcpy(request.data() + offsetof(icmphdr, checksum), &sum, sizeof sum);
    }

    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_addr.s_addr = htonl(target);
    if (::sendto(fd_.get(), request.data(), request.size(), 0, reinterpret_cast<sockaddr*>(&to),
                 sizeof to) < 0)
        return IcmpEchoResult::NoReply;  // no route, no neighbour: the printer is not there
    if (kind_ == IcmpSocketKind::Datagram) {
        sockaddr_in bound{};
        socklen_t len = sizeof bound;
        if (::getsockname(fd_.get(), reinterpret_cast<sockaddr*>(&bound), &len) == 0)
            id_ = ntohs(bound.sin_port);
    }

    const auto deadline = Clock::now() + timeout;
    std::array<unsigned char, kReceiveBuffer> reply{};
    for (;;) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        if (left.count() <= 0) return IcmpEchoResult::NoReply;
        switch (pollFor(fd_.get(), POLLIN, left, stop)) {
            case PollResult::Ready:
                break;
            case PollResult::Stopped:
                return IcmpEchoResult::Stopped;
            case PollResult::TimedOut:
            case PollResult::Failed:
                return IcmpEchoResult::NoReply;
        }
        sockaddr_in from{};
        socklen_t fromLen = sizeof from;
        const ssize_t n = ::recvfrom(fd_.get(), reply.data(), reply.size(), MSG_DONTWAIT,
                                     reinterpret_cast<sockaddr*>(&from), &fromLen);
        // Nothing to read after all, or an ICMP error queued for the socket
        // (unreachable): only the time-out ends the ping without an answer.
        if (n < 0) continue;
        if (isOurReply(reply.data(), static_cast<std::size_t>(n), ntohl(from.sin_addr.s_addr)))
            return IcmpEchoResult::Reply;
    }
}

bool IcmpEcho::isOurReply(const unsigned char* data, std::size_t size, std::uint32_t from) const {
    if (from != target_) return false;
    if (kind_ == IcmpSocketKind::Raw) {
        // A raw socket reads the IP header too, and sees every ICMP message
        // that reaches the host.
        if (size < sizeof(iphdr)) return false;
        const std::size_t headerLength = static_cast<std::size_t>(data[0] & 0x0F) * 4;
        if (headerLength < sizeof(iphdr) || size < headerLength) return false;
        data += headerLength;
        size -= headerLength;
    }
    if (size < sizeof(icmphdr)) return false;
    icmphdr header{};
    std::memcpy(&header, data, sizeof header);
    return header.type == ICMP_ECHOREPLY && ntohs(header.un.echo.id) == id_ &&
           ntohs(header.un.echo.sequence) == sequence_;
}
