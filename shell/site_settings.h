#pragma once
// Settings that belong to a site rather than to a device: the values the
// modules' firmware and the printers expect but that we cannot learn from them.
// Their defaults live in site_settings.cpp; one INI file, mgr.ini, may override
// them. The first directory that holds an mgr.ini is used, the others are not
// read: $XDG_CONFIG_HOME/printermgr (or ~/.config/printermgr), then
// /etc/printermgr.
//
//   [lan]
//   login_key = 32 hex digits, four big-endian words
//
//   [usb]
//   vendor_id   = vvvv                     four hex digits
//   product_ids = pppp,pppp,... (eight)    in the order QX4200, QX5200, QX5300,
//                                          KT410, QX3100, KT420, QX5400, QX3100X
//
//   [web]
//   header_block = 246 hex digits          the 123 bytes every web image carries
//                                          after its signature
//
// A line is read up to 199 characters, so the header block may go on over
// indented continuation lines; their digits are joined.
//
// A value that does not parse keeps its default and yields a warning.

#include <array>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

inline constexpr std::string_view kSiteSettingsFile = "mgr.ini";
inline constexpr std::size_t kUsbProductIdCount = 8;
inline constexpr std::size_t kWebHeaderBlockSize = 123;

struct SiteSettings {
    // [lan] login_key: the XTEA key of the module login.
    std::array<std::uint32_t, 4> loginKey;

    // [usb] vendor_id: the USB vendor ID every supported printer shows.
    std::uint16_t usbVendorId;
    // [usb] product_ids: one USB product ID per printer model, in the model
    // order QX4200, QX5200, QX5300, KT410, QX3100, KT420, QX5400, QX3100X.
    std::array<std::uint16_t, kUsbProductIdCount> usbProductIds;

    // [web] header_block: bytes 3 to 125 of every web image's header, the same
    // in every image; the modules check them.
    std::array<std::uint8_t, kWebHeaderBlockSize> webHeaderBlock;
};

// The built-in values.
SiteSettings defaultSiteSettings();

// The directories searched, in order, from the environment.
std::vector<std::filesystem::path> defaultSiteSettingsDirs();

// Reads <dir>/mgr.ini from the first of `dirs` that has one. Warnings name the
// file and the key; `source` (if given) receives the file that was read, empty
// when none was found.
SiteSettings loadSiteSettings(const std::vector<std::filesystem::path>& dirs,
                              std::vector<std::string>& warnings,
                              std::filesystem::path* source = nullptr);

// The process-wide settings, loaded from defaultSiteSettingsDirs() on first use.
const SiteSettings& siteSettings();
// The warnings of that load, for the program to show once.
const std::vector<std::string>& siteSettingsWarnings();
