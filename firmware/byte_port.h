#pragma once
// The serial line to the module's loader as the upgrade sees it: take what has
// arrived, hand bytes to the driver, wait for either. Nothing here blocks
// beyond the wait asked for, and every wait ends at once on a stop request.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <span>
#include <stop_token>
#include <string>
#include <string_view>

#include "net/stop_wait.h"
#include "net/unique_fd.h"

class BytePort {
  public:
    virtual ~BytePort() = default;
    // What has arrived, at most into.size() bytes: the count (0: nothing yet),
    // -1 when the line failed or its far end hung up.
    virtual long readAvailable(std::span<std::uint8_t> into) = 0;
    // Hands bytes to the driver without waiting: how many it took (0: no room
    // now), -1 when the line failed.
    virtual long writeSome(std::span<const std::uint8_t> bytes) = 0;
    // Waits up to `limit` for input (POLLIN) or room (POLLOUT); a hang-up
    // counts as ready, and the next read reports it.
    virtual PollResult wait(short events, std::chrono::milliseconds limit,
                            const std::stop_token& stop) = 0;
};

// A byte port over any non-blocking descriptor (a pty master in the tests).
class FdBytePort : public BytePort {
  public:
    explicit FdBytePort(UniqueFd fd) : fd_(std::move(fd)) {}
    long readAvailable(std::span<std::uint8_t> into) override;
    long writeSome(std::span<const std::uint8_t> bytes) override;
    PollResult wait(short events, std::chrono::milliseconds limit,
                    const std::stop_token& stop) override;
    int fd() const { return fd_.get(); }

  protected:
    UniqueFd fd_;
};

// The PC's serial port wired to the module: raw 8N1 at the given speed, RTS
// on, no flow control, reads that return at once, both queues cleared, and
// opened exclusively so no other program shares the line during a transfer.
class LoaderPort : public FdBytePort {
  public:
    // Opens `portName` ("COM3", "/dev/ttyUSB0", "ttyACM0") under devRoot.
    // Nothing on failure, with errno set (EBUSY: another program has it).
    static std::unique_ptr<LoaderPort> open(std::string_view portName, std::uint32_t baud,
                                            const std::filesystem::path& devRoot);
    ~LoaderPort() override;
    LoaderPort(const LoaderPort&) = delete;
    LoaderPort& operator=(const LoaderPort&) = delete;

  private:
    // Only open() makes one, from a descriptor it has set up.
    struct Opened {
        explicit Opened() = default;
    };

  public:
    LoaderPort(Opened, UniqueFd fd) : FdBytePort(std::move(fd)) {}
};

// Output the loader keeps beyond this is dropped: only its menu texts matter.
inline constexpr std::size_t kCollectMax = 1024;
inline constexpr int kCollectStopped = -2;
inline constexpr int kCollectFailed = -7;

// Collects what the port sends until `wanted` bytes have arrived (0: no
// number, collect for the whole time) or `limit` has passed since the call.
// Appends at most kCollectMax bytes in all to `into` and returns its length,
// or kCollectFailed on a failed read, kCollectStopped on a stop request.
int collectInput(BytePort& port, std::string& into, std::chrono::milliseconds limit,
                 const std::stop_token& stop, std::size_t wanted = 0);

// Writes all bytes, waiting for room when the driver is full; false when the
// line failed, nothing went out for `stall`, or a stop was requested.
bool writeAll(BytePort& port, std::string_view bytes, std::chrono::milliseconds stall,
              const std::stop_token& stop);
