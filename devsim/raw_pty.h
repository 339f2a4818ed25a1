#pragma once
// A pseudo-terminal in raw mode for the simulated devices that sit behind a
// device node (USB printer, virtual COM printer, a module's serial side): the
// simulator serves the master, tools open the slave by its path. The slave is
// kept open too, so the pty keeps its raw settings and the master never sees
// a hang-up between two tools.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <span>
#include <string>

#include "net/unique_fd.h"

namespace devsim {

struct RawPty {
    UniqueFd master;  // non-blocking
    UniqueFd slave;
    std::filesystem::path path;  // /dev/pts/N
};

// Throws std::runtime_error("<who>: <step>: <reason>") when a step fails.
RawPty openRawPty(const std::string& who);

// Writes `bytes` to a non-blocking master, waiting while the pty's buffer is
// full (nobody reads the slave). Stops early on a write error, when `wake`
// becomes readable (the device is going; -1: no such descriptor) or when one
// wait lasts `waitMs` (-1: no limit). Returns how many bytes went out.
std::size_t writeToMaster(int master, std::span<const std::uint8_t> bytes, int wake = -1,
                          int waitMs = -1);

}  // namespace devsim
