#pragma once
// QX41WMgr's "Export...": the settings shown in the configuration window as a
// 256-byte binary configuration file (".bin"): 13 fields back to back, each
// the field's text cut to or padded with zero bytes to its width. Nothing in
// the system reads such a file back.
//
//   offset width field        offset width field
//      0    24  ModelName       102    6  WifiMode
//     24    16  DeviceName      108    8  AuthMode
//     40    18  MacAddress      116    6  EncryType
//     58    16  IPAddress       122   34  SSID
//     74    10  TcpPort         156   28  Key
//     84    10  UdpPort         184   72  WPAPSK
//     94     8  IPMode
//
// The file holds the Wi-Fi keys: it is created with mode 0600 (and O_EXCL,
// after an answered overwrite question removed the old one), never wider.

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "shell/message_boxes.h"
#include "wifi/wifi_form.h"

inline constexpr std::size_t kConfigFileSize = 256;
using ConfigFileContent = std::array<std::uint8_t, kConfigFileSize>;

// The file's bytes from the window's values: the field texts as they stand
// (not trimmed), the IP address field as dotted text. The same bytes as the
// QX41WMgr full-width layout gives.
ConfigFileContent configFileContent(const WifiFormValues& values);

enum class ExportResult {
    Ok = 0,
    Declined = -1,      // the file exists and the overwrite question was answered No
    CreateFailed = -2,  // "create file failed" (also: the old file could not be removed)
    WriteFailed = -3,   // "write file failed"
};
// The window's number: 0 for Ok, -1 for every failure.
int exportResultCode(ExportResult r);

inline constexpr std::string_view kOverwriteQuestion = " file is exist, Would you over write ?";
inline constexpr std::string_view kOverwriteCaption = "INFO";
inline constexpr std::string_view kAnotherFileName = "Please input another file name.";
inline constexpr std::string_view kAnotherFileNameCaption = "InFormation";
inline constexpr std::string_view kCreateFileFailed = "create file failed";
inline constexpr std::string_view kWriteFileFailed = "write file failed";
inline constexpr std::string_view kExportFinished = "export configuration file finished";
// The save dialog of "Export...".
inline constexpr std::string_view kExportDialogTitle = "Save Configuration file...";
inline constexpr std::string_view kExportDialogFilter = "*.bin|*.bin";
inline constexpr std::string_view kExportDefaultSuffix = "bin";

// ConfigExport: when `path` exists, asks kOverwriteQuestion (caption "INFO",
// question icon, Yes/No); No shows kAnotherFileName (caption "InFormation",
// OK) and returns Declined with the file untouched; Yes removes it. Then
// creates the file (mode 0600) and writes the 13 fields. A failure shows its
// message (caption "Error", warning icon). The caller runs checkBeforeSave()
// before and shows kExportFinished (messageBoxes.finished) after Ok.
ExportResult exportConfiguration(const std::string& path, const WifiFormValues& values,
                                 MessageBoxes& boxes);

// The file without questions (mgrctl): `overwrite` false refuses an existing
// file with CreateFailed (errno EEXIST in `savedErrno`). No boxes.
ExportResult writeConfigFile(const std::string& path, const ConfigFileContent& content,
                             bool overwrite, int* savedErrno = nullptr);
