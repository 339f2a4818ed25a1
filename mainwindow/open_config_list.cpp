/*
 * Tracks open configuration windows in a fixed array of MAC keys cut to kCompareLength characters,
 * where an empty string marks a free slot. markOpen refuses keys already present and fills the
 * first free slot.
 */
#include "mainwindow/open_config_list.h"

#include <algorithm>

namespace {
std::string_view key(std::string_view mac) {
    return mac.substr(0, std::min(mac.size(), OpenConfigList::kCompareLength));
}
}  // namespace

bool OpenConfigList::markOpen(std::string_view mac) {
    if (isOpen(mac)) return false;
    auto free = std::find_if(entries_.begin(), entries_.end(),
                             [](const std::string& e) { return e.empty(); });
    if (free != entries_.end()) *free = std::string(key(mac));
    return true;
}

void OpenConfigList::markClosed(std::string_view mac) {
    for (auto& e : entries_)
        if (!e.empty() && e == key(mac)) e.clear();
}

bool OpenConfigList::isOpen(std::string_view mac) const {
    // An empty MAC is never open; markOpen then returns true but stores an empty key, which leaves
    // the slot free.
    if (key(mac).empty()) return false;
    return std::any_of(entries_.begin(), entries_.end(),
                       [k = key(mac)](const std::string& e) { return !e.empty() && e == k; });
}

void OpenConfigList::clear() {
    for (auto& e : entries_) e.clear();
}
