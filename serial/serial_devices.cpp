/*
 * Maps port names to device paths and lists the serial devices under a device root. A COM name
 * maps to the ttyS node numbered one lower; other names are paths, relative ones taken under the
 * root. The listing gives the ttyS, ttyUSB and ttyACM nodes first, grouped in that order and by
 * number, then the serial/by-id links sorted by path with their resolved targets.
 */
#include "serial/serial_devices.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <charconv>
#include <cstdlib>
#include <system_error>

namespace fs = std::filesystem;

namespace {

constexpr std::array<std::string_view, 3> kNodePrefixes{"ttyS", "ttyUSB", "ttyACM"};

std::optional<int> parseNumber(std::string_view digits) {
    const char* last = digits.data() + digits.size();
    int n = 0;
    const auto [end, ec] = std::from_chars(digits.data(), last, n);
    // Rejects an empty string, trailing non-digits, a number too large for int and a leading
    // minus.
    if (digits.empty() || ec != std::errc() || end != last || n < 0) return std::nullopt;
    return n;
}

std::optional<int> numberAfter(std::string_view text, std::string_view prefix) {
    // The prefix must be followed only by digits: ttyUSB0 gives 0, ttyUSB0.lock nothing.
    if (text.substr(0, prefix.size()) != prefix) return std::nullopt;
    return parseNumber(text.substr(prefix.size()));
}

bool startsWithCom(std::string_view name) {
    if (name.size() < 3) return false;
    for (std::size_t i = 0; i < 3; ++i)
        if (std::toupper(static_cast<unsigned char>(name[i])) != "COM"[i]) return false;
    return true;
}

}  // namespace

fs::path serialDevRoot() {
    // A set but empty PRINTERMGR_DEV counts as unset.
    if (const char* d = std::getenv("PRINTERMGR_DEV"); d && *d) return d;
    return "/dev";
}

std::optional<fs::path> serialDevicePath(std::string_view portName, const fs::path& devRoot) {
    if (portName.empty()) return std::nullopt;
    if (startsWithCom(portName)) {
        const auto n = parseNumber(portName.substr(3));
        // The prefix is matched in any case: com3 becomes ttyS2; COM0 or a bare COM gives nothing.
        if (!n || *n < 1) return std::nullopt;
        return devRoot / ("ttyS" + std::to_string(*n - 1));
    }
    const fs::path p(portName);
    if (p.is_absolute()) return p;
    return devRoot / p;
}

std::vector<SerialDevice> listSerialDevices(const fs::path& devRoot) {
    struct Node {
        std::size_t kind;
        int number;
        fs::path path;
    };
    std::vector<Node> nodes;
    std::error_code ec;
    // An unreadable root sets ec and yields no entries instead of throwing.
    for (const auto& entry : fs::directory_iterator(devRoot, ec)) {
        const std::string name = entry.path().filename().string();
        // ttyS is tried first, but ttyUSB0 fails it because "USB0" is not a number, then matches
        // ttyUSB.
        for (std::size_t k = 0; k < kNodePrefixes.size(); ++k) {
            const auto n = numberAfter(name, kNodePrefixes[k]);
            if (!n) continue;
            std::error_code typeEc;
            // A directory with a matching name is skipped; the break ends the prefix search either
            // way.
            if (!entry.is_directory(typeEc)) nodes.push_back({k, *n, entry.path()});
            break;
        }
    }
    std::sort(nodes.begin(), nodes.end(), [](const Node& a, const Node& b) {
        return a.kind != b.kind ? a.kind < b.kind : a.number < b.number;
    });

    std::vector<SerialDevice> devices;
    for (const Node& n : nodes) devices.push_back({n.path, {}, n.path.string()});

    std::vector<SerialDevice> links;
    for (const auto& entry : fs::directory_iterator(devRoot / "serial" / "by-id", ec)) {
        std::error_code linkEc;
        if (!entry.is_symlink(linkEc)) continue;
        // The links are relative ("../../ttyUSB0"); canonical resolves them
        // from their own directory and fails for a dangling one.
        const fs::path target = fs::canonical(entry.path(), linkEc);
        if (linkEc) continue;
        links.push_back({entry.path(), target, entry.path().string() + " -> " + target.string()});
    }
    std::sort(links.begin(), links.end(),
              [](const SerialDevice& a, const SerialDevice& b) { return a.path < b.path; });
    // Links follow all nodes, so one device can appear twice, as its node and as its link.
    devices.insert(devices.end(), links.begin(), links.end());
    return devices;
}
