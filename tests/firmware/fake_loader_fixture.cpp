/*
 * Plays a serial loader on a pty master, on a thread of its own. run prints the menu and waits for
 * "U" when an update is offered. receive then asks for the first block with NAK or "C" and reads
 * checksum-mode XMODEM blocks until EOT. Every byte read and every block outcome goes into record_
 * under mutex_, and record() copies it out. finish stops and joins the thread, and the destructor
 * calls it.
 */
#include "tests/firmware/fake_loader_fixture.h"

#include <poll.h>
#include <unistd.h>

#include <numeric>

namespace {

constexpr std::uint8_t kSoh = 0x01, kEot = 0x04, kAck = 0x06, kNak = 0x15;

}  // namespace

void FakeLoader::start() {
    // The jthread hands run its own stop token, and every read checks that token.
    thread_ = std::jthread([this](std::stop_token st) { run(st); });
}

void FakeLoader::finish() {
    if (thread_.joinable()) {
        thread_.request_stop();
        thread_.join();
    }
}

void FakeLoader::put(const std::string& bytes) {
    [[maybe_unused]] const ssize_t n = ::write(fd_, bytes.data(), bytes.size());
}

// -1: nothing within `wait` (or the thread is asked to end).
int FakeLoader::readByte(std::chrono::milliseconds wait, const std::stop_token& stop) {
    const auto deadline = std::chrono::steady_clock::now() + wait;
    while (!stop.stop_requested()) {
        // Polls in 10 ms steps, so a stop request is noticed quickly even during a long wait.
        pollfd p{fd_, POLLIN, 0};
        if (::poll(&p, 1, 10) == 1 && (p.revents & POLLIN)) {
            std::uint8_t b;
            if (::read(fd_, &b, 1) == 1) {
                std::lock_guard lock(mutex_);
                record_.received.push_back(static_cast<char>(b));
                return b;
            }
        }
        // The deadline is checked only after a read attempt, so a byte that is already waiting at
        // the deadline is still taken.
        if (std::chrono::steady_clock::now() > deadline) return -1;
    }
    return -1;
}

void FakeLoader::run(std::stop_token stop) {
    put(script_.offersUpdate ? "\r\nBoot loader 1.2\r\n 1. Update firmware\r\n 2. Run\r\n"
                             : "\r\nBoot loader 1.2\r\n 2. Run\r\n");
    for (;;) {
        const int b = readByte(std::chrono::seconds(10), stop);
        // A timeout or a stop ends the loader without a download. Any other byte is ignored, and
        // so is "U" when no update is offered.
        if (b < 0) return;
        if (b == 'U' && script_.offersUpdate) break;
    }
    put("\r\nDownloading...\r\n");
    receive(stop);
}

void FakeLoader::receive(const std::stop_token& stop) {
    // Ask for the first block until one comes, as a receiver does.
    std::this_thread::sleep_for(script_.nakDelay);
    int b = -1;
    // Repeats the start byte every nakDelay until the first byte comes back.
    while (!stop.stop_requested() && b < 0) {
        put(script_.start == FakeLoaderScript::Start::Nak ? std::string(1, char(kNak))
                                                          : std::string("C"));
        b = readByte(script_.nakDelay, stop);
    }
    std::uint8_t expected = 1;
    while (b >= 0) {
        if (b == kEot) {
            {
                std::lock_guard lock(mutex_);
                record_.gotEot = true;
            }
            put(std::string(1, char(kAck)));
            if (readByte(std::chrono::seconds(10), stop) == 'U') {
                std::lock_guard lock(mutex_);
                record_.gotFinalKey = true;
            }
            return;
        }
        if (b == kSoh) {
            // The 131 bytes after SOH are the block number, its complement, 128 data bytes and the
            // checksum.
            std::uint8_t block[131];
            bool whole = true;
            for (auto& x : block) {
                const int c = readByte(std::chrono::seconds(2), stop);
                if (c < 0) {
                    whole = false;
                    break;
                }
                x = static_cast<std::uint8_t>(c);
            }
            if (!whole) return;
            const auto sum =
                static_cast<std::uint8_t>(std::accumulate(block + 2, block + 130, 0u) & 0xFFu);
            const bool good =
                block[1] == 255 - block[0] && block[130] == sum &&
                (block[0] == expected || block[0] == static_cast<std::uint8_t>(expected - 1));
            {
                std::lock_guard lock(mutex_);
                ++record_.blocks;
                // Counts block 1 only while it is still awaited, so every copy of it up to and
                // including the accepted one is counted.
                if (block[0] == 1 && expected == 1) ++record_.transmissionsOfBlock1;
                if (!good) ++record_.badBlocks;
                if (good && !script_.nakEveryBlock && block[0] == expected) {
                    record_.image.insert(record_.image.end(), block + 2, block + 130);
                    ++expected;
                }
            }
            // With nakEveryBlock set, even good blocks get a NAK, so the sender never moves past
            // its first block.
            put(std::string(1, char(script_.nakEveryBlock || !good ? kNak : kAck)));
        }
        b = readByte(std::chrono::seconds(10), stop);
    }
}
