#pragma once
// The module's side of a web image upload: after "$SYCN" on the command
// channel a LAN module takes one TFTP write (octet mode, "tsize" option) on
// UDP port 69 of its own address. It answers the write request with
// 00 04 00 00 from a port of its own (the same for every transfer) and
// acknowledges every DATA block with the block's number. The transfer is
// complete after a block of fewer than 512 bytes or once the module holds as
// many bytes as "tsize" said: the upload sends no empty block after a
// multiple of 512 (one that comes anyway, as plain TFTP clients send it, is
// acknowledged). A complete image whose header carries 55 AA F2 at its start
// and AA 55 at bytes 126 and 127 is stored.
//
// Datagrams to port 69 while the module is not armed get no answer. A write
// request uses up the arming, whatever becomes of the transfer.
//
// The sockets are opened by the constructor, so construct it on a thread that
// is in the module's network namespace; run() may then be called from any
// thread.

#include <netinet/in.h>

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

#include "net/unique_fd.h"

namespace devsim {

inline constexpr std::uint16_t kTftpPort = 69;

// How the module misbehaves on purpose.
struct WebImageFaults {
    // The write request gets an option acknowledgement (00 06 "tsize" 00
    // size 00) instead of 00 04 00 00; the transfer goes no further.
    bool optionAck = false;
    // Block n is acknowledged with block n-1's number; the transfer ends there.
    int ackPreviousAtBlock = 0;
    // Block n is taken but its first acknowledgement is lost, once.
    int dropAckOfBlock = 0;
    // Nothing on port 69 is answered (the arming is still used up).
    bool silent = false;
};

struct WebImageSetup {
    WebImageFaults faults;
    // Silence in a transfer after which the module gives it up.
    std::chrono::milliseconds idleTimeout{10000};
};

// One DATA datagram as it arrived, repeats included.
struct WebImageBlock {
    int number = 0;
    std::size_t size = 0;  // bytes of file data it carried
};

class WebImageReceiver {
  public:
    // address: the module's IPv4 address (network order), which must belong
    // to an interface of the current namespace.
    WebImageReceiver(in_addr_t address, WebImageSetup setup = {}, std::uint16_t port = kTftpPort);

    // Serves port 69 until the token asks to stop.
    void run(std::stop_token stop);

    // "$SYCN" after a login: the next write request is taken.
    void arm();
    void setFaults(WebImageFaults faults);

    std::size_t armCount() const;  // "$SYCN" taken so far
    bool armed() const;
    // The last image stored; nullopt while none has been.
    std::optional<std::vector<std::uint8_t>> image() const;
    // The file name of the last write request taken.
    std::string requestedName() const;
    std::vector<WebImageBlock> blocks() const;  // of the current or last transfer
    // What happened, one line per event ("WRQ site.anf octet tsize=1024",
    // "DATA 1 512", "ACK 1", ...).
    std::vector<std::string> log() const;
    // Waits until a line starting with `prefix` is in the log; false on time-out.
    bool waitForLog(const std::string& prefix, std::chrono::milliseconds timeout) const;

    in_addr_t address() const { return address_; }
    std::uint16_t port() const { return port_; }

  private:
    struct Transfer {
        sockaddr_in peer{};
        std::optional<std::size_t> size;  // from "tsize"
        std::vector<std::uint8_t> data;
        int expected = 1;  // next block number
        bool droppedOnce = false;
        bool done = false;  // the whole image is in: only repeats are acknowledged
        std::chrono::steady_clock::time_point lastHeard;
    };

    void onRequest();
    void onData();
    void finish(const std::string& why);
    void sendTo(int fd, const sockaddr_in& to, const std::vector<std::uint8_t>& bytes);
    void note(std::string line);

    in_addr_t address_;
    std::uint16_t port_;
    std::chrono::milliseconds idleTimeout_;
    UniqueFd listener_;
    // The module's end of every transfer, on a port of its own. Opened with
    // the listener: run() may be on a thread outside the module's namespace.
    UniqueFd data_;
    UniqueFd wake_;
    std::optional<Transfer> transfer_;

    mutable std::mutex mutex_;
    mutable std::condition_variable noted_;
    WebImageFaults faults_;
    bool armed_ = false;
    std::size_t arms_ = 0;
    std::optional<std::vector<std::uint8_t>> image_;
    std::string requestedName_;
    std::vector<WebImageBlock> blocks_;
    std::vector<std::string> log_;
};

// True when `image` starts with a web image header: at least 128 bytes, 55 AA
// F2 at the start and AA 55 at bytes 126 and 127.
bool hasWebImageHeader(const std::vector<std::uint8_t>& image);

}  // namespace devsim
