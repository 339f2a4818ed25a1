#pragma once
// The line settings of a serial port and how they are written into the
// terminal settings read from the device.

#include <termios.h>

#include <cstdint>
#include <optional>

enum class HwHandshaking {
    None,       // RTS dropped
    NoneRtsOn,  // RTS raised
    RtsCts,     // RTS/CTS hardware flow control
};
enum class SwHandshaking { None, XonXoff };
enum class DataBits { Five, Six, Seven, Eight };
enum class Parity { None, Odd, Even, Mark, Space };
// One and a half stop bits exist only for five-bit bytes, where a UART sends
// them for the "two stop bits" setting; termios has no other way to ask.
enum class StopBits { One, OneAndHalf, Two };

struct LineSettings {
    std::uint32_t baudRate = 9600;
    HwHandshaking hwHandshaking = HwHandshaking::None;
    SwHandshaking swHandshaking = SwHandshaking::None;
    DataBits dataBits = DataBits::Eight;
    Parity parity = Parity::None;
    StopBits stopBits = StopBits::One;
    bool operator==(const LineSettings&) const = default;
};

// The B-constant of a speed; nothing for speeds termios has none for (those
// go through setCustomLineSpeed).
std::optional<speed_t> speedCode(std::uint32_t baud);

// Writes `settings` into `tio` as read from the device: bytes pass untouched
// both ways, reads never wait, and what the settings do not cover stays as
// the device had it. A speed without a B-constant leaves the speed fields
// alone.
void composeTermios(termios& tio, const LineSettings& settings);
