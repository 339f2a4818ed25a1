#pragma once
// Writes one file to a module's TFTP server the way the modules take it: a
// write request with the transfer size, which they answer with a plain
// acknowledgement of block 0 (an option acknowledgement is not theirs), then
// 512-byte blocks, each sent up to three times. The modules rely on the size
// they were told: a file that fills its last block exactly ends there, with no
// empty block after it.

#include <chrono>
#include <cstdint>
#include <string_view>

#include "net/stop_wait.h"
#include "shell/worker_context.h"
#include "webimage/tftp_packets.h"

struct TftpTiming {
    // Before the first write request: the module has just been told to take
    // an image and needs a moment to open its server.
    std::chrono::milliseconds requestPause{500};
    // For an answer after each send of the request or of a block.
    std::chrono::milliseconds answerWait{2000};

    TftpTiming scaled(double factor) const;
};

// Sends of the request and of each block before giving up.
inline constexpr int kTftpSends = 3;

enum class TftpPutResult {
    Ok,
    RequestFailed,  // no socket, no answer, or an answer other than the plain acknowledgement
    PutFailed,      // a block went unanswered or was acknowledged with another number
    Stopped,
};

inline constexpr std::string_view kSendRequestText = "send request...";
inline constexpr const char* kSendPacketFormat = "send packet %d";

class TftpClient {
  public:
    TftpClient(WorkerContext& ctx, TftpTiming timing = {});

    // Sends the file open on `fd` (read from its current offset, which is
    // normally its start; its whole size is announced) as fileName, to
    // address:port (network byte order). Only datagrams from that address are
    // taken; after the request's answer, only those from the address and port
    // that answered.
    TftpPutResult put(std::uint32_t address, std::uint16_t port, std::string_view fileName, int fd);

    // Progress bar steps: its maximum, spread over the file's whole blocks.
    static constexpr int kBarMax = 100;

  private:
    struct Answer {
        enum class Kind { Datagram, None, Stopped, Failed } kind = Kind::None;
        std::size_t size = 0;
        std::uint16_t port = 0;  // network order
    };
    // Waits for one datagram from `address` (and `port` unless it is 0).
    Answer waitForAnswer(int sock, const StopSignal& stop, std::uint32_t address,
                         std::uint16_t port);

    WorkerContext& ctx_;
    TftpTiming timing_;
    std::uint8_t answer_[kTftpAnswerMax];
};
