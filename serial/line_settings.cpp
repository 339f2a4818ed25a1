#include "serial/line_settings.h"

#include <array>

namespace {

struct SpeedCode {
    std::uint32_t baud;
    speed_t code;
};

constexpr std::array<SpeedCode, 30> kSpeedCodes{{
    {50, B50},           {75, B75},           {110, B110},         {134, B134},
    {150, B150},         {200, B200},         {300, B300},         {600, B600},
    {1200, B1200},       {1800, B1800},       {2400, B2400},       {4800, B4800},
    {9600, B9600},       {19200, B19200},     {38400, B38400},     {57600, B57600},
    {115200, B115200},   {230400, B230400},   {460800, B460800},   {500000, B500000},
    {576000, B576000},   {921600, B921600},   {1000000, B1000000}, {1152000, B1152000},
    {1500000, B1500000}, {2000000, B2000000}, {2500000, B2500000}, {3000000, B3000000},
    {3500000, B3500000}, {4000000, B4000000},
}};

constexpr std::array<tcflag_t, 4> kByteSizes{CS5, CS6, CS7, CS8};

}  // namespace

std::optional<speed_t> speedCode(std::uint32_t baud) {
    for (const SpeedCode& s : kSpeedCodes)
        if (s.baud == baud) return s.code;
    return std::nullopt;
}

void composeTermios(termios& tio, const LineSettings& s) {
    tio.c_iflag &= ~(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IXON | IXOFF);
    tio.c_oflag &= ~OPOST;
    tio.c_lflag &= ~(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
    // No carrier needed to open or read: the port is a plain data line.
    tio.c_cflag |= CREAD | CLOCAL;
    tio.c_cc[VMIN] = 0;
    tio.c_cc[VTIME] = 0;

    tio.c_cflag &= ~(PARENB | PARODD | CMSPAR);
    switch (s.parity) {
        case Parity::None:
            break;
        case Parity::Odd:
            tio.c_cflag |= PARENB | PARODD;
            break;
        case Parity::Even:
            tio.c_cflag |= PARENB;
            break;
        case Parity::Mark:
            tio.c_cflag |= PARENB | CMSPAR | PARODD;
            break;
        case Parity::Space:
            tio.c_cflag |= PARENB | CMSPAR;
            break;
    }
    // With parity on, received bytes are still taken without checking it;
    // without parity the check setting is left as the device had it.
    if (s.parity != Parity::None) tio.c_iflag &= ~INPCK;

    if (s.hwHandshaking == HwHandshaking::RtsCts)
        tio.c_cflag |= CRTSCTS;
    else
        tio.c_cflag &= ~CRTSCTS;
    if (s.swHandshaking == SwHandshaking::XonXoff) tio.c_iflag |= IXON | IXOFF;

    tio.c_cflag &= ~CSIZE;
    tio.c_cflag |= kByteSizes[static_cast<std::size_t>(s.dataBits)];
    if (s.stopBits == StopBits::One)
        tio.c_cflag &= ~CSTOPB;
    else
        tio.c_cflag |= CSTOPB;

    // The input speed follows the output speed; a custom input speed left by
    // an earlier setting would survive a plain termios write.
    tio.c_cflag &= ~CIBAUD;
    if (const auto code = speedCode(s.baudRate)) {
        ::cfsetispeed(&tio, *code);
        ::cfsetospeed(&tio, *code);
    }
}
