/*
 * Sends a firmware image over a BytePort with the XMODEM checksum variant, as a state machine. The
 * constructor works out the block count and the progress step. run() calls step() until the state
 * is Sent, Failed or Stopped. step() dispatches on state_: start waits for the first NAK,
 * nextBlock reads up to 128 file bytes, send writes the block in pieces, answer waits for ACK or
 * NAK, and end sends EOT and waits for its ACK. Every wait is limited by FirmwareTiming and by the
 * stop token. fail() records the reason before the machine enters Failed.
 */
#include "firmware/xmodem_sender.h"

#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <numeric>
#include <string>

namespace {

// These are waitForByte's sentinels, kept below 0 so that no received byte (0 to 255) can be
// mistaken for them.
constexpr int kNothing = -1;
constexpr int kEnded = -2;

}  // namespace

std::uint8_t xmodemChecksum(std::span<const std::uint8_t, kXmodemDataSize> data) {
    // The sum is taken in unsigned and masked. For example, data bytes summing to 300 give 300 &
    // 0xFF = 44.
    return static_cast<std::uint8_t>(std::accumulate(data.begin(), data.end(), 0u) & 0xFFu);
}

XmodemBlock xmodemBlock(std::uint8_t number, std::span<const std::uint8_t> data) {
    XmodemBlock b;
    b[0] = kXmodemSoh;
    b[1] = number;
    // The complement of the block number: block 1 carries 254, block 0 carries 255.
    b[2] = static_cast<std::uint8_t>(255 - number);
    const std::size_t n = std::min(data.size(), kXmodemDataSize);
    std::copy_n(data.begin(), n, b.begin() + 3);
    // A short final read is padded. With 5 data bytes, bytes 3 to 7 hold data, 8 to 130 hold 0x1A,
    // and byte 131 holds the checksum over all 128.
    std::fill(b.begin() + 3 + static_cast<std::ptrdiff_t>(n), b.begin() + 3 + kXmodemDataSize,
              kXmodemPad);
    b[kXmodemBlockSize - 1] = xmodemChecksum(
        std::span<const std::uint8_t, kXmodemDataSize>(b.data() + 3, kXmodemDataSize));
    return b;
}

XmodemSender::XmodemSender(BytePort& port, int fileFd, std::uint64_t fileSize,
                           ProgressSink& progress, std::stop_token stop, FirmwareTiming timing)
    : port_(port),
      fileFd_(fileFd),
      progress_(progress),
      stop_(std::move(stop)),
      timing_(timing),
      totalBlocks_(static_cast<int>((fileSize + kXmodemDataSize - 1) / kXmodemDataSize)),
      stepSize_(std::max(1, kUpgradeProgressMax / std::max(1, totalBlocks_))) {}

XmodemSender::State XmodemSender::run() {
    while (state_ != State::Sent && state_ != State::Failed && state_ != State::Stopped) step();
    return state_;
}

XmodemSender::State XmodemSender::step() {
    // A stop takes effect before the current state runs; the switch then does nothing for Stopped.
    if (stop_.stop_requested()) state_ = State::Stopped;
    switch (state_) {
        case State::Start:
            state_ = start();
            break;
        case State::NextBlock:
            state_ = nextBlock();
            break;
        case State::Send:
            state_ = send();
            break;
        case State::Answer:
            state_ = answer();
            break;
        case State::End:
            state_ = end();
            break;
        case State::Sent:
        case State::Failed:
        case State::Stopped:
            break;
    }
    return state_;
}

XmodemSender::State XmodemSender::fail(Failure why) {
    failure_ = why;
    return State::Failed;
}

bool XmodemSender::expired(Clock::time_point since, std::chrono::milliseconds limit) const {
    return Clock::now() - since > limit;
}

int XmodemSender::waitForByte(Clock::time_point since, std::chrono::milliseconds limit) {
    // One wait is at most byteWait, and never runs far past the state's limit.
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(since + limit - Clock::now());
    // The wait is clamped between 1 ms and byteWait. With 300 ms left and a byteWait of 100 ms it
    // waits 100 ms; once the limit has passed, it waits 1 ms.
    const auto wait = std::min(std::max(left, std::chrono::milliseconds(1)),
                               std::max(timing_.byteWait, std::chrono::milliseconds(1)));
    std::string got;
    const int n = collectInput(port_, got, wait, stop_, 1);
    // Both kEnded cases set state_ themselves, so callers just return state_.
    if (n == kCollectStopped) {
        state_ = State::Stopped;
        return kEnded;
    }
    if (n == kCollectFailed) {
        state_ = fail(Failure::PortRead);
        return kEnded;
    }
    return got.empty() ? kNothing : static_cast<std::uint8_t>(got[0]);
}

XmodemSender::State XmodemSender::start() {
    if (!started_) {
        started_ = true;
        startedAt_ = Clock::now();
        // The first step of the bar is given once, on the first entry only. Each later wait adds
        // kStartWaitProgress.
        progress_.stepBy(stepSize_);
    }
    const int b = waitForByte(startedAt_, timing_.startLimit);
    if (b == kEnded) return state_;
    progress_.stepBy(kStartWaitProgress);
    // Any byte other than NAK, including "C", is ignored until the start limit runs out.
    if (b == kXmodemNak) return State::NextBlock;
    if (expired(startedAt_, timing_.startLimit)) return fail(Failure::NoStart);
    return State::Start;
}

XmodemSender::State XmodemSender::nextBlock() {
    std::array<std::uint8_t, kXmodemDataSize> data;
    std::size_t got = 0;
    while (got < data.size()) {
        const ssize_t n = ::read(fileFd_, data.data() + got, data.size() - got);
        // EINTR retries the read. The loop fills the block across short reads until 128 bytes are
        // in or end-of-file is reached.
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return fail(Failure::FileRead);
        if (n == 0) break;
        got += static_cast<std::size_t>(n);
    }
    // At end-of-file with nothing read, the transfer moves to End. The EOT is sent on End's first
    // step, and the end limit counts from here.
    if (got == 0) {
        endReachedAt_ = Clock::now();
        eotPending_ = true;
        return State::End;
    }
    block_ = xmodemBlock(blockNumber_, std::span(data.data(), got));
    // Each new block resets its retry count and write offset, and restarts the stall clock.
    retries_ = 0;
    blockOffset_ = 0;
    lastWriteProgress_ = Clock::now();
    return State::Send;
}

XmodemSender::State XmodemSender::send() {
    const long n = port_.writeSome(std::span(block_).subspan(blockOffset_));
    if (n < 0) return fail(Failure::PortWrite);
    if (n == 0) {
        // The driver is full: wait for room, but not past the stall limit.
        if (expired(lastWriteProgress_, timing_.writeStall)) return fail(Failure::WriteStalled);
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(
            lastWriteProgress_ + timing_.writeStall - Clock::now());
        const PollResult r =
            port_.wait(POLLOUT, std::max(left, std::chrono::milliseconds(1)), stop_);
        if (r == PollResult::Stopped) return State::Stopped;
        if (r == PollResult::Failed) return fail(Failure::PortWrite);
        return State::Send;
    }
    lastWriteProgress_ = Clock::now();
    blockOffset_ += static_cast<std::size_t>(n);
    // Resends also count, so the "n/total package" text can go above the total.
    if (blockOffset_ == block_.size()) ++blocksWritten_;
    // The loader takes its input in small pieces; give it time after every write.
    stoppableWait(stop_, timing_.writePause);
    if (stop_.stop_requested()) return State::Stopped;
    char text[64];
    std::snprintf(text, sizeof text, kDownloadingPackageFormat, blocksWritten_, totalBlocks_);
    progress_.message(text);
    progress_.stepBy(stepSize_);
    // A partial write stays in Send and continues from blockOffset_ on the next step.
    if (blockOffset_ < block_.size()) return State::Send;
    blockWrittenAt_ = Clock::now();
    return State::Answer;
}

XmodemSender::State XmodemSender::answer() {
    const int b = waitForByte(blockWrittenAt_, timing_.answerLimit);
    if (b == kEnded) return state_;
    if (b == kXmodemAck) {
        // blockNumber_ is a uint8_t, so after block 255 the next block is numbered 0.
        ++blockNumber_;  // wraps after 255 to 0
        return State::NextBlock;
    }
    if (b == kXmodemNak) {
        if (retries_ > kXmodemMaxRetries) return fail(Failure::TooManyRetries);
        ++retries_;
        // A NAK resends the whole block from its first byte.
        blockOffset_ = 0;
        lastWriteProgress_ = Clock::now();
        return State::Send;
    }
    if (expired(blockWrittenAt_, timing_.answerLimit)) return fail(Failure::NoAnswer);
    return State::Answer;
}

XmodemSender::State XmodemSender::end() {
    if (eotPending_) {
        const std::uint8_t eot = kXmodemEot;
        if (!writeAll(port_, std::string_view(reinterpret_cast<const char*>(&eot), 1),
                      timing_.endLimit, stop_))
            return stop_.stop_requested() ? State::Stopped : fail(Failure::PortWrite);
        eotPending_ = false;
    }
    const int b = waitForByte(endReachedAt_, timing_.endLimit);
    if (b == kEnded) return state_;
    if (b == kXmodemAck) return State::Sent;
    // A NAK to EOT marks the EOT to be sent again on the next step. The limit still counts from
    // endReachedAt_, so the resends share one end limit.
    if (b == kXmodemNak) eotPending_ = true;
    if (expired(endReachedAt_, timing_.endLimit)) return fail(Failure::NoEndAnswer);
    return State::End;
}
