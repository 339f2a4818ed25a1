#pragma once
// The port's modem lines and line errors as the serial port reports them to
// its owner. Kept apart from the device so the arithmetic can be fed line
// states that only a real UART would produce.

#include <cstdint>

// Values of the lines in the modem event mask. The mask keeps the numbers the
// port's users have always received, so handlers can test them bit by bit.
inline constexpr std::uint32_t kEventClearToSend = 8;
inline constexpr std::uint32_t kEventDataSetReady = 16;
inline constexpr std::uint32_t kEventCarrierDetect = 32;
inline constexpr std::uint32_t kEventRing = 256;

struct ModemLines {
    bool carrierDetect = false;
    bool dataSetReady = false;
    bool ring = false;
    bool clearToSend = false;
    bool operator==(const ModemLines&) const = default;
};

// Follows the four input lines from reading to reading. A line that turns on
// adds its value to the event mask and one that turns off takes it away, so
// the mask is the sum of the lines that are on.
class ModemLineTracker {
  public:
    // Takes one reading of the lines and returns the event mask after it.
    std::uint32_t update(const ModemLines& lines);
    std::uint32_t events() const { return events_; }
    const ModemLines& holding() const { return holding_; }

  private:
    ModemLines holding_;
    std::uint32_t events_ = 0;
};

// The driver's line error counters (TIOCGICOUNT).
struct LineErrorCounts {
    std::uint32_t frame = 0;
    std::uint32_t overrun = 0;
    std::uint32_t parity = 0;
    std::uint32_t breaks = 0;
    std::uint32_t bufferOverrun = 0;
};

// Error flags, with the values the port's error mask has always carried.
inline constexpr std::uint32_t kErrorReceiveQueueOverflow = 0x0001;
inline constexpr std::uint32_t kErrorOverrun = 0x0002;
inline constexpr std::uint32_t kErrorParity = 0x0004;
inline constexpr std::uint32_t kErrorFrame = 0x0008;
inline constexpr std::uint32_t kErrorBreak = 0x0010;

// The flags of the errors counted between two readings of the counters.
std::uint32_t lineErrorFlags(const LineErrorCounts& before, const LineErrorCounts& after);
