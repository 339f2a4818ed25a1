#pragma once
// The firmware image (".aff"): any length above 0 bytes, starting with the
// bytes 55 AA F1, sent to the loader as it is. The check here is the one the
// upgrade dialog runs before it lets the user go on.

#include <filesystem>
#include <string_view>

inline constexpr unsigned char kFirmwareMagic[3] = {0x55, 0xAA, 0xF1};

enum class FirmwareFileCheck {
    Ok,
    Blank,         // no file named
    Missing,       // no such file
    OpenFailed,    // exists but cannot be opened
    ReadFailed,    // fewer than 3 bytes
    Unrecognised,  // does not start with 55 AA F1
};

// `requireMagic` false: any file whose first three bytes can be read (the
// Wi-Fi managers' dialog).
FirmwareFileCheck checkFirmwareFile(const std::filesystem::path& path, bool requireMagic = true);

// The dialog's text for a failed check (empty for Ok).
constexpr std::string_view firmwareFileMessage(FirmwareFileCheck check) {
    switch (check) {
        case FirmwareFileCheck::Blank:
            return "file can't be blank";
        case FirmwareFileCheck::Missing:
            return "file isn't exists";
        case FirmwareFileCheck::OpenFailed:
            return "open file failed";
        case FirmwareFileCheck::ReadFailed:
            return "read file failed";
        case FirmwareFileCheck::Unrecognised:
            return "file can't be recognised";
        case FirmwareFileCheck::Ok:
            break;
    }
    return {};
}

// The upgrade dialogs' other texts.
inline constexpr std::string_view kUpgradeDialogCaption = "Upgrade Dialog";
inline constexpr std::string_view kOpenFirmwareTitle = "Open firmware file...";
inline constexpr std::string_view kFirmwareFilter = "*.aff";
inline constexpr std::string_view kUpgradePasswordBlank = "password can't be blank";
// printf format, filled with the port name.
inline constexpr const char* kPortOpenFailedFormat = "open %s failed";
