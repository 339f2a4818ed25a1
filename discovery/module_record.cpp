/*
 * Picks record layouts. versionLevel turns the firmware version text into a number, chooseLayout
 * maps the program, model name and that number to a LayoutKind, and layoutFor or setLayout fetch
 * the entry from the program's table.
 */
#include "discovery/module_record.h"

namespace {

bool isDigit(char c) {
    return c >= '0' && c <= '9';
}

}  // namespace

bool setLayout(RecordLayout& layout, int kind, Deliverable program) {
    const auto table = recordLayouts(program);
    if (kind < 0 || static_cast<std::size_t>(kind) >= table.size()) return false;
    layout = table[static_cast<std::size_t>(kind)];
    return true;
}

int versionLevel(std::string_view v, Deliverable program) {
    if (v.size() >= 3 && isDigit(v[0]) && isDigit(v[2])) {
        // Example: "1.3.3" gives 1*10+3 = 13, plus 1 for the '.' at index 3, so 14; "1.3" stays
        // 13.
        const int level = (v[0] - '0') * 10 + (v[2] - '0');
        return level + ((v.size() >= 4 && v[3] == '.') ? 1 : 0);
    }
    return program == Deliverable::mgr ? -1 : 0;
}

LayoutKind chooseLayout(Deliverable program, std::string_view modelName, int level) {
    switch (program) {
        case Deliverable::mgr:
            if (modelName.starts_with("LanPRT")) return LayoutKind::LanPRT;
            if (modelName.starts_with("WiFiPRT")) return LayoutKind::WiFiPRT;
            return level > 0 ? LayoutKind::New : LayoutKind::Old;
        case Deliverable::KT41WMgr:
            return level >= 14 ? LayoutKind::New : LayoutKind::Old;
        case Deliverable::QX41WMgr:
        case Deliverable::QXLanMgr:
            break;
    }
    return LayoutKind::Old;
}

const RecordLayout& layoutFor(Deliverable program, LayoutKind kind) {
    const auto table = recordLayouts(program);
    // QXLanMgr's table is empty, so it gets mgr's old layout.
    if (table.empty()) return kRecordLayouts[0];
    const auto k = static_cast<std::size_t>(kind);
    return k < table.size() ? table[k] : table[0];
}
