/*
 * Serves simulated devices from one nonblocking UDP socket and an eventfd. run() waits on both,
 * reads every waiting datagram together with its destination address and arrival interface from
 * IP_PKTINFO, and hands each to handle(). handle() logs the datagram, picks the devices that
 * answer and queues their answers in pending_ with a due time; sendDue() then sends the due ones,
 * each from its device's own address. Framed writes are stored at once; a legacy write is a header
 * followed by a bare record from the same sender; an accepted write may move the device to a new
 * address through followAddress(). mutex_ guards what the accessors read from other threads.
 */
#include "devsim/discovery_server.h"

#include "devsim/module_address.h"
#include "discovery/module_record.h"
#include "net/ipv4_text.h"
#include "shell/fixed_field.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>

#include <algorithm>
#include <bit>
#include <cstdio>
#include <cstring>
#include <stdexcept>
#include <system_error>

namespace devsim {

namespace {
// Reads errno when it is built, so it must be called straight after the failing call, before
// anything else can change errno.
std::system_error sysError(const char* what) {
    return {errno, std::generic_category(), what};
}
}  // namespace

DiscoveryServer::DiscoveryServer(std::vector<SimulatedDevice> devices, std::uint16_t port)
    : devices_(std::move(devices)) {
    // Nonblocking, because run() keeps reading until recvmsg fails rather than reading one
    // datagram per wake.
    socket_.reset(::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
    if (!socket_) throw sysError("devsim: socket");
    const int on = 1;
    setsockopt(socket_.get(), SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    setsockopt(socket_.get(), SOL_SOCKET, SO_BROADCAST, &on, sizeof on);
    // The destination address tells a broadcast from a datagram to one device,
    // and lets each device answer from its own address.
    if (setsockopt(socket_.get(), IPPROTO_IP, IP_PKTINFO, &on, sizeof on) != 0)
        throw sysError("devsim: IP_PKTINFO");
    // 1 MiB buffers both ways, so a burst of requests, or of queued answers with copies, is less
    // likely to be dropped by the kernel.
    const int big = 1 << 20;
    setsockopt(socket_.get(), SOL_SOCKET, SO_RCVBUF, &big, sizeof big);
    setsockopt(socket_.get(), SOL_SOCKET, SO_SNDBUF, &big, sizeof big);
    sockaddr_in local{};
    local.sin_family = AF_INET;
    local.sin_port = htons(port);
    // INADDR_ANY lets this one socket hear broadcasts and datagrams to every device address in the
    // namespace.
    local.sin_addr.s_addr = htonl(INADDR_ANY);
    if (::bind(socket_.get(), reinterpret_cast<sockaddr*>(&local), sizeof local) != 0)
        throw sysError("devsim: bind discovery port");
    // Written only by the stop callback in run(), to make poll return.
    wake_.reset(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
    if (!wake_) throw sysError("devsim: eventfd");

    ifaddrs* list = nullptr;
    if (getifaddrs(&list) != 0) throw sysError("devsim: getifaddrs");
    // ifindex_ and prefix_ are filled in step with devices_, so index i means the same device in
    // all three.
    for (const SimulatedDevice& d : devices_) {
        int found = 0;
        int prefix = 24;
        // Stops at the first local IPv4 address equal to the device's that has a nonzero interface
        // index.
        for (ifaddrs* a = list; a && !found; a = a->ifa_next)
            if (a->ifa_addr && a->ifa_addr->sa_family == AF_INET &&
                reinterpret_cast<sockaddr_in*>(a->ifa_addr)->sin_addr.s_addr == d.address) {
                found = static_cast<int>(if_nametoindex(a->ifa_name));
                if (a->ifa_netmask)
                    prefix = std::popcount(
                        reinterpret_cast<sockaddr_in*>(a->ifa_netmask)->sin_addr.s_addr);
            }
        ifindex_.push_back(found);
        prefix_.push_back(prefix);
    }
    freeifaddrs(list);
}

void DiscoveryServer::run(std::stop_token stop) {
    // The callback wakes a poll that would otherwise wait forever when nothing is queued; it runs
    // at once if stop was already requested.
    std::stop_callback wakeUp(stop, [this] {
        const std::uint64_t one = 1;
        [[maybe_unused]] auto n = ::write(wake_.get(), &one, sizeof one);
    });
    std::uint8_t buf[2048];
    while (!stop.stop_requested()) {
        // -1 makes poll wait with no timeout while no answer is queued.
        int timeoutMs = -1;
        if (!pending_.empty()) {
            const auto next =
                std::min_element(pending_.begin(), pending_.end(), [](auto& a, auto& b) {
                    return a.due < b.due;
                })->due;
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                next - std::chrono::steady_clock::now());
            // The +1 makes up for truncation to milliseconds: 3.4 ms left casts to 3, so poll
            // waits 4 and the answer is due when it returns. Overdue answers give 0.
            timeoutMs = static_cast<int>(std::max<long>(0, left.count() + 1));
        }
        pollfd fds[2] = {{socket_.get(), POLLIN, 0}, {wake_.get(), POLLIN, 0}};
        // EINTR only ends this pass early; revents start at 0, so nothing is read and sendDue
        // still runs.
        if (::poll(fds, 2, timeoutMs) < 0 && errno != EINTR) throw sysError("devsim: poll");
        if (fds[0].revents & POLLIN) {
            for (;;) {
                sockaddr_in from{};
                char control[CMSG_SPACE(sizeof(in_pktinfo))];
                iovec iov{buf, sizeof buf};
                msghdr msg{};
                msg.msg_name = &from;
                msg.msg_namelen = sizeof from;
                msg.msg_iov = &iov;
                msg.msg_iovlen = 1;
                msg.msg_control = control;
                msg.msg_controllen = sizeof control;
                const ssize_t n = ::recvmsg(socket_.get(), &msg, 0);
                if (n < 0) break;
                // Without pktinfo the datagram counts as a broadcast from interface 0, which
                // handle() lets every device answer.
                in_addr_t to = INADDR_BROADCAST;
                int ifindex = 0;
                for (cmsghdr* c = CMSG_FIRSTHDR(&msg); c; c = CMSG_NXTHDR(&msg, c)) {
                    if (c->cmsg_level == IPPROTO_IP && c->cmsg_type == IP_PKTINFO) {
                        in_pktinfo info;
                        std::memcpy(&info, CMSG_DATA(c), sizeof info);
                        to = info.ipi_addr.s_addr;
                        ifindex = info.ipi_ifindex;
                    }
                }
                handle(buf, static_cast<std::size_t>(n), from, to, ifindex);
            }
        }
        // Runs after every wake, whether from data, a timeout or a stop request.
        sendDue();
    }
}

void DiscoveryServer::handle(const std::uint8_t* data, std::size_t len, const sockaddr_in& from,
                             in_addr_t to, int ifindex) {
    // A legacy write in progress takes the sender's next datagram before it is classified. When
    // that datagram is not the record, it goes on to be handled like any other.
    if (takeLegacyRecord(data, len, from, to)) return;
    const Request req = classifyRequest(data, len);
    {
        std::lock_guard lock(mutex_);
        // Every datagram is logged, including those that no device answers.
        received_.push_back(
            {req, from.sin_addr.s_addr, ntohs(from.sin_port), to, {data, data + len}});
    }
    // To one device when the destination is some device's current address; otherwise it is treated
    // as a broadcast.
    const bool toOne = std::any_of(devices_.begin(), devices_.end(),
                                   [to](const SimulatedDevice& d) { return d.address == to; });
    // An address a device has moved away from gets no answer, unless another device now holds it.
    if (!toOne && std::find(retired_.begin(), retired_.end(), to) != retired_.end()) return;
    for (std::size_t i = 0; i < devices_.size(); ++i) {
        const SimulatedDevice& d = devices_[i];
        if (toOne && d.address != to) continue;
        // A broadcast reaches only devices on the interface it came in by; an unknown interface
        // (0) on either side matches.
        if (!toOne && ifindex_[i] != 0 && ifindex != 0 && ifindex_[i] != ifindex) continue;
        // Writes change one module: a broadcast one would give every module on
        // the link the same identity, so none takes it.
        const bool write = req == Request::FramedWrite || req == Request::LegacyWrite;
        if (write && !toOne) continue;
        // The header is only remembered for devices that take legacy writes; the record arrives in
        // the sender's next datagram and is taken by takeLegacyRecord().
        if (req == Request::LegacyWrite) {
            if (takesLegacyWrite(d))
                legacyWrites_.push_back({i, from.sin_addr.s_addr, ntohs(from.sin_port)});
            continue;
        }
        auto it = d.answers.find(req);
        // A request is answered only when the device has an answer other than None for it.
        if (it == d.answers.end() || it->second == Answer::None) continue;
        if (it->second == Answer::WriteStatus) {
            const std::uint8_t status = takeFramedWrite(i, data, len);
            // The answer leaves from the address the write came to; the
            // module takes a new one after it.
            queue(d, encodeWriteStatus(d, status), from, d.writeFaults.delay);
            if (status == kWriteAccepted) followAddress(i);
            continue;
        }
        queue(d, encodeAnswer(d, it->second), from, std::chrono::milliseconds{0});
    }
}

bool DiscoveryServer::takeLegacyRecord(const std::uint8_t* data, std::size_t len,
                                       const sockaddr_in& from, in_addr_t to) {
    // Matches on the sender's address and port and on the destination being the waiting device's
    // current address.
    const auto wait =
        std::find_if(legacyWrites_.begin(), legacyWrites_.end(), [&](const LegacyWriteWait& w) {
            return w.from == from.sin_addr.s_addr && w.fromPort == ntohs(from.sin_port) &&
                   devices_[w.device].address == to;
        });
    if (wait == legacyWrites_.end()) return false;
    const std::size_t device = wait->device;
    // Only the very next datagram can complete the write.
    legacyWrites_.erase(wait);
    // The wait is already erased, so a datagram of the wrong length cancels the write and is then
    // handled as a normal request.
    if (len != ModuleRecord{}.size()) return false;
    // unique_lock so the mutex can be released before followAddress(), which locks it again when
    // the address moves.
    std::unique_lock lock(mutex_);
    received_.push_back({Request::LegacyRecord,
                         from.sin_addr.s_addr,
                         ntohs(from.sin_port),
                         to,
                         {data, data + len}});
    // The whole record is replaced; the device answers with it from then on.
    std::copy(data, data + len, devices_[device].record.begin());
    lock.unlock();
    followAddress(device);
    return true;
}

void DiscoveryServer::followAddress(std::size_t device) {
    const SimulatedDevice& d = devices_[device];
    const std::string model = readField(d.record, 0, kModelNameLength);
    const std::string version = readField(d.record, kModuleVersionOffset, kModuleVersionLength);
    // The layout comes from the model name and version held in the record just written, always
    // read with the mgr program's layouts.
    const RecordLayout& layout =
        layoutFor(Deliverable::mgr,
                  chooseLayout(Deliverable::mgr, model, versionLevel(version, Deliverable::mgr)));
    const FieldSlot ipSlot = layout[RecordField::IPAddress];
    const FieldSlot modeSlot = layout[RecordField::IPMode];
    const std::string ipText = readField(d.record, static_cast<std::size_t>(ipSlot.offset),
                                         static_cast<std::size_t>(ipSlot.length));
    const std::string mode = readField(d.record, static_cast<std::size_t>(modeSlot.offset),
                                       static_cast<std::size_t>(modeSlot.length));
    const auto wanted = parseIpv4Net(ipText);
    // A DHCP module's address is the server's business, not the record's.
    if (!wanted || *wanted == d.address || mode.starts_with("D")) return;
    std::string why;
    // Checked in order: an interface to add to, then no other device holding the address, then the
    // add itself, which sets why when it fails.
    if (ifindex_[device] == 0) {
        why = "it has no interface of its own here";
    } else if (std::any_of(devices_.begin(), devices_.end(),
                           [&](const SimulatedDevice& o) { return o.address == *wanted; })) {
        why = "another device has " + ipText;
    } else if (addresses_.add(ifindex_[device], *wanted, prefix_[device], why)) {
        retired_.push_back(d.address);
        // The new address leaves retired_, so a device can move back to an address it held before.
        std::erase(retired_, *wanted);
        // Only the address change is locked, as address() reads it from other threads.
        std::lock_guard lock(mutex_);
        devices_[device].address = *wanted;
        return;
    }
    std::fprintf(stderr, "devsim: %s keeps its address, not %s: %s\n",
                 ipv4TextNet(d.address).c_str(), ipText.c_str(), why.c_str());
}

std::uint8_t DiscoveryServer::takeFramedWrite(std::size_t device, const std::uint8_t* data,
                                              std::size_t len) {
    // A write of the wrong length gets kWriteBadLength, whatever status the device is set to give.
    if (len != kFramedWriteLength) return kWriteBadLength;
    const std::uint8_t status = devices_[device].writeFaults.status;
    if (status == kWriteAccepted) {
        std::lock_guard lock(mutex_);
        // The record is the last ModuleRecord-sized part of the write; on any other status the
        // device keeps its record.
        std::copy(data + (kFramedWriteLength - ModuleRecord{}.size()), data + len,
                  devices_[device].record.begin());
    }
    return status;
}

void DiscoveryServer::queue(const SimulatedDevice& d, std::vector<std::uint8_t> bytes,
                            const sockaddr_in& to, std::chrono::milliseconds extraDelay) {
    // Silent devices, and answers that encoded to nothing, queue nothing at all.
    if (d.faults.silent || bytes.empty()) return;
    if (d.faults.garbage)
        for (auto& b : bytes) {
            // One linear congruential step per byte, keeping bits 16 to 23. noise_ is shared by
            // all devices and carries over between calls, so garbage differs from answer to
            // answer.
            noise_ = noise_ * 1103515245u + 12345u;
            b = static_cast<std::uint8_t>(noise_ >> 16);
        }
    // A negative truncateTo leaves the answer whole; 10 cuts a 40-byte answer to 10 bytes, after
    // any garbage.
    if (d.faults.truncateTo >= 0 && bytes.size() > static_cast<std::size_t>(d.faults.truncateTo))
        bytes.resize(static_cast<std::size_t>(d.faults.truncateTo));
    const auto due = std::chrono::steady_clock::now() + d.faults.delay + extraDelay;
    // copies below 1 still queue one answer; every copy has the same due time.
    for (int c = 0; c < std::max(1, d.faults.copies); ++c)
        pending_.push_back({due, bytes, d.address, to});
}

void DiscoveryServer::sendDue() {
    const auto now = std::chrono::steady_clock::now();
    // Keep the order in which answers were queued among those that are due.
    std::vector<Pending> later;
    for (auto& p : pending_) {
        // Due answers go out in the order they were queued, and the rest keep theirs in later.
        if (p.due <= now)
            send(p);
        else
            later.push_back(std::move(p));
    }
    pending_ = std::move(later);
}

void DiscoveryServer::send(const Pending& p) {
    iovec iov{const_cast<std::uint8_t*>(p.bytes.data()), p.bytes.size()};
    char control[CMSG_SPACE(sizeof(in_pktinfo))] = {};
    msghdr msg{};
    sockaddr_in to = p.to;
    msg.msg_name = &to;
    msg.msg_namelen = sizeof to;
    msg.msg_iov = &iov;
    msg.msg_iovlen = 1;
    msg.msg_control = control;
    msg.msg_controllen = sizeof control;
    cmsghdr* c = CMSG_FIRSTHDR(&msg);
    c->cmsg_level = IPPROTO_IP;
    c->cmsg_type = IP_PKTINFO;
    c->cmsg_len = CMSG_LEN(sizeof(in_pktinfo));
    in_pktinfo info{};
    // ipi_spec_dst sets the source address to the device's; ipi_ifindex 0 leaves the choice of
    // interface to routing.
    info.ipi_spec_dst.s_addr = p.source;
    std::memcpy(CMSG_DATA(c), &info, sizeof info);
    // sent_ counts only answers sendmsg took; failed sends are dropped without a retry.
    if (::sendmsg(socket_.get(), &msg, 0) >= 0) {
        std::lock_guard lock(mutex_);
        ++sent_;
    }
}

std::vector<DiscoveryServer::Received> DiscoveryServer::received() const {
    std::lock_guard lock(mutex_);
    // Returns a copy, taken under the lock, so the caller's vector does not change while run()
    // goes on.
    return received_;
}

ModuleRecord DiscoveryServer::record(std::size_t index) const {
    std::lock_guard lock(mutex_);
    // at() throws std::out_of_range for an index past the last device.
    return devices_.at(index).record;
}

in_addr_t DiscoveryServer::address(std::size_t index) const {
    std::lock_guard lock(mutex_);
    return devices_.at(index).address;
}

std::size_t DiscoveryServer::answersSent() const {
    std::lock_guard lock(mutex_);
    return sent_;
}

}  // namespace devsim
