#pragma once
// One ICMP echo ("ping") to an IPv4 address, for the ad-hoc dialog's check
// that the printer answers on its network.
//
// The socket is an ICMP datagram socket where the system lets this user's
// group have one (net.ipv4.ping_group_range), else a raw ICMP socket (needs
// CAP_NET_RAW). Only an echo reply from the address pinged, to this socket's
// request, counts as an answer.

#include <chrono>
#include <cstdint>
#include <stop_token>

#include "net/unique_fd.h"

enum class IcmpSocketKind { Datagram, Raw };

enum class IcmpEchoResult {
    Reply,     // the target answered within the time-out
    NoReply,   // nothing from it in time (or the network refused the request)
    NoSocket,  // neither kind of socket could be opened
    Stopped,   // the stop token fired while waiting
};

class IcmpEcho {
  public:
    // Opens the socket; check isOpen(). `allowDatagram` false goes straight
    // to the raw socket.
    explicit IcmpEcho(bool allowDatagram = true);

    bool isOpen() const { return fd_.valid(); }
    IcmpSocketKind kind() const { return kind_; }
    // errno of the last open attempt when !isOpen().
    int openError() const { return openError_; }

    // Sends one echo request to `target` (first octet in the high byte) and
    // waits up to `timeout` for its reply.
    IcmpEchoResult ping(std::uint32_t target, std::chrono::milliseconds timeout,
                        const std::stop_token& stop = {});

  private:
    bool isOurReply(const unsigned char* data, std::size_t size, std::uint32_t from) const;

    UniqueFd fd_;
    IcmpSocketKind kind_ = IcmpSocketKind::Datagram;
    int openError_ = 0;
    std::uint16_t id_ = 0;  // raw sockets: ours to choose; datagram ones: the kernel's
    std::uint16_t sequence_ = 0;
    std::uint32_t target_ = 0;
};
