/*
 * Implements the serial port component over a Linux terminal device. openDevice resolves the port
 * name, opens the node non-blocking, claims exclusive mode, and only then hands the descriptor to
 * device_ and applies the stored line settings, DTR and RTS. Reading has two stages: fillQueue
 * drains the driver into queue_, so waitingBytes can count bytes that no driver count shows, and
 * readWaiting then moves up to inputLength_ bytes into input_ and inputBytes_. poll runs these for
 * the owner's timer and raises the data, modem and error callbacks in that order. Setters store a
 * value first and reapply the configuration only while the port is open.
 */
#include "serial/serial_port.h"

#include <fcntl.h>
#include <linux/serial.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <utility>

#include "serial/line_speed.h"

namespace {

// TIOCMGET returns every modem line in one bitmask. A failed ioctl gives nullopt, and poll then
// keeps the tracker's last state.
std::optional<ModemLines> readModemLinesOf(int fd) {
    int bits = 0;
    if (::ioctl(fd, TIOCMGET, &bits) != 0) return std::nullopt;
    return ModemLines{(bits & TIOCM_CAR) != 0, (bits & TIOCM_DSR) != 0, (bits & TIOCM_RNG) != 0,
                      (bits & TIOCM_CTS) != 0};
}

// Devices without counters (ptys, some USB adapters) report no errors.
LineErrorCounts readErrorCounts(int fd) {
    serial_icounter_struct c{};
    // A failed ioctl gives all-zero counts on every call.
    if (::ioctl(fd, TIOCGICOUNT, &c) != 0) return {};
    return {static_cast<std::uint32_t>(c.frame), static_cast<std::uint32_t>(c.overrun),
            static_cast<std::uint32_t>(c.parity), static_cast<std::uint32_t>(c.brk),
            static_cast<std::uint32_t>(c.buf_overrun)};
}

// The node is shown beside the name only when the two texts differ, so "COM1" reads "COM1
// (<node>)" and a name equal to its node appears once.
std::string portLabel(const std::string& name, const std::filesystem::path& node) {
    if (node.empty() || node.string() == name) return name;
    return name + " (" + node.string() + ")";
}

}  // namespace

SerialPort::ExclusiveDevice& SerialPort::ExclusiveDevice::operator=(
    ExclusiveDevice&& other) noexcept {
    // The self-check keeps reset() from closing the descriptor that is about to be taken over. The
    // current device leaves exclusive mode before it is replaced.
    if (this != &other) {
        reset();
        fd_ = std::move(other.fd_);
    }
    return *this;
}

void SerialPort::ExclusiveDevice::reset() {
    // TIOCNXCL has to be sent before the close, because the mode stays on the terminal while any
    // opener holds it.
    if (fd_.valid()) ::ioctl(fd_.get(), TIOCNXCL);
    fd_.reset();
}

SerialPort::SerialPort(SerialPortOptions options) : options_(std::move(options)) {
    // With a default reader in place, poll can call readModemLines without a null check.
    if (!options_.readModemLines) options_.readModemLines = readModemLinesOf;
}

SerialPort::~SerialPort() = default;

MessageBoxes& SerialPort::boxes() {
    return options_.boxes ? *options_.boxes : messageBoxes();
}

// An unchanged value returns true and never touches the device. A closed port only stores the
// value. An open port reapplies the whole configuration, and the new value stays stored even when
// the device refuses it.
bool SerialPort::storeSetting(auto& member, auto value) {
    if (member == value) return true;
    member = value;
    return !isOpen() || applyConfiguration();
}

bool SerialPort::setBaudRate(std::uint32_t baud) {
    return storeSetting(settings_.baudRate, baud);
}
bool SerialPort::setHwHandshaking(HwHandshaking mode) {
    return storeSetting(settings_.hwHandshaking, mode);
}
bool SerialPort::setSwHandshaking(SwHandshaking mode) {
    return storeSetting(settings_.swHandshaking, mode);
}
bool SerialPort::setDataBits(DataBits bits) {
    return storeSetting(settings_.dataBits, bits);
}
bool SerialPort::setParity(Parity parity) {
    return storeSetting(settings_.parity, parity);
}
bool SerialPort::setStopBits(StopBits bits) {
    return storeSetting(settings_.stopBits, bits);
}

void SerialPort::setPortOpen(bool open) {
    // ExclusiveDevice::reset clears exclusive mode and then closes. Closing an already closed port
    // does nothing.
    if (!open) {
        device_.reset();
        return;
    }
    if (isOpen()) {
        boxes().error(kMessagePortAlreadyOpen);
        return;
    }
    openDevice();
}

void SerialPort::failOpen(std::string_view message, std::string_view detail) {
    device_.reset();
    // The two-line text is kept for openMessage() and is also shown.
    openMessage_ = std::string(message) + "\n" + std::string(detail);
    boxes().error(openMessage_);
}

void SerialPort::openDevice() {
    openMessage_.clear();
    const auto node = serialDevicePath(portName_, options_.devRoot);
    // devicePath_ is reset on every open, to empty when the name names no port.
    devicePath_ = node.value_or(std::filesystem::path());
    if (!node) {
        failOpen(kMessageOpenFailed, portName_ + " is not a serial port name");
        return;
    }
    const std::string label = portLabel(portName_, *node);
    // Non-blocking: an open must not wait for a carrier, and reads take only
    // what has arrived (the owner polls).
    UniqueFd fd(::open(node->c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC));
    if (!fd) {
        const int err = errno;
        // EBUSY gets the same in-use text as a port that another program holds in exclusive mode.
        if (err == EBUSY)
            failOpen(kMessageOpenFailed, label + " is in use by another program");
        else if (err == EACCES || err == EPERM)
            failOpen(kMessageOpenFailed, label +
                                             ": permission denied; serial ports need "
                                             "membership in the 'dialout' group");
        else
            failOpen(kMessageOpenFailed, label + ": " + std::strerror(err));
        return;
    }
    // The kernel lets a privileged opener past another's exclusive mode, so
    // the mode is checked as well as relied on.
    int exclusive = 0;
    // A failed TIOCGEXCL does not refuse the open; only a reported nonzero mode does.
    if (::ioctl(fd.get(), TIOCGEXCL, &exclusive) == 0 && exclusive != 0) {
        failOpen(kMessageOpenFailed, label + " is in use by another program");
        return;
    }
    termios tio{};
    // Short-circuit: TIOCEXCL runs only after tcgetattr succeeds. On either failure the local
    // UniqueFd closes the node, and device_ stays closed.
    if (::tcgetattr(fd.get(), &tio) != 0 || ::ioctl(fd.get(), TIOCEXCL) != 0) {
        const int err = errno;
        failOpen(kMessageSetupFailed, label + ": " + std::strerror(err));
        return;
    }
    device_ = ExclusiveDevice(std::move(fd));

    ::tcflush(device_.get(), TCIOFLUSH);
    // The flush and the cleared queue drop input from before this open. The counter baseline
    // starts now, so only later errors reach commError_.
    queue_.clear();
    errorCounts_ = readErrorCounts(device_.get());
    applyConfiguration();
    setLine(TIOCM_DTR, true);
    // applyConfiguration has already set RTS by the handshake mode. This line overrides that with
    // the stored rts_, except under RTS/CTS, where the driver drives RTS.
    if (settings_.hwHandshaking != HwHandshaking::RtsCts) setLine(TIOCM_RTS, rts_);
}

bool SerialPort::applyConfiguration() {
    termios tio{};
    // The current termios is read first, so any field composeTermios leaves alone keeps the
    // driver's value.
    if (::tcgetattr(device_.get(), &tio) != 0) return false;

    composeTermios(tio, settings_);
    if (::tcsetattr(device_.get(), TCSANOW, &tio) != 0) return false;
    // Zero is no speed: its B-constant would hang the line up.
    const std::uint32_t baud = settings_.baudRate;
    // This path runs only when speedCode has no code for the rate. A rate of zero then fails, and
    // any other rate goes to setCustomLineSpeed after tcsetattr.
    if (!speedCode(baud) && (baud == 0 || !setCustomLineSpeed(device_.get(), baud))) return false;

    // A change of handshake mode while open sets RTS here, replacing whatever setRtsStatus last
    // put on the line.
    switch (settings_.hwHandshaking) {
        case HwHandshaking::None:
            setLine(TIOCM_RTS, false);
            break;
        case HwHandshaking::NoneRtsOn:
            setLine(TIOCM_RTS, true);
            break;
        case HwHandshaking::RtsCts:
            break;
    }
    return true;
}

// Ptys have no modem lines; their refusal is not an error of the port.
bool SerialPort::setLine(int bit, bool on) {
    // TIOCMBIS sets and TIOCMBIC clears the TIOCM_* bits in the mask pointed to. Callers ignore
    // the result.
    return ::ioctl(device_.get(), on ? TIOCMBIS : TIOCMBIC, &bit) == 0;
}

void SerialPort::setDtrStatus(bool on) {
    dtr_ = on;
    if (isOpen()) setLine(TIOCM_DTR, on);
}

void SerialPort::setRtsStatus(bool on) {
    rts_ = on;
    if (isOpen()) setLine(TIOCM_RTS, on);
}

bool SerialPort::requireOpen() {
    if (isOpen()) return true;
    boxes().error(kMessagePortNotOpen);
    return false;
}

// commError_ is recomputed from the old and new counts. The new counts then become the baseline
// for the next check.
void SerialPort::checkErrors() {
    const LineErrorCounts now = readErrorCounts(device_.get());
    commError_ = lineErrorFlags(errorCounts_, now);
    errorCounts_ = now;
}

void SerialPort::fillQueue() {
    // One byte past the queue's size is enough to tell an overflow.
    std::array<std::uint8_t, 1024> chunk{};
    // The queue fills to at most kReceiveQueueSize + 1 bytes. With 4000 bytes queued, room is 97,
    // so the read asks for 97, and the loop ends at 4097. Bytes beyond that stay in the driver.
    while (queue_.size() <= kReceiveQueueSize) {
        const std::size_t room = kReceiveQueueSize + 1 - queue_.size();
        const ssize_t n = ::read(device_.get(), chunk.data(), std::min(room, chunk.size()));
        if (n < 0 && errno == EINTR) continue;
        // A return of 0, or EAGAIN on the non-blocking descriptor, means nothing more has arrived.
        if (n <= 0) return;
        queue_.insert(queue_.end(), chunk.begin(), chunk.begin() + n);
    }
}

std::size_t SerialPort::waitingBytes() {
    fillQueue();
    int inDriver = 0;
    // A failed or negative FIONREAD adds nothing to the queued count.
    if (::ioctl(device_.get(), FIONREAD, &inDriver) != 0 || inDriver < 0) inDriver = 0;
    return queue_.size() + static_cast<std::size_t>(inDriver);
}

void SerialPort::discardWaiting() {
    // Both stages are emptied: the local queue and the driver's input buffer.
    queue_.clear();
    ::tcflush(device_.get(), TCIFLUSH);
}

void SerialPort::readWaiting() {
    checkErrors();
    const std::size_t waiting = waitingBytes();
    if (waiting == 0) return;
    // An overflow drops every waiting byte, and input_ keeps the previous read.
    if (waiting > kReceiveQueueSize) {
        discardWaiting();
        return;
    }
    // Bytes the driver counted but has not handed over yet wait for the next
    // read; the last input stays until something is taken.
    if (queue_.empty()) return;
    // Example: with 300 bytes queued, inputLength_ 0 takes all 300, while inputLength_ 100 takes
    // 100 and leaves 200 for the next read.
    std::size_t take = inputLength_ == 0 ? queue_.size() : inputLength_;
    take = std::min({take, queue_.size(), kReceiveQueueSize});
    inputBytes_.assign(queue_.begin(), queue_.begin() + static_cast<std::ptrdiff_t>(take));
    queue_.erase(queue_.begin(), queue_.begin() + static_cast<std::ptrdiff_t>(take));
    // input_ holds the same bytes as text, NUL bytes included.
    input_.assign(inputBytes_.begin(), inputBytes_.end());
}

void SerialPort::setInDataCount(int count) {
    if (!requireOpen()) return;
    if (count == 0) discardWaiting();
}

std::size_t SerialPort::readInDataCount() {
    if (!requireOpen()) return 0;
    return waitingBytes();
}

std::string SerialPort::readInputData() {
    if (requireOpen()) readWaiting();
    // On a closed port this shows the message and returns the previous input unchanged.
    return input_;
}

std::vector<std::uint8_t> SerialPort::readInputByte() {
    if (requireOpen()) readWaiting();
    return inputBytes_;
}

bool SerialPort::writeAll(std::span<const std::uint8_t> bytes) {
    // One deadline covers the whole call. With writeWait 2000 ms, a stall after 1500 ms leaves 500
    // ms to wait.
    const auto deadline = std::chrono::steady_clock::now() + options_.writeWait;
    while (!bytes.empty()) {
        const ssize_t n = ::write(device_.get(), bytes.data(), bytes.size());
        if (n > 0) {
            bytes = bytes.subspan(static_cast<std::size_t>(n));
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        // EAGAIN (a full output queue) and a zero return both fall through to wait for POLLOUT.
        if (n < 0 && errno != EAGAIN) return false;
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) return false;
        pollfd p{device_.get(), POLLOUT, 0};
        // A poll timeout loops back. The next write then finds the deadline gone and returns
        // false.
        if (::poll(&p, 1, static_cast<int>(left.count())) < 0 && errno != EINTR) return false;
    }
    return true;
}

int SerialPort::outputString(std::string_view text) {
    if (!requireOpen()) return 0;
    return writeAll({reinterpret_cast<const std::uint8_t*>(text.data()), text.size()}) ? 1 : 0;
}

int SerialPort::outputByte(std::span<const std::uint8_t> bytes) {
    if (!requireOpen()) return 0;
    // Each byte gets its own writeAll deadline, so n stalled bytes can take n times writeWait.
    for (std::size_t i = 0; i < bytes.size(); ++i) writeAll(bytes.subspan(i, 1));
    return 1;
}

void SerialPort::poll() {
    // waitingBytes also drains the driver into queue_. Any callback may close the port, so the
    // port is checked after the first two, and the remaining steps never touch a closed
    // descriptor.
    if (!isOpen()) return;
    checkErrors();
    if (receiveThreshold_ > 0) {
        const std::size_t waiting = waitingBytes();
        if (waiting >= static_cast<std::size_t>(receiveThreshold_) && onReceiveData_) {
            onReceiveData_(*this, static_cast<std::uint32_t>(waiting));
            if (!isOpen()) return;
        }
    }
    if (const auto lines = options_.readModemLines(device_.get())) modemLines_.update(*lines);
    if (commEvent() != 0 && onModemStateChange_) {
        onModemStateChange_(*this, commEvent());
        if (!isOpen()) return;
    }
    if (commError_ != 0 && onReceiveError_) onReceiveError_(*this, commError_);
}
