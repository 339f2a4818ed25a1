#pragma once
// The serial port component: a port that its owner configures through
// properties, opens, writes to and reads from, and polls every 10 ms for
// received data, modem-line changes and line errors, which it reports through
// callbacks.
//
// The component owns no timer, so it stays free of the GUI library: the
// owning window calls poll() from its own timer every kPollInterval while the
// port is open (poll() on a closed port does nothing). Everything runs on the
// owner's thread; callbacks run inside poll() and may close the port.
//
// Messages go to the message box service as errors. A port is opened
// exclusively (TIOCEXCL): a second opener, in this or another program, is
// refused with a message naming the port.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "net/unique_fd.h"
#include "serial/line_settings.h"
#include "serial/line_status.h"
#include "serial/serial_devices.h"
#include "shell/message_boxes.h"

inline constexpr std::string_view kMessagePortAlreadyOpen = "COM Port has been opened!";
inline constexpr std::string_view kMessagePortNotOpen = "COM Port is not opened yet!";
inline constexpr std::string_view kMessageOpenFailed = "Error opening serial port";
inline constexpr std::string_view kMessageSetupFailed = "Cannot setup comm buffer";

inline constexpr std::chrono::milliseconds kPollInterval{10};
// The size of the receive queue and of one read. More bytes than this waiting
// at a read means the owner fell behind: the whole queue is dropped.
inline constexpr std::size_t kReceiveQueueSize = 4096;

struct SerialPortOptions {
    std::filesystem::path devRoot = serialDevRoot();
    // Where messages go; unset: the process-wide service.
    MessageBoxes* boxes = nullptr;
    // How long one write may wait for room in the driver's output queue (a
    // peer holding CTS low or sending XOFF stops the line). The port's own
    // settings have no write time-out, but the owner's thread must not hang.
    std::chrono::milliseconds writeWait{2000};
    // Reads the modem input lines; unset: TIOCMGET. Nothing when the device
    // cannot tell (a pty has no modem lines).
    std::function<std::optional<ModemLines>(int fd)> readModemLines;
};

class SerialPort {
  public:
    // (the sending port, the event mask)
    using Event = std::function<void(SerialPort&, std::uint32_t)>;

    explicit SerialPort(SerialPortOptions options = {});
    ~SerialPort();
    SerialPort(const SerialPort&) = delete;
    SerialPort& operator=(const SerialPort&) = delete;

    // Properties. The port name takes effect at the next open. The line
    // settings are applied at once while the port is open; their setters
    // return false when the device refused the new configuration (the value
    // is kept and applied again with the next change or open).
    const std::string& portName() const { return portName_; }
    void setPortName(std::string name) { portName_ = std::move(name); }
    std::uint32_t baudRate() const { return settings_.baudRate; }
    bool setBaudRate(std::uint32_t baud);
    HwHandshaking hwHandshaking() const { return settings_.hwHandshaking; }
    bool setHwHandshaking(HwHandshaking mode);
    SwHandshaking swHandshaking() const { return settings_.swHandshaking; }
    bool setSwHandshaking(SwHandshaking mode);
    DataBits dataBits() const { return settings_.dataBits; }
    bool setDataBits(DataBits bits);
    Parity parity() const { return settings_.parity; }
    bool setParity(Parity parity);
    StopBits stopBits() const { return settings_.stopBits; }
    bool setStopBits(StopBits bits);

    // The modem event mask: the sum of the kEvent* values of the lines on.
    std::uint32_t commEvent() const { return modemLines_.events(); }
    // The kError* flags found by the last error check.
    std::uint32_t commError() const { return commError_; }
    // The bytes of the last read that found any (a read that finds nothing
    // leaves them), as text and as bytes.
    const std::string& input() const { return input_; }
    const std::vector<std::uint8_t>& inputBytes() const { return inputBytes_; }
    // Bytes taken per read; 0 takes all that wait (at most kReceiveQueueSize).
    std::uint32_t inputLength() const { return inputLength_; }
    void setInputLength(std::uint32_t length) { inputLength_ = length; }
    // poll() reports received data once at least this many bytes wait; 0 never.
    std::int32_t receiveThreshold() const { return receiveThreshold_; }
    void setReceiveThreshold(std::int32_t bytes) { receiveThreshold_ = bytes; }
    bool cdHolding() const { return modemLines_.holding().carrierDetect; }
    bool dsrHolding() const { return modemLines_.holding().dataSetReady; }
    bool riHolding() const { return modemLines_.holding().ring; }
    bool ctsHolding() const { return modemLines_.holding().clearToSend; }

    // Raised by poll(): data waiting (the mask is the number of waiting
    // bytes), modem lines on (the mask is commEvent(), on every poll while any
    // line is on), line errors (the mask is commError()).
    void setOnReceiveData(Event handler) { onReceiveData_ = std::move(handler); }
    void setOnModemStateChange(Event handler) { onModemStateChange_ = std::move(handler); }
    void setOnReceiveError(Event handler) { onReceiveError_ = std::move(handler); }

    // Opens or closes the port. Opening an open port only shows
    // kMessagePortAlreadyOpen; a failed open shows kMessageOpenFailed or
    // kMessageSetupFailed with a second line naming the port and the reason,
    // and leaves the port closed, so callers check isOpen() afterwards.
    void setPortOpen(bool open);
    bool isOpen() const { return device_.valid(); }
    // The node the port name led to at the last open.
    const std::filesystem::path& devicePath() const { return devicePath_; }
    // The text of the last failed open; empty after a successful one.
    const std::string& openMessage() const { return openMessage_; }

    // DTR and RTS: stored, and set on the line at once while open. Opening
    // raises DTR and sets RTS to the stored state (unless RTS/CTS drives it);
    // a change of the hardware handshake sets RTS by the new mode.
    void setDtrStatus(bool on);
    bool dtrStatus() const { return dtr_; }
    void setRtsStatus(bool on);
    bool rtsStatus() const { return rts_; }

    // The operations below show kMessagePortNotOpen on a closed port.
    // 0 drops every waiting byte; other counts do nothing.
    void setInDataCount(int count);
    std::size_t readInDataCount();
    std::string readInputData();
    std::vector<std::uint8_t> readInputByte();
    // All bytes as one write: 1 when they all went out, else 0.
    int outputString(std::string_view text);
    // One write per byte, in order; a byte that cannot be written is skipped.
    // 1 when open.
    int outputByte(std::span<const std::uint8_t> bytes);

    // One tick of the owner's timer.
    void poll();

  private:
    // The open device, in exclusive mode until it is closed: the mode stays on
    // the terminal for as long as anyone has it open, so it is cleared first.
    class ExclusiveDevice {
      public:
        ExclusiveDevice() = default;
        explicit ExclusiveDevice(UniqueFd fd) : fd_(std::move(fd)) {}
        ~ExclusiveDevice() { reset(); }
        ExclusiveDevice(ExclusiveDevice&&) noexcept = default;
        ExclusiveDevice& operator=(ExclusiveDevice&& other) noexcept;
        int get() const { return fd_.get(); }
        bool valid() const { return fd_.valid(); }
        void reset();

      private:
        UniqueFd fd_;
    };

    void openDevice();
    void failOpen(std::string_view message, std::string_view detail);
    bool applyConfiguration();
    bool setLine(int bit, bool on);
    bool requireOpen();
    void checkErrors();
    void fillQueue();
    std::size_t waitingBytes();
    void discardWaiting();
    void readWaiting();
    bool writeAll(std::span<const std::uint8_t> bytes);
    bool storeSetting(auto& member, auto value);
    MessageBoxes& boxes();

    SerialPortOptions options_;
    std::string portName_ = "COM1";
    LineSettings settings_;
    std::uint32_t inputLength_ = 0;
    std::int32_t receiveThreshold_ = 0;
    bool dtr_ = false;
    bool rts_ = false;

    ExclusiveDevice device_;
    std::filesystem::path devicePath_;
    std::string openMessage_;
    // Bytes taken from the driver but not yet read by the owner. The
    // terminal layer holds at most 4095 bytes itself; the rest of a burst
    // waits in its flip buffers where no count sees it, so the port drains
    // the driver into this queue to learn how much is really waiting.
    std::vector<std::uint8_t> queue_;
    ModemLineTracker modemLines_;
    LineErrorCounts errorCounts_;
    std::uint32_t commError_ = 0;
    std::string input_;
    std::vector<std::uint8_t> inputBytes_;
    Event onReceiveData_;
    Event onModemStateChange_;
    Event onReceiveError_;
};
