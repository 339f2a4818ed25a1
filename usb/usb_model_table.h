#pragma once
// Which USB printers the programs talk to and how each program reads and
// writes their settings record: one profile per program, indexed by
// Deliverable.

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "shell/deliverable.h"

// The models, in the order the printers are looked for. The product ID of
// each row comes from the site settings (UsbIds), in the same order.
inline constexpr std::array<std::string_view, 8> kUsbModels{
    "QX4200", "QX5200", "QX5300", "KT410", "QX3100", "KT420", "QX5400", "QX3100X"};

struct UsbIds {
    std::uint16_t vendorId = 0;
    std::array<std::uint16_t, kUsbModels.size()> productIds{};
};

enum class RecordReadStyle {
    // Up to two attempts of at most five (ten when validating) 64-byte reads
    // with pauses; bytes before a known type prefix are stale and dropped.
    SearchFirstPart,
    // Reads until 256 bytes or 3000 empty reads; a KT410 that restarted
    // first sends "NEW", which is not part of the record.
    DropNewPrefix,
    // Reads until 256 bytes; bounded by a count of empty reads.
    Plain,
};

struct UsbProfile {
    std::size_t modelRows;   // the first rows of kUsbModels this program knows
    bool selectedModelRule;  // a row applies only to the model the launcher chose
    RecordReadStyle readStyle;
    int attempts;         // SearchFirstPart: attempts of a read
    int readsPerAttempt;  // SearchFirstPart: reads per attempt
    int validationReads;  // SearchFirstPart: reads per attempt of a read-back
    int emptyReadLimit;   // DropNewPrefix / Plain: empty reads that end a read
    int writeCallLimit;   // write calls allowed for the 256 record bytes
    bool validates;       // read-back and link check exist
};

// QX41WMgr's own read has no bound and its write no limit; ours stop after
// 30 empty reads (3 s with the 100 ms read wait) and 1000 write calls, so
// that an unplugged printer cannot hang the program.
inline constexpr std::array<UsbProfile, 4> kUsbProfiles{{
    /* mgr */ {8, true, RecordReadStyle::SearchFirstPart, 2, 5, 10, 0, 10, true},
    /* KT41WMgr */ {4, false, RecordReadStyle::DropNewPrefix, 1, 0, 0, 3000, 1000, false},
    /* QX41WMgr */ {4, false, RecordReadStyle::Plain, 1, 0, 0, 30, 1000, false},
    /* QXLanMgr */ {0, false, RecordReadStyle::Plain, 1, 0, 0, 30, 1000, false},
}};

constexpr const UsbProfile& usbProfile(Deliverable d) {
    return kUsbProfiles[index(d)];
}

// Whether row `row` may be opened for `selectedModel`: a row applies when the
// selected model begins with the row's model name ("QX3100X" is also accepted
// by "QX3100"). Programs without the rule, or an empty selection (mgrctl
// without --model), accept every row they know.
constexpr bool usbRowApplies(const UsbProfile& p, std::size_t row, std::string_view selectedModel) {
    if (row >= p.modelRows) return false;
    if (!p.selectedModelRule || selectedModel.empty()) return true;
    return selectedModel.starts_with(kUsbModels[row]);
}
