/*
 * Sends a file to a module with a TFTP write request. put reads the file's size, sends the request
 * up to kTftpSends times and takes the port of the first acknowledgement of block 0, then connects
 * the socket to that address and port. Blocks from BlockReader then go out one at a time, each
 * resent up to kTftpSends times until the acknowledgement of its number comes. waitForAnswer
 * receives into the member buffer answer_, bounded by a deadline and the stop signal; progress
 * text and bar steps go to the worker context.
 */
#include "webimage/tftp_client.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <vector>

#include "net/stop_wait.h"
#include "net/unique_fd.h"

namespace {

// Truncates toward zero: 500 ms scaled by 0.01 is 5 ms.
std::chrono::milliseconds scale(std::chrono::milliseconds ms, double f) {
    return std::chrono::milliseconds(static_cast<long>(static_cast<double>(ms.count()) * f));
}

// The file's blocks in turn, read from fd in large pieces (a web image is
// a read or two, not one read per block).
class BlockReader {
  public:
    explicit BlockReader(int fd) : fd_(fd), buffer_(kReadPiece) {}

    // Up to one block; fewer bytes only at the end of the file. -1 on a read
    // error.
    long next(std::uint8_t* block) {
        std::size_t got = 0;
        // A block may be filled across two buffer pieces.
        while (got < kTftpBlockSize) {
            // A false refill at the end of the file leaves a short block; on an error failed_ is
            // set and the next line returns -1.
            if (pos_ == end_ && !refill()) break;
            if (failed_) return -1;
            const std::size_t n = std::min(kTftpBlockSize - got, end_ - pos_);
            std::copy_n(buffer_.data() + pos_, n, block + got);
            pos_ += n;
            got += n;
        }
        return failed_ ? -1 : static_cast<long>(got);
    }

  private:
    static constexpr std::size_t kReadPiece = 64 * 1024;

    // False at the end of the file or on an error (failed_ set).
    bool refill() {
        for (;;) {
            // Interrupted reads are retried; 0 means end of file.
            const ssize_t n = ::read(fd_, buffer_.data(), buffer_.size());
            if (n < 0 && errno == EINTR) continue;
            failed_ = n < 0;
            pos_ = 0;
            end_ = n > 0 ? static_cast<std::size_t>(n) : 0;
            return n > 0;
        }
    }

    int fd_;
    std::vector<std::uint8_t> buffer_;
    std::size_t pos_ = 0;
    std::size_t end_ = 0;
    bool failed_ = false;
};

sockaddr_in peerAddress(std::uint32_t address, std::uint16_t port) {
    sockaddr_in to{};
    to.sin_family = AF_INET;
    // Address and port are taken already in network byte order; nothing is converted here.
    to.sin_addr.s_addr = address;
    to.sin_port = port;
    return to;
}

bool sendTo(int sock, const std::vector<std::uint8_t>& packet, std::uint32_t address,
            std::uint16_t port) {
    const sockaddr_in to = peerAddress(address, port);
    return ::sendto(sock, packet.data(), packet.size(), 0, reinterpret_cast<const sockaddr*>(&to),
                    sizeof to) == static_cast<ssize_t>(packet.size());
}

bool sendConnected(int sock, const std::vector<std::uint8_t>& packet) {
    return ::send(sock, packet.data(), packet.size(), 0) == static_cast<ssize_t>(packet.size());
}

}  // namespace

TftpTiming TftpTiming::scaled(double f) const {
    return {scale(requestPause, f), scale(answerWait, f)};
}

TftpClient::TftpClient(WorkerContext& ctx, TftpTiming timing) : ctx_(ctx), timing_(timing) {}

TftpClient::Answer TftpClient::waitForAnswer(int sock, const StopSignal& stop,
                                             std::uint32_t address, std::uint16_t port) {
    // One deadline per wait: datagrams skipped below do not extend it.
    const auto deadline = std::chrono::steady_clock::now() + timing_.answerWait;
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() < 0) return {};
        switch (pollFor(sock, POLLIN, left, stop)) {
            case PollResult::TimedOut:
                return {};
            case PollResult::Stopped:
                return {Answer::Kind::Stopped};
            case PollResult::Failed:
                return {Answer::Kind::Failed};
            case PollResult::Ready:
                break;
        }
        sockaddr_in from{};
        socklen_t fromLength = sizeof from;
        // MSG_DONTWAIT keeps a ready socket whose datagram is gone from blocking; EAGAIN loops
        // back to poll.
        const ssize_t n = ::recvfrom(sock, answer_, sizeof answer_, MSG_DONTWAIT,
                                     reinterpret_cast<sockaddr*>(&from), &fromLength);
        if (n < 0 && (errno == EAGAIN || errno == EINTR)) continue;
        // An ICMP error from an earlier send surfaces here; it is not an answer.
        if (n < 0 && errno == ECONNREFUSED) continue;
        if (n < 0) return {Answer::Kind::Failed};
        if (from.sin_family != AF_INET || from.sin_addr.s_addr != address) continue;
        // A port of 0 accepts any source port, as needed while the module's data port is still
        // unknown.
        if (port != 0 && from.sin_port != port) continue;
        return {Answer::Kind::Datagram, static_cast<std::size_t>(n), from.sin_port};
    }
}

TftpPutResult TftpClient::put(std::uint32_t address, std::uint16_t port, std::string_view fileName,
                              int fd) {
    struct stat st {};
    // The size is carried in the write request.
    if (::fstat(fd, &st) != 0) return TftpPutResult::RequestFailed;
    const auto size = static_cast<std::uint64_t>(st.st_size);

    UniqueFd sock(::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0));
    if (!sock) return TftpPutResult::RequestFailed;
    const StopSignal stop(ctx_.stop);

    // The write request, answered by the module from the port the data goes to.
    ctx_.progress.message(std::string(kSendRequestText));
    stoppableWait(ctx_.stop, timing_.requestPause);
    if (ctx_.stopRequested()) return TftpPutResult::Stopped;
    const auto request = tftpWriteRequest(fileName, size);
    std::uint16_t peerPort = 0;
    // The loop ends at the first acknowledgement; a timeout resends the request.
    for (int send = 0; send < kTftpSends && peerPort == 0; ++send) {
        ctx_.progress.stepBy(50);
        if (!sendTo(sock.get(), request, address, port)) return TftpPutResult::RequestFailed;
        const Answer a = waitForAnswer(sock.get(), stop, address, 0);
        if (a.kind == Answer::Kind::Stopped) return TftpPutResult::Stopped;
        if (a.kind == Answer::Kind::Failed) return TftpPutResult::RequestFailed;
        if (a.kind == Answer::Kind::None) continue;
        // Any other datagram from the module ends the put.
        if (!isTftpAck({answer_, a.size}, 0)) return TftpPutResult::RequestFailed;
        peerPort = a.port;
    }
    if (peerPort == 0) return TftpPutResult::RequestFailed;
    // From here on only the peer is heard, and the kernel sees to it: the
    // socket is connected to the address and port that answered.
    const sockaddr_in peer = peerAddress(address, peerPort);
    if (::connect(sock.get(), reinterpret_cast<const sockaddr*>(&peer), sizeof peer) != 0)
        return TftpPutResult::RequestFailed;

    const std::uint64_t wholeBlocks = std::max<std::uint64_t>(1, size / kTftpBlockSize);
    // For a file smaller than one block wholeBlocks is 1; when the blocks outnumber kBarMax the
    // division gives 0 and the step becomes 10.
    int barStep = static_cast<int>(kBarMax / wholeBlocks);
    if (barStep == 0) barStep = 10;

    BlockReader reader(fd);
    std::uint8_t block[kTftpBlockSize];
    for (std::uint64_t number = 1;; ++number) {
        const long length = reader.next(block);
        if (length < 0) return TftpPutResult::PutFailed;
        // An empty file, or one whose size is a multiple of the block size, ends here with no
        // further data packet.
        if (length == 0) return TftpPutResult::Ok;
        // Block numbers roll over past 65535, as servers expect of long files.
        const auto wireNumber = static_cast<std::uint16_t>(number);
        const auto packet = tftpDataPacket(wireNumber, {block, static_cast<std::size_t>(length)});
        bool acknowledged = false;
        // Each resend posts its message and steps the bar again, so the bar moves per send, not
        // per block.
        for (int send = 0; send < kTftpSends && !acknowledged; ++send) {
            char text[32];
            std::snprintf(text, sizeof text, kSendPacketFormat, static_cast<int>(number));
            ctx_.progress.message(text);
            ctx_.progress.stepBy(barStep);
            if (!sendConnected(sock.get(), packet)) return TftpPutResult::PutFailed;
            const Answer a = waitForAnswer(sock.get(), stop, address, peerPort);
            if (a.kind == Answer::Kind::Stopped) return TftpPutResult::Stopped;
            if (a.kind == Answer::Kind::Failed) return TftpPutResult::PutFailed;
            if (a.kind == Answer::Kind::None) continue;
            // A late acknowledgement of the previous block fails here too: the
            // modules never send one.
            if (!isTftpAck({answer_, a.size}, wireNumber)) return TftpPutResult::PutFailed;
            acknowledged = true;
        }
        if (!acknowledged) return TftpPutResult::PutFailed;
        // A short block is the last; a full one loops to read the next.
        if (static_cast<std::size_t>(length) < kTftpBlockSize) return TftpPutResult::Ok;
    }
}
