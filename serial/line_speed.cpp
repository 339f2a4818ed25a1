/*
 * Sets and reads any line speed through the kernel's termios2 structure.
 */
#include "serial/line_speed.h"

#include <asm/termbits.h>
#include <sys/ioctl.h>

bool setCustomLineSpeed(int fd, std::uint32_t baud) {
    termios2 tio{};
    if (::ioctl(fd, TCGETS2, &tio) != 0) return false;
    // Clearing both speed fields and setting BOTHER in each makes the kernel take c_ispeed and
    // c_ospeed as plain numbers.
    tio.c_cflag &= ~(CBAUD | (CBAUD << IBSHIFT));
    tio.c_cflag |= BOTHER | (BOTHER << IBSHIFT);
    tio.c_ispeed = baud;
    tio.c_ospeed = baud;
    return ::ioctl(fd, TCSETS2, &tio) == 0;
}

std::optional<std::uint32_t> lineSpeed(int fd) {
    termios2 tio{};
    if (::ioctl(fd, TCGETS2, &tio) != 0) return std::nullopt;
    return tio.c_ospeed;
}
