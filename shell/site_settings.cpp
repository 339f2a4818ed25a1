#include "shell/site_settings.h"

#include "net/hex_text.h"

#include <ini.h>

#include <cstdlib>
#include <optional>
#include <span>
#include <system_error>

namespace {

// The defaults. Sites whose modules carry another login key put theirs into
// mgr.ini.
constexpr std::array<std::uint32_t, 4> kDefaultLoginKey{0x6B3F1D27u, 0xC48E5A90u, 0x1F72B6E3u,
                                                        0x9D054C18u};

// Placeholder IDs of our own choosing: sites put the IDs their printers
// report (lsusb) into mgr.ini.
constexpr std::uint16_t kDefaultUsbVendorId = 0x0dd4;
constexpr std::array<std::uint16_t, kUsbProductIdCount> kDefaultUsbProductIds{
    0x0201, 0x0202, 0x0203, 0x0204, 0x0205, 0x0206, 0x0207, 0x0208};

// Bytes 3 to 125 of the web image header: a placeholder of our own choosing
// (a stepping pattern, so a block written at the wrong offset shows). Sites put the
// block their modules check into mgr.ini.
constexpr std::array<std::uint8_t, kWebHeaderBlockSize> kDefaultWebHeaderBlock = [] {
    std::array<std::uint8_t, kWebHeaderBlockSize> block{};
    for (std::size_t i = 0; i < block.size(); ++i)
        block[i] = static_cast<std::uint8_t>(0x30 + (i * 7) % 0x4F);
    return block;
}();

// Exactly four hex digits, as sysfs and lsusb write a USB ID.
std::optional<std::uint16_t> parseUsbId(std::string_view text) {
    while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
    while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
    if (text.size() != 4) return std::nullopt;
    const auto v = parseHex(text, 4);
    if (!v) return std::nullopt;
    return static_cast<std::uint16_t>(*v);
}

constexpr std::string_view kConfigDirName = "printermgr";
constexpr std::string_view kSystemDir = "/etc/printermgr";

constexpr std::string_view kWebSection = "web";
constexpr std::string_view kWebHeaderKey = "header_block";

// Two hex digits per byte, nothing else, exactly filling `bytes`.
bool parseHexBytes(std::string_view text, std::span<std::uint8_t> bytes) {
    if (text.size() != 2 * bytes.size()) return false;
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        const int high = hexDigitValue(text[2 * i]);
        const int low = hexDigitValue(text[2 * i + 1]);
        if (high < 0 || low < 0) return false;
        bytes[i] = static_cast<std::uint8_t>(high << 4 | low);
    }
    return true;
}

struct ParseState {
    std::string file;
    SiteSettings settings;
    std::vector<std::string>* warnings;
    // The header block is longer than a line the INI reader takes, so its
    // continuation lines arrive as further values of the same key.
    std::string webHeaderDigits;
    bool webHeaderSeen = false;

    void finishWebHeader() {
        if (!webHeaderSeen) return;
        std::array<std::uint8_t, kWebHeaderBlockSize> block{};
        if (parseHexBytes(webHeaderDigits, block))
            settings.webHeaderBlock = block;
        else
            warn(kWebSection, kWebHeaderKey,
                 "expected " + std::to_string(2 * kWebHeaderBlockSize) +
                     " hex digits; the default stays");
    }

    void warn(std::string_view section, std::string_view name, std::string_view why) {
        warnings->push_back(file + ": [" + std::string(section) + "] " + std::string(name) + ": " +
                            std::string(why));
    }
};

// One entry per key; a new setting adds its line here.
struct KeyHandler {
    std::string_view section;
    std::string_view name;
    // Returns false when the value does not parse (the default stays).
    bool (*apply)(SiteSettings&, std::string_view value);
    std::string_view expected;
};

constexpr KeyHandler kKeys[] = {
    {"lan", "login_key",
     [](SiteSettings& s, std::string_view v) {
         std::array<std::uint32_t, 4> key{};
         if (!parseHexWords(v, key)) return false;
         s.loginKey = key;
         return true;
     },
     "32 hex digits"},
    {"usb", "vendor_id",
     [](SiteSettings& s, std::string_view v) {
         const auto id = parseUsbId(v);
         if (!id) return false;
         s.usbVendorId = *id;
         return true;
     },
     "four hex digits"},
    {"usb", "product_ids",
     [](SiteSettings& s, std::string_view v) {
         std::array<std::uint16_t, kUsbProductIdCount> ids{};
         std::size_t count = 0;
         while (true) {
             const std::size_t comma = v.find(',');
             if (count == ids.size()) return false;
             const auto id = parseUsbId(v.substr(0, comma));
             if (!id) return false;
             ids[count++] = *id;
             if (comma == std::string_view::npos) break;
             v.remove_prefix(comma + 1);
         }
         if (count != ids.size()) return false;
         s.usbProductIds = ids;
         return true;
     },
     "eight IDs of four hex digits, separated by commas"},
};

int onEntry(void* user, const char* section, const char* name, const char* value) {
    auto& st = *static_cast<ParseState*>(user);
    if (kWebSection == section && kWebHeaderKey == name) {
        st.webHeaderDigits += value;
        st.webHeaderSeen = true;
        return 1;
    }
    for (const KeyHandler& k : kKeys) {
        if (k.section != section || k.name != name) continue;
        if (!k.apply(st.settings, value))
            st.warn(section, name, "expected " + std::string(k.expected) + "; the default stays");
        return 1;
    }
    st.warn(section, name, "unknown setting, ignored");
    // Nonzero: an unknown key is not a syntax error of the file.
    return 1;
}

}  // namespace

SiteSettings defaultSiteSettings() {
    return SiteSettings{kDefaultLoginKey, kDefaultUsbVendorId, kDefaultUsbProductIds,
                        kDefaultWebHeaderBlock};
}

std::vector<std::filesystem::path> defaultSiteSettingsDirs() {
    std::vector<std::filesystem::path> dirs;
    // A relative XDG_CONFIG_HOME is to be ignored.
    const char* xdg = std::getenv("XDG_CONFIG_HOME");
    if (xdg && xdg[0] == '/') {
        dirs.emplace_back(std::filesystem::path(xdg) / kConfigDirName);
    } else if (const char* home = std::getenv("HOME"); home && home[0] != '\0') {
        dirs.emplace_back(std::filesystem::path(home) / ".config" / kConfigDirName);
    }
    dirs.emplace_back(kSystemDir);
    return dirs;
}

SiteSettings loadSiteSettings(const std::vector<std::filesystem::path>& dirs,
                              std::vector<std::string>& warnings, std::filesystem::path* source) {
    if (source) source->clear();
    for (const auto& dir : dirs) {
        const std::filesystem::path file = dir / kSiteSettingsFile;
        std::error_code ec;
        if (!std::filesystem::exists(file, ec)) continue;
        if (source) *source = file;
        ParseState st{file.string(), defaultSiteSettings(), &warnings, {}, false};
        const int rc = ini_parse(file.c_str(), onEntry, &st);
        if (rc < 0) {
            warnings.push_back(file.string() + ": cannot be read; the defaults stay");
            return defaultSiteSettings();
        }
        st.finishWebHeader();
        // The parser goes on past a bad line and reports only the first.
        if (rc > 0)
            warnings.push_back(file.string() + ":" + std::to_string(rc) +
                               ": not a setting line, ignored");
        return st.settings;
    }
    return defaultSiteSettings();
}

namespace {
struct Loaded {
    std::vector<std::string> warnings;
    SiteSettings settings;
    Loaded() : settings(loadSiteSettings(defaultSiteSettingsDirs(), warnings)) {}
};
const Loaded& loaded() {
    static const Loaded l;
    return l;
}
}  // namespace

const SiteSettings& siteSettings() {
    return loaded().settings;
}

const std::vector<std::string>& siteSettingsWarnings() {
    return loaded().warnings;
}
