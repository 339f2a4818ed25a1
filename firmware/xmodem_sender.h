#pragma once
// The sending side of XMODEM as the modules' serial loader expects it: 132-byte
// blocks (SOH, block number, its complement, 128 data bytes, the arithmetic
// checksum), started by the receiver's NAK only (a "C" asking for CRC mode is
// not answered), 10 retries per block, EOT at the end.
//
// A state machine: step() runs the current state once and returns the next;
// run() steps until the transfer is over. Every wait ends at once on a stop.

#include <array>
#include <chrono>
#include <cstdint>
#include <span>
#include <stop_token>
#include <string_view>

#include "firmware/byte_port.h"
#include "firmware/firmware_timing.h"
#include "shell/worker_context.h"

inline constexpr std::uint8_t kXmodemSoh = 0x01;
inline constexpr std::uint8_t kXmodemEot = 0x04;
inline constexpr std::uint8_t kXmodemAck = 0x06;
inline constexpr std::uint8_t kXmodemNak = 0x15;
// Fills the last block after the end of the file (the customary XMODEM filler).
inline constexpr std::uint8_t kXmodemPad = 0x1A;
inline constexpr std::size_t kXmodemDataSize = 128;
inline constexpr std::size_t kXmodemBlockSize = 132;
// NAKs answered by sending the same block again; the next one ends the transfer.
inline constexpr int kXmodemMaxRetries = 10;

// The progress bar of the upgrade runs to this.
inline constexpr int kUpgradeProgressMax = 1000;
// Bar advance for each wait for the receiver's first NAK.
inline constexpr int kStartWaitProgress = 50;
// printf format: blocks written so far (resent ones included), total blocks.
inline constexpr const char* kDownloadingPackageFormat = "downloading...%d/%d package";

using XmodemBlock = std::array<std::uint8_t, kXmodemBlockSize>;

// The sum of the 128 data bytes, modulo 256.
std::uint8_t xmodemChecksum(std::span<const std::uint8_t, kXmodemDataSize> data);
// Block `number` carrying `data` (at most 128 bytes, the rest padded).
XmodemBlock xmodemBlock(std::uint8_t number, std::span<const std::uint8_t> data);

class XmodemSender {
  public:
    enum class State { Start, NextBlock, Send, Answer, End, Sent, Failed, Stopped };
    enum class Failure {
        None,
        NoStart,         // no NAK within the start limit
        FileRead,        // the image could not be read
        PortWrite,       // a write on the line failed
        WriteStalled,    // the line took nothing for too long
        PortRead,        // a read on the line failed
        NoAnswer,        // neither ACK nor NAK after a block
        TooManyRetries,  // NAK after the last retry
        NoEndAnswer,     // no ACK to EOT
    };

    // Sends fileSize bytes read from fileFd (not owned) from its current offset.
    XmodemSender(BytePort& port, int fileFd, std::uint64_t fileSize, ProgressSink& progress,
                 std::stop_token stop, FirmwareTiming timing = {});

    State step();
    State run();

    State state() const { return state_; }
    Failure failure() const { return failure_; }
    int totalBlocks() const { return totalBlocks_; }
    // Blocks fully written, resent ones included.
    int blocksWritten() const { return blocksWritten_; }

  private:
    using Clock = std::chrono::steady_clock;

    State start();
    State nextBlock();
    State send();
    State answer();
    State end();
    State fail(Failure why);
    // -1 nothing came, else the byte; a failed read or a stop changes state_.
    int waitForByte(Clock::time_point since, std::chrono::milliseconds limit);
    bool expired(Clock::time_point since, std::chrono::milliseconds limit) const;

    BytePort& port_;
    int fileFd_;
    ProgressSink& progress_;
    std::stop_token stop_;
    FirmwareTiming timing_;

    State state_ = State::Start;
    Failure failure_ = Failure::None;
    int totalBlocks_;
    int stepSize_;
    int blocksWritten_ = 0;
    std::uint8_t blockNumber_ = 1;
    int retries_ = 0;
    XmodemBlock block_{};
    std::size_t blockOffset_ = 0;
    bool eotPending_ = false;
    bool started_ = false;
    Clock::time_point startedAt_{};
    Clock::time_point lastWriteProgress_{};
    Clock::time_point blockWrittenAt_{};
    Clock::time_point endReachedAt_{};
};
