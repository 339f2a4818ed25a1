/*
 * Simulates a LAN module that receives a web image upload over TFTP. run() polls three
 * descriptors: an eventfd that the stop callback writes to, the listening socket where write
 * requests arrive (handled by onRequest), and a separate data socket on which DATA blocks arrive
 * and from which every reply is sent (handled by onData). Only the run thread touches transfer_.
 * Everything other threads read (arming, faults, log, blocks, stored image) is guarded by mutex_,
 * and note() appends to the log and wakes waitForLog. A write request is taken only after arm(),
 * and each request taken consumes that arming.
 */
#include "devsim/web_image_receiver.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <system_error>
#include <utility>

namespace devsim {

namespace {

// A DATA payload shorter than this ends the transfer.
constexpr std::size_t kBlockSize = 512;
// TFTP opcodes, sent big-endian in the first two bytes of a packet.
constexpr std::uint16_t kWrq = 2, kData = 3, kAck = 4, kOack = 6;

std::system_error sysError(const char* what) {
    return std::system_error(errno, std::generic_category(), what);
}

// The caller must make sure two bytes are present.
std::uint16_t be16(const std::uint8_t* p) {
    return static_cast<std::uint16_t>((p[0] << 8) | p[1]);
}

// Only the low 16 bits of block are kept; for example, block 300 gives 00 04 01 2C.
std::vector<std::uint8_t> ackPacket(int block) {
    return {0, kAck, static_cast<std::uint8_t>((block >> 8) & 0xff),
            static_cast<std::uint8_t>(block & 0xff)};
}

// The zero-terminated texts after the opcode of a request.
std::vector<std::string> requestFields(const std::uint8_t* p, std::size_t n) {
    // Index 2 skips the opcode. A trailing text with no terminating zero is dropped, and two zeros
    // in a row give an empty field; for example, 00 02 'a' 00 'octet' 00 gives {"a", "octet"}.
    std::vector<std::string> fields;
    std::string current;
    for (std::size_t i = 2; i < n; ++i) {
        if (p[i] == 0)
            fields.push_back(std::exchange(current, {}));
        else
            current.push_back(static_cast<char>(p[i]));
    }
    return fields;
}

// The socket is nonblocking, so a recvfrom after a poll wake with nothing to read returns at once.
// Port 0 lets the kernel choose, which gives data_ one port for every transfer.
UniqueFd udpSocket(in_addr_t address, std::uint16_t port) {
    UniqueFd fd(::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
    if (!fd) throw sysError("devsim: socket");
    sockaddr_in local{};
    local.sin_family = AF_INET;
    local.sin_port = htons(port);
    local.sin_addr.s_addr = address;
    if (::bind(fd.get(), reinterpret_cast<sockaddr*>(&local), sizeof local) != 0)
        throw sysError("devsim: bind TFTP port");
    return fd;
}

}  // namespace

// The size check comes first so that indexes 126 and 127 exist.
bool hasWebImageHeader(const std::vector<std::uint8_t>& image) {
    return image.size() >= 128 && image[0] == 0x55 && image[1] == 0xAA && image[2] == 0xF2 &&
           image[126] == 0xAA && image[127] == 0x55;
}

// Both sockets are bound here, so the constructor throws std::system_error when either bind fails.
WebImageReceiver::WebImageReceiver(in_addr_t address, WebImageSetup setup, std::uint16_t port)
    : address_(address),
      port_(port),
      idleTimeout_(setup.idleTimeout),
      listener_(udpSocket(address, port)),
      data_(udpSocket(address, 0)),
      faults_(setup.faults) {
    // The stop callback writes here, so a poll that has no deadline (-1) still returns when a stop
    // is requested.
    wake_.reset(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
    if (!wake_) throw sysError("devsim: eventfd");
}

void WebImageReceiver::run(std::stop_token stop) {
    // The result of the write is ignored: the counter only needs to become readable.
    std::stop_callback wakeUp(stop, [this] {
        const std::uint64_t one = 1;
        [[maybe_unused]] auto n = ::write(wake_.get(), &one, sizeof one);
    });
    while (!stop.stop_requested()) {
        // With no transfer open, poll waits without limit; with one open, it waits until just past
        // the idle deadline. The +1 makes up for the truncating duration_cast, so 9999.6 ms left
        // becomes 9999 + 1 = 10000 ms, and a negative value is clamped to 0.
        int timeoutMs = -1;
        if (transfer_) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                transfer_->lastHeard + idleTimeout_ - std::chrono::steady_clock::now());
            timeoutMs = static_cast<int>(std::max<long>(0, left.count() + 1));
        }
        pollfd fds[3] = {
            {wake_.get(), POLLIN, 0}, {listener_.get(), POLLIN, 0}, {data_.get(), POLLIN, 0}};
        // On EINTR the revents stay 0, so the loop goes on to the idle check and polls again.
        if (::poll(fds, 3, timeoutMs) < 0 && errno != EINTR) throw sysError("devsim: poll");
        // Requests are handled before data in the same wake, so a new request replaces transfer_
        // before pending DATA is matched against it.
        if (fds[1].revents != 0) onRequest();
        if (fds[2].revents != 0) onData();
        // The idle check runs after every wake. Ignored datagrams do not refresh lastHeard, so
        // they cannot keep a transfer alive.
        if (transfer_ && std::chrono::steady_clock::now() - transfer_->lastHeard >= idleTimeout_)
            finish("idle: transfer closed");
    }
}

void WebImageReceiver::onRequest() {
    // A datagram longer than 1024 bytes is truncated, and any fields past the cut are lost.
    std::uint8_t buf[1024];
    sockaddr_in from{};
    socklen_t fromLen = sizeof from;
    const ssize_t n = ::recvfrom(listener_.get(), buf, sizeof buf, 0,
                                 reinterpret_cast<sockaddr*>(&from), &fromLen);
    if (n < 0) return;
    const auto size = static_cast<std::size_t>(n);
    // A datagram that is not a write request is only logged; it does not use up the arming.
    if (size < 2 || be16(buf) != kWrq) {
        note("ignored: not a write request");
        return;
    }
    WebImageFaults faults;
    {
        std::lock_guard lock(mutex_);
        if (!armed_) {
            log_.push_back("ignored: not armed");
            noted_.notify_all();
            return;
        }
        // The arming is cleared before the fields are parsed or the faults applied, so even a
        // silent or option-ack request uses it up.
        armed_ = false;
        // The faults are copied under the lock, so a setFaults call from another thread cannot
        // change them partway through a request.
        faults = faults_;
    }
    const auto fields = requestFields(buf, size);
    const std::string name = fields.empty() ? std::string() : fields[0];
    const std::string mode = fields.size() > 1 ? fields[1] : std::string();
    std::optional<std::size_t> tsize;
    std::string tsizeText;
    // Options come in name/value pairs after the file name and mode; an unpaired trailing name is
    // skipped. A repeated "tsize" keeps the last value. A value that is not a number leaves tsize
    // empty, but its text is still logged and echoed in an OACK.
    for (std::size_t i = 2; i + 1 < fields.size(); i += 2)
        if (fields[i] == "tsize") {
            tsizeText = fields[i + 1];
            try {
                tsize = static_cast<std::size_t>(std::stoul(tsizeText));
            } catch (const std::exception&) {
                tsize.reset();
            }
        }
    {
        std::lock_guard lock(mutex_);
        // blocks_ is cleared for each request taken, so blocks() reports only the latest transfer.
        requestedName_ = name;
        blocks_.clear();
    }
    note("WRQ " + name + " " + mode + (tsizeText.empty() ? "" : " tsize=" + tsizeText));
    // This returns before transfer_ is reset, so a transfer that was already open stays open.
    if (faults.silent) {
        note("silent: no answer");
        return;
    }
    // Any earlier transfer is dropped; the new one starts again at block 1.
    transfer_.reset();
    Transfer t;
    t.peer = from;
    t.size = tsize;
    t.lastHeard = std::chrono::steady_clock::now();
    // transfer_ stays empty here, so any DATA that follows is logged as "no transfer open". If the
    // request had no tsize, the OACK carries an empty value.
    if (faults.optionAck) {
        std::vector<std::uint8_t> oack{0, kOack};
        for (const std::string& s : {std::string("tsize"), tsizeText}) {
            oack.insert(oack.end(), s.begin(), s.end());
            oack.push_back(0);
        }
        sendTo(data_.get(), from, oack);
        note("OACK tsize=" + tsizeText);
        return;
    }
    // ACK 0 is sent from data_, not from the listener, so the client sends its DATA to data_'s
    // port.
    sendTo(data_.get(), from, ackPacket(0));
    note("ACK 0");
    transfer_ = std::move(t);
}

void WebImageReceiver::onData() {
    // A datagram longer than this buffer is truncated to it.
    std::uint8_t buf[kBlockSize + 100];
    sockaddr_in from{};
    socklen_t fromLen = sizeof from;
    const ssize_t n =
        ::recvfrom(data_.get(), buf, sizeof buf, 0, reinterpret_cast<sockaddr*>(&from), &fromLen);
    if (n < 0) return;
    if (!transfer_) {
        note("ignored: no transfer open");
        return;
    }
    Transfer& t = *transfer_;
    // Only the peer that asked for the write may feed it.
    if (from.sin_addr.s_addr != t.peer.sin_addr.s_addr || from.sin_port != t.peer.sin_port) {
        note("ignored: datagram from another peer");
        return;
    }
    const auto size = static_cast<std::size_t>(n);
    // Short packets and packets with the wrong opcode do not refresh lastHeard.
    if (size < 4 || be16(buf) != kData) {
        note("ignored: not a data packet");
        return;
    }
    // Every well-formed DATA packet from the peer refreshes lastHeard, including repeats and
    // unexpected block numbers.
    t.lastHeard = std::chrono::steady_clock::now();
    const int block = be16(buf + 2);
    const std::size_t length = size - 4;
    WebImageFaults faults;
    {
        std::lock_guard lock(mutex_);
        // Every DATA packet from the peer is recorded, whether it is new, a repeat or out of
        // order.
        blocks_.push_back({block, length});
        faults = faults_;
    }
    note("DATA " + std::to_string(block) + " " + std::to_string(length));

    if (block == t.expected && !t.done) {
        // finish() destroys the Transfer that t refers to, so nothing may touch t after it.
        if (faults.ackPreviousAtBlock == block) {
            sendTo(data_.get(), t.peer, ackPacket(block - 1));
            note("ACK " + std::to_string(block - 1));
            finish("ended: acknowledged with the previous number");
            return;
        }
        t.data.insert(t.data.end(), buf + 4, buf + size);
        ++t.expected;
        // For example, with tsize=1024 the second full block brings the data to 1024 bytes and
        // completes the transfer. Without tsize, completion waits for a block shorter than 512
        // bytes, which may be an empty one.
        const bool last = length < kBlockSize || (t.size && t.data.size() >= *t.size);
        if (last) {
            t.done = true;
            // The header is checked only on completion; a rejected image leaves image_ at its
            // previous value.
            if (hasWebImageHeader(t.data)) {
                std::lock_guard lock(mutex_);
                image_ = t.data;
                log_.push_back("stored " + std::to_string(t.data.size()) + " bytes");
                noted_.notify_all();
            } else {
                note("rejected: no web image header");
            }
        }
        // The data is already stored, so the retransmitted block matches the repeat branch (block
        // == expected - 1) and is acknowledged then.
        if (faults.dropAckOfBlock == block && !t.droppedOnce) {
            t.droppedOnce = true;
            note("ACK " + std::to_string(block) + " dropped");
            return;
        }
    } else if (t.done && block == t.expected && length == 0) {
        // An empty block after an image of whole blocks, as plain TFTP
        // clients end such a transfer: acknowledged, nothing to store.
        ++t.expected;
    } else if (block != t.expected - 1) {
        // Neither the next block nor a repeat of the last one taken.
        note("ignored: unexpected block " + std::to_string(block));
        // No acknowledgement is sent; the peer's retransmission or the idle timeout decides what
        // happens next.
        return;
    }
    // The block just taken, or a repeat of it after a lost acknowledgement.
    sendTo(data_.get(), t.peer, ackPacket(block));
    note("ACK " + std::to_string(block));
}

void WebImageReceiver::finish(const std::string& why) {
    // Only the transfer is dropped; requestedName_, blocks_ and any stored image stay readable.
    transfer_.reset();
    note(why);
}

// The send result is not checked; to the peer, a failed send looks like a lost packet.
void WebImageReceiver::sendTo(int fd, const sockaddr_in& to,
                              const std::vector<std::uint8_t>& bytes) {
    ::sendto(fd, bytes.data(), bytes.size(), 0, reinterpret_cast<const sockaddr*>(&to), sizeof to);
}

// Every append notifies, so waitForLog rechecks its prefix after each new line.
void WebImageReceiver::note(std::string line) {
    std::lock_guard lock(mutex_);
    log_.push_back(std::move(line));
    noted_.notify_all();
}

// arms_ counts every call, even one made while already armed; two calls still let only one request
// through.
void WebImageReceiver::arm() {
    std::lock_guard lock(mutex_);
    armed_ = true;
    ++arms_;
}

void WebImageReceiver::setFaults(WebImageFaults faults) {
    std::lock_guard lock(mutex_);
    faults_ = faults;
}

std::size_t WebImageReceiver::armCount() const {
    std::lock_guard lock(mutex_);
    return arms_;
}

bool WebImageReceiver::armed() const {
    std::lock_guard lock(mutex_);
    return armed_;
}

std::optional<std::vector<std::uint8_t>> WebImageReceiver::image() const {
    std::lock_guard lock(mutex_);
    return image_;
}

std::string WebImageReceiver::requestedName() const {
    std::lock_guard lock(mutex_);
    return requestedName_;
}

std::vector<WebImageBlock> WebImageReceiver::blocks() const {
    std::lock_guard lock(mutex_);
    return blocks_;
}

std::vector<std::string> WebImageReceiver::log() const {
    std::lock_guard lock(mutex_);
    return log_;
}

// The predicate scans the whole log, so a line logged before this call satisfies it at once.
bool WebImageReceiver::waitForLog(const std::string& prefix,
                                  std::chrono::milliseconds timeout) const {
    std::unique_lock lock(mutex_);
    return noted_.wait_for(lock, timeout, [&] {
        return std::any_of(log_.begin(), log_.end(),
                           [&](const std::string& l) { return l.starts_with(prefix); });
    });
}

}  // namespace devsim
