/*
 * Checks a chosen firmware file in the order its failures are reported: blank path, missing file,
 * failed open, fewer than three readable bytes, then the magic prefix when it is required.
 */
#include "firmware/firmware_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "net/unique_fd.h"

FirmwareFileCheck checkFirmwareFile(const std::filesystem::path& path, bool requireMagic) {
    if (path.empty()) return FirmwareFileCheck::Blank;
    struct stat st {};
    // Only ENOENT gives Missing; any other stat failure is left for the open to report.
    if (::stat(path.c_str(), &st) != 0 && errno == ENOENT) return FirmwareFileCheck::Missing;
    UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (!fd) return FirmwareFileCheck::OpenFailed;
    unsigned char head[3] = {};
    std::size_t got = 0;
    while (got < sizeof head) {
        const ssize_t n = ::read(fd.get(), head + got, sizeof head - got);
        if (n < 0 && errno == EINTR) continue;
        // End of file or a read error ends the loop with a short count.
        if (n <= 0) break;
        got += static_cast<std::size_t>(n);
    }
    if (got < sizeof head) return FirmwareFileCheck::ReadFailed;
    if (requireMagic && std::memcmp(head, kFirmwareMagic, sizeof head) != 0)
        return FirmwareFileCheck::Unrecognised;
    return FirmwareFileCheck::Ok;
}
