#pragma once
// Serves discovery and the settings exchange for a set of simulated devices
// living in one network namespace: one UDP socket on port 5000 of every
// address of the namespace.
// A broadcast is answered by every device on the link it came in by, a
// datagram to one device's address by that device only; each answer leaves from the device's own
// address. The socket is opened by the constructor, so construct it on a thread that is in the
// devices' namespace; run() may then be called from any thread.
//
// Settings writes are taken only when sent to one device's address. A written
// record is what the device answers from then on. A record with a static
// IPAddress other than the device's moves it there (module_address.h): the
// address is added to its interface, and the old one is no longer answered.
// Where that cannot be done (no interface of its own found, the address taken
// by another device, no CAP_NET_ADMIN) the device keeps its address and says
// so on stderr. Addresses change in the namespace the constructor ran in.

#include <netinet/in.h>

#include <chrono>
#include <mutex>
#include <stop_token>
#include <vector>

#include "devsim/module_address.h"
#include "devsim/simulated_device.h"
#include "net/unique_fd.h"

namespace devsim {

inline constexpr std::uint16_t kDiscoveryPort = 5000;

class DiscoveryServer {
  public:
    // One datagram as it arrived, whatever it was.
    struct Received {
        Request request;
        in_addr_t from;  // sender address
        std::uint16_t fromPort;
        in_addr_t to;  // destination address of the datagram
        std::vector<std::uint8_t> bytes;
    };

    explicit DiscoveryServer(std::vector<SimulatedDevice> devices,
                             std::uint16_t port = kDiscoveryPort);

    // Answers until the token asks to stop.
    void run(std::stop_token stop);

    std::vector<Received> received() const;
    std::size_t answersSent() const;
    // The record device `index` answers with now (what was last written to it).
    ModuleRecord record(std::size_t index) const;
    // The address device `index` answers at now (network order).
    in_addr_t address(std::size_t index) const;

  private:
    struct Pending {
        std::chrono::steady_clock::time_point due;
        std::vector<std::uint8_t> bytes;
        in_addr_t source;
        sockaddr_in to;
    };

    // A LegacyWrite header waits for its record from the same sender.
    struct LegacyWriteWait {
        std::size_t device;
        in_addr_t from;
        std::uint16_t fromPort;
    };

    void handle(const std::uint8_t* data, std::size_t len, const sockaddr_in& from, in_addr_t to,
                int ifindex);
    // Takes the bare record that completes a legacy write; false when the
    // datagram is not one.
    bool takeLegacyRecord(const std::uint8_t* data, std::size_t len, const sockaddr_in& from,
                          in_addr_t to);
    // The status a framed write is answered with; stores the record when it is accepted.
    std::uint8_t takeFramedWrite(std::size_t device, const std::uint8_t* data, std::size_t len);
    // Moves the device to the IPAddress its record now holds, if that differs.
    void followAddress(std::size_t device);
    void queue(const SimulatedDevice& d, std::vector<std::uint8_t> bytes, const sockaddr_in& to,
               std::chrono::milliseconds extraDelay);
    void sendDue();
    void send(const Pending& p);

    std::vector<SimulatedDevice> devices_;
    // The interface that carries each device's address (0: none found). A
    // module hears only the broadcasts of its own link.
    std::vector<int> ifindex_;
    std::vector<int> prefix_;    // each address's prefix length there
    ModuleAddresses addresses_;  // opened with the socket, in the devices' namespace
    UniqueFd socket_;
    UniqueFd wake_;
    std::vector<Pending> pending_;
    std::vector<LegacyWriteWait> legacyWrites_;
    // Addresses devices have moved away from: nobody answers there.
    std::vector<in_addr_t> retired_;
    mutable std::mutex mutex_;
    std::vector<Received> received_;
    std::size_t sent_ = 0;
    std::uint32_t noise_ = 0x2545F491;
};

}  // namespace devsim
