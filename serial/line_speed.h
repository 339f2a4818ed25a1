#pragma once
// Line speeds that have no B-constant in <termios.h> (250000 for DMX-style
// adapters, 31250, ...). The kernel takes any rate through the termios2
// interface, whose header clashes with <termios.h>, so it lives in a unit of
// its own.

#include <cstdint>
#include <optional>

// Sets both directions of the terminal on fd to `baud` bits per second,
// leaving every other setting as it is. False with errno set on failure.
bool setCustomLineSpeed(int fd, std::uint32_t baud);

// The output speed the terminal on fd runs at, in bits per second.
std::optional<std::uint32_t> lineSpeed(int fd);
