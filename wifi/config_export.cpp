/*
 * Lays the configuration window's values out as the fixed 256-byte file image and writes that
 * image to disk. configFileContent fills a zeroed array field by field from kFileFields, and
 * createAndWrite opens a new file exclusively and writes the same slices in table order.
 * exportConfiguration asks the user before removing an existing file and reports failures in
 * message boxes. writeConfigFile does the same without boxes and hands errno back through an
 * optional pointer.
 */
#include "wifi/config_export.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "discovery/module_record.h"
#include "net/ipv4_text.h"
#include "net/unique_fd.h"
#include "shell/fixed_field.h"

namespace {

// One slice of the file; the last entry ends at 184 + 72 = 256, so the table covers
// kConfigFileSize with no gap.
struct FileField {
    RecordField field;
    std::size_t offset;
    std::size_t width;
};

// The 13 fields back to back; the widths are the old layout's full slots.
constexpr std::array<FileField, 13> kFileFields{{
    {RecordField::ModelName, 0, 24},
    {RecordField::DeviceName, 24, 16},
    {RecordField::MacAddress, 40, 18},
    {RecordField::IPAddress, 58, 16},
    {RecordField::TcpPort, 74, 10},
    {RecordField::UdpPort, 84, 10},
    {RecordField::IPMode, 94, 8},
    {RecordField::WifiMode, 102, 6},
    {RecordField::AuthMode, 108, 8},
    {RecordField::EncryType, 116, 6},
    {RecordField::SSID, 122, 34},
    {RecordField::Key, 156, 28},
    {RecordField::WPAPSK, 184, 72},
}};

// The returned view points into `v` or into `ip`, so both must outlive its use; a field not in the
// switch yields an empty view.
std::string_view textOf(const WifiFormValues& v, const std::string& ip, RecordField f) {
    switch (f) {
        case RecordField::ModelName:
            return v.modelName;
        case RecordField::DeviceName:
            return v.deviceName;
        case RecordField::MacAddress:
            return v.macAddress;
        case RecordField::IPAddress:
            return ip;
        case RecordField::TcpPort:
            return v.tcpPort;
        case RecordField::UdpPort:
            return v.udpPort;
        case RecordField::IPMode:
            return v.ipMode;
        case RecordField::WifiMode:
            return v.wifiMode;
        case RecordField::AuthMode:
            return v.authMode;
        case RecordField::EncryType:
            return v.encryType;
        case RecordField::SSID:
            return v.ssid;
        case RecordField::Key:
            return v.wepKey;
        case RecordField::WPAPSK:
            return v.wpaPsk;
        default:
            break;
    }
    return {};
}

// Loops because write may take fewer bytes than asked; an interrupted call is retried, and a
// failing or zero-byte write returns false.
bool writeAll(int fd, const std::uint8_t* p, std::size_t n) {
    while (n > 0) {
        const ssize_t w = ::write(fd, p, n);
        if (w < 0 && errno == EINTR) continue;
        if (w <= 0) return false;
        p += w;
        n -= static_cast<std::size_t>(w);
    }
    return true;
}

// Uses lstat, so a symbolic link, even one pointing nowhere, counts as existing.
bool exists(const std::string& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0;
}

// Creates the file for the key-carrying content: 0600 whatever the umask
// allows beyond it, and O_EXCL so that nothing planted under the name (a link
// to elsewhere) is written through.
ExportResult createAndWrite(const std::string& path, const ConfigFileContent& content,
                            int* savedErrno) {
    UniqueFd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600));
    if (!fd) {
        if (savedErrno) *savedErrno = errno;
        return ExportResult::CreateFailed;
    }
    // Field by field, as the file is defined; the bytes are those of content.
    for (const FileField& f : kFileFields) {
        if (!writeAll(fd.get(), content.data() + f.offset, f.width)) {
            if (savedErrno) *savedErrno = errno;
            return ExportResult::WriteFailed;
        }
    }
    // release() hands the descriptor over so UniqueFd does not close it a second time, and a
    // failing close counts as a write failure.
    if (::close(fd.release()) != 0) {
        if (savedErrno) *savedErrno = errno;
        return ExportResult::WriteFailed;
    }
    return ExportResult::Ok;
}

}  // namespace

ConfigFileContent configFileContent(const WifiFormValues& values) {
    // Zero-initialised, so every byte that writeField leaves untouched stays zero.
    ConfigFileContent c{};
    const std::string ip = ipv4Text(values.ipAddress);
    for (const FileField& f : kFileFields)
        writeField(c, f.offset, f.width, textOf(values, ip, f.field));
    return c;
}

int exportResultCode(ExportResult r) {
    return r == ExportResult::Ok ? 0 : -1;
}

ExportResult writeConfigFile(const std::string& path, const ConfigFileContent& content,
                             bool overwrite, int* savedErrno) {
    // Cleared first so that a caller reading it after Ok sees 0.
    if (savedErrno) *savedErrno = 0;
    // Without `overwrite` an existing file is left in place, and O_EXCL in createAndWrite then
    // fails with EEXIST.
    if (overwrite && exists(path) && ::unlink(path.c_str()) != 0) {
        if (savedErrno) *savedErrno = errno;
        return ExportResult::CreateFailed;
    }
    return createAndWrite(path, content, savedErrno);
}

ExportResult exportConfiguration(const std::string& path, const WifiFormValues& values,
                                 MessageBoxes& boxes) {
    if (exists(path)) {
        const BoxAnswer a =
            boxes.show(kOverwriteCaption, kOverwriteQuestion, BoxIcon::Question, BoxButtons::YesNo);
        if (a != BoxAnswer::Yes) {
            boxes.show(kAnotherFileNameCaption, kAnotherFileName, BoxIcon::Information,
                       BoxButtons::Ok);
            return ExportResult::Declined;
        }
        // ENOENT is accepted, since the file may have gone between the check and the unlink.
        if (::unlink(path.c_str()) != 0 && errno != ENOENT) {
            boxes.error(kCreateFileFailed);
            return ExportResult::CreateFailed;
        }
    }
    // No errno is wanted here; the boxes only show which step failed.
    const ExportResult r = createAndWrite(path, configFileContent(values), nullptr);
    if (r == ExportResult::CreateFailed) boxes.error(kCreateFileFailed);
    if (r == ExportResult::WriteFailed) boxes.error(kWriteFileFailed);
    return r;
}
