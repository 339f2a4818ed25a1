#pragma once
// The four programs built from this repository. Everything that differs between
// them is a profile table indexed by this value, owned by the subsystem that uses it.

#include <array>
#include <optional>
#include <string_view>

enum class Deliverable { mgr, KT41WMgr, QX41WMgr, QXLanMgr };

inline constexpr std::array<Deliverable, 4> kAllDeliverables{
    Deliverable::mgr, Deliverable::KT41WMgr, Deliverable::QX41WMgr, Deliverable::QXLanMgr};

constexpr std::string_view deliverableName(Deliverable d) {
    switch (d) {
        case Deliverable::mgr:
            return "mgr";
        case Deliverable::KT41WMgr:
            return "KT41WMgr";
        case Deliverable::QX41WMgr:
            return "QX41WMgr";
        case Deliverable::QXLanMgr:
            return "QXLanMgr";
    }
    return "mgr";
}

constexpr std::optional<Deliverable> deliverableFromName(std::string_view name) {
    for (Deliverable d : kAllDeliverables)
        if (deliverableName(d) == name) return d;
    return std::nullopt;
}

constexpr std::size_t index(Deliverable d) {
    return static_cast<std::size_t>(d);
}
