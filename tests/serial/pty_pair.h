#pragma once
// A pty pair standing in for a serial port and the device at its far end: the
// port opens the slave node, the test plays the device on the master.

#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <string>
#include <thread>

#include "net/unique_fd.h"

class PtyPair {
  public:
    PtyPair() {
        master_.reset(::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC));
        char name[128] = {};
        if (master_ && ::grantpt(master_.get()) == 0 && ::unlockpt(master_.get()) == 0 &&
            ::ptsname_r(master_.get(), name, sizeof name) == 0)
            slave_ = name;
    }
    bool ok() const { return master_.valid() && !slave_.empty(); }
    int master() const { return master_.get(); }
    const std::string& slave() const { return slave_; }

    // The device sends.
    bool send(const std::string& bytes) const {
        return ::write(master_.get(), bytes.data(), bytes.size()) ==
               static_cast<ssize_t>(bytes.size());
    }
    // What the device received, until `count` bytes came or nothing more
    // arrives within a generous wait.
    std::string receive(std::size_t count) const {
        std::string got;
        while (got.size() < count) {
            pollfd p{master_.get(), POLLIN, 0};
            if (::poll(&p, 1, 5000) <= 0) break;
            char buf[256];
            const ssize_t n = ::read(master_.get(), buf, std::min(sizeof buf, count - got.size()));
            if (n <= 0) break;
            got.append(buf, static_cast<std::size_t>(n));
        }
        return got;
    }

  private:
    UniqueFd master_;
    std::string slave_;
};

// Bytes cross a pty through the kernel's work queue: wait for the condition,
// never for a fixed time.
inline bool eventually(const std::function<bool()>& condition) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}
