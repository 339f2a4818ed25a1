#pragma once
// A pseudo-terminal in raw mode for the simulated devices that sit behind a
// device node (USB printer, virtual COM printer, a module's serial side): the
// simulator serves the master, tools open the slave by its path. The slave is
// kept open too, so the pty keeps its raw settings and the master never sees
// a hang-up between two tools.

#include <filesystem>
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

}  // namespace devsim
