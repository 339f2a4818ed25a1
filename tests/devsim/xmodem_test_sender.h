#pragma once
// The PC's end of a serial loader session, small and strict, for driving the
// simulated loader: opens the node as the upgrade does (raw, 8N1), reads the
// loader's texts and sends XMODEM blocks with the arithmetic checksum.

#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <numeric>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "net/unique_fd.h"

namespace xmodemtest {

using Bytes = std::vector<std::uint8_t>;
using namespace std::chrono_literals;

inline constexpr std::uint8_t kSoh = 0x01, kEot = 0x04, kAck = 0x06, kNak = 0x15;
inline constexpr std::uint8_t kFiller = 0x1A;

// Block `index` (0-based) of `file`: SOH, number, complement, 128 data bytes
// (the file's, then the filler), the sum of the data bytes.
inline Bytes block(const Bytes& file, std::size_t index) {
    const auto number = static_cast<std::uint8_t>(index + 1);
    Bytes b{kSoh, number, static_cast<std::uint8_t>(0xFF - number)};
    for (std::size_t i = 0; i < 128; ++i) {
        const std::size_t at = index * 128 + i;
        b.push_back(at < file.size() ? file[at] : kFiller);
    }
    b.push_back(static_cast<std::uint8_t>(std::accumulate(b.begin() + 3, b.end(), 0u)));
    return b;
}

inline std::size_t blockCount(const Bytes& file) {
    return (file.size() + 127) / 128;
}

// The file as the loader should store it: padded to whole blocks.
inline Bytes padded(Bytes file) {
    file.resize(blockCount(file) * 128, kFiller);
    return file;
}

// A file whose block contents differ from block to block.
inline Bytes firmwareOf(std::size_t size) {
    Bytes f(size);
    for (std::size_t i = 0; i < size; ++i)
        f[i] = static_cast<std::uint8_t>((i * 7 + i / 128) & 0xFF);
    if (size >= 3) f[0] = 0x55, f[1] = 0xAA, f[2] = 0xF1;
    return f;
}

class Port {
  public:
    explicit Port(const std::filesystem::path& node, speed_t speed = B19200) {
        fd_.reset(::open(node.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC));
        if (!fd_) throw std::runtime_error("cannot open " + node.string());
        termios t{};
        ::tcgetattr(fd_.get(), &t);
        ::cfmakeraw(&t);
        ::cfsetispeed(&t, speed);
        ::cfsetospeed(&t, speed);
        ::tcsetattr(fd_.get(), TCSANOW, &t);
        ::tcflush(fd_.get(), TCIOFLUSH);
    }

    void write(const Bytes& bytes) {
        std::size_t at = 0;
        while (at < bytes.size()) {
            const ssize_t n = ::write(fd_.get(), bytes.data() + at, bytes.size() - at);
            if (n <= 0) throw std::runtime_error("write to the loader failed");
            at += static_cast<std::size_t>(n);
        }
    }
    void write(std::string_view text) { write(Bytes(text.begin(), text.end())); }

    std::optional<std::uint8_t> readByte(std::chrono::milliseconds wait = 3s) {
        pollfd p{fd_.get(), POLLIN, 0};
        if (::poll(&p, 1, static_cast<int>(wait.count())) <= 0) return std::nullopt;
        std::uint8_t b = 0;
        if (::read(fd_.get(), &b, 1) != 1) return std::nullopt;
        return b;
    }

    // Text until `needle` has come (included); what came when it did not.
    std::string readUntil(std::string_view needle, std::chrono::milliseconds wait = 3s) {
        std::string text;
        while (text.find(needle) == std::string::npos) {
            const auto b = readByte(wait);
            if (!b) break;
            text += static_cast<char>(*b);
        }
        return text;
    }

    // The first byte that is ACK or NAK; other bytes are skipped.
    std::optional<std::uint8_t> answer(std::chrono::milliseconds wait = 3s) {
        for (;;) {
            const auto b = readByte(wait);
            if (!b || *b == kAck || *b == kNak) return b;
        }
    }

    // The whole transfer after "Downloading": waits for the NAK that starts
    // it, sends every block (again on NAK, at most 11 times more), then EOT.
    bool sendFile(const Bytes& file) {
        for (;;) {
            const auto b = readByte();
            if (!b) return false;
            if (*b == kNak) break;
        }
        for (std::size_t i = 0; i < blockCount(file); ++i) {
            int retries = 0;
            for (;;) {
                write(block(file, i));
                const auto a = answer();
                if (a == kAck) break;
                // As the upgrade does: a NAK brings a repeat while at most ten came before.
                if (!a || retries > 10) return false;
                ++retries;
            }
        }
        write(Bytes{kEot});
        return answer() == kAck;
    }

  private:
    UniqueFd fd_;
};

}  // namespace xmodemtest
