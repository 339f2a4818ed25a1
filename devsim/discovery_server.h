#pragma once
// Serves discovery for a set of simulated devices living in one network
// namespace: one UDP socket on port 5000 of every address of the namespace.
// A broadcast is answered by every device on the link it came in by, a
// datagram to one device's address by that device only; each answer leaves from the device's own
// address. The socket is opened by the constructor, so construct it on a thread that is in the
// devices' namespace; run() may then be called from any thread.

#include <netinet/in.h>

#include <chrono>
#include <mutex>
#include <stop_token>
#include <vector>

#include "devsim/simulated_device.h"
#include "net/unique_fd.h"

namespace devsim {

inline constexpr std::uint16_t kDiscoveryPort = 5000;

class DiscoveryServer {
  public:
    struct Received {
        Request request;
        in_addr_t from;  // sender address
        std::uint16_t fromPort;
        in_addr_t to;  // destination address of the datagram
    };

    explicit DiscoveryServer(std::vector<SimulatedDevice> devices,
                             std::uint16_t port = kDiscoveryPort);

    // Answers until the token asks to stop.
    void run(std::stop_token stop);

    std::vector<Received> received() const;
    std::size_t answersSent() const;
    const std::vector<SimulatedDevice>& devices() const { return devices_; }

  private:
    struct Pending {
        std::chrono::steady_clock::time_point due;
        std::vector<std::uint8_t> bytes;
        in_addr_t source;
        sockaddr_in to;
    };

    void handle(const std::uint8_t* data, std::size_t len, const sockaddr_in& from, in_addr_t to,
                int ifindex);
    void sendDue();
    void send(const Pending& p);

    std::vector<SimulatedDevice> devices_;
    // The interface that carries each device's address (0: none found). A
    // module hears only the broadcasts of its own link.
    std::vector<int> ifindex_;
    UniqueFd socket_;
    UniqueFd wake_;
    std::vector<Pending> pending_;
    mutable std::mutex mutex_;
    std::vector<Received> received_;
    std::size_t sent_ = 0;
    std::uint32_t noise_ = 0x2545F491;
};

}  // namespace devsim
