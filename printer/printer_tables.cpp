/*
 * Lookup tables and helpers that map printer numbers to list indexes and render the four shown
 * switch banks as text. describeSwitches walks every bank and switch: a switch inside a combined
 * group gets the group's on text plus a suffix picked by the group's bit field, any other gets its
 * on or off text.
 */
#include "printer/printer_tables.h"

// Linear search; the first row with the number wins, nullopt when none has it.
std::optional<std::size_t> codePageIndexOfNumber(int number) {
    for (std::size_t i = 0; i < kCodePages.size(); ++i)
        if (kCodePages[i].number == number) return i;
    return std::nullopt;
}

std::optional<std::size_t> characterSetIndexOfNumber(int number) {
    for (std::size_t i = 0; i < kCharacterSets.size(); ++i)
        if (kCharacterSets[i].number == number) return i;
    return std::nullopt;
}

// Any code page other than the Japanese one resets the character set to index 0.
std::size_t characterSetForCodePage(std::size_t codePageIndex) {
    return codePageIndex == kJapaneseCodePageIndex ? kJapanCharacterSetIndex : 0;
}

std::optional<std::string_view> thaiModeText(std::string_view answerText) {
    // The three-pass marker is checked first, so a text holding both markers reads as three-pass.
    if (answerText.find(kThaiThreePassMarker) != std::string_view::npos) return kThaiThreePass;
    if (answerText.find(kThaiOnePassMarker) != std::string_view::npos) return kThaiOnePass;
    return std::nullopt;
}

// The texts are the printer's own, typos and trailing blanks included.
const std::array<SwitchText, kShownBanks * kSwitchesPerBank> kSwitchDescriptions{{
    {"Baud Rate", "Baud Rate"},
    {"Baud Rate", "Baud Rate"},
    {"Printable width - 576dots", "Printable width - 512dots"},
    {"Paper width - 58mm", "Paper width - 80mm"},
    {"Print Speed - 200mm//s", "Print Speed - 170mm//s"},
    {"Interface - USB", "Interface - Default"},
    {"Auto cutter - Disable", "Auto cutter - Enable"},
    {"", ""},

    {"Paper Feed Back - Disable", "Paper Feed Back - Enabled"},
    {"Cut Paper after Cover Return - Disable", "Cut Paper after Cover Return - Enabled"},
    {"Full Cut Paper - Disable", "Full Cut Paper - Enabled"},
    {"Before Cut Paper - Disable", "Before Cut Paper - Enabled"},
    {"Busy condition - Normal Cut ", "Busy condition - Cut and without paper feed"},
    {"< CR > Auto Line Feed - Disable", "< CR > Auto Line Feed - Enabled"},
    {"Parity Check - NONE", "Parity Check - EVEN"},
    {"Handshaking - DTR/DSR", "Handshaking - XON/XOFF"},

    {"Raster Bitmap Printing - Line Print", "Raster Bitmap Printing - Batch Print "},
    {"High Quality Print ( 120 mm/s ) - Enable", "High Quality Print ( 120 mm/s ) - Disable"},
    {"Thai Font mode - 3 PASS", "Thai Font mode - 1 PASS"},
    {"UPOS Write - Enable", "UPOS Write - Disable"},
    {"Print Density", "Print Density"},
    {"Print Density", "Print Density"},
    {"Print Density", "Print Density"},
    {"Print Density", "Print Density"},

    {"Beep Sound after Cut paper - Enable", "Beep Sound after Cut paper - Disable"},
    {"Barcode Height Reduction", "Barcode Height Reduction"},
    {"Barcode Height Reduction", "Barcode Height Reduction"},
    {"Line Space Reduction", "Line Space Reduction"},
    {"Line Space Reduction", "Line Space Reduction"},
    {"Line Feed Reduction", "Line Feed Reduction"},
    {"Line Feed Reduction", "Line Feed Reduction"},
    {"Switch 1 Selection - Software", "Switch 1 Selection - Hardware"},
}};

namespace {

// Values 0 to 4 are not densities the printer has.
constexpr std::array<std::string_view, 16> kDensitySuffixes{
    " - null", " - null", " - null", " - null", " - null", " - 80%",  " - 85%",  " - 90%",
    " - 95%",  " - 130%", " - 125%", " - 120%", " - 115%", " - 110%", " - 105%", " - 100%"};
// Indexed by a 2-bit group value: 0 is Reduce 75%, 3 is Disable.
constexpr std::array<std::string_view, 4> kReductionSuffixes{" - Reduce 75%", " - Reduce 50%",
                                                             " - Reduce 25%", " - Disable"};

}  // namespace

// Each row is bank, first switch, switch count and suffix table; the density group's 4 switches
// give 0 to 15, matching the 16 density suffixes, and each reduction group's 2 switches give 0 to
// 3.
const std::array<CombinedSwitchGroup, 4> kCombinedSwitchGroups{{
    {3, 5, 4, kDensitySuffixes.data()},    // print density
    {4, 2, 2, kReductionSuffixes.data()},  // barcode height
    {4, 4, 2, kReductionSuffixes.data()},  // line space
    {4, 6, 2, kReductionSuffixes.data()},  // line feed
}};

// Returns the group whose range [firstSwitch, firstSwitch + count) in that bank holds k, or
// nullptr.
const CombinedSwitchGroup* combinedGroupOf(int bank, int k) {
    for (const CombinedSwitchGroup& g : kCombinedSwitchGroups)
        if (g.bank == bank && k >= g.firstSwitch && k < g.firstSwitch + g.count) return &g;
    return nullptr;
}

int combinedValue(const CombinedSwitchGroup& group, const SwitchBanks& banks) {
    const std::uint8_t byte = banks[static_cast<std::size_t>(group.bank - 1)];
    // Within a group, switch k is bit k-1 of the bank's byte. Example: bank 3 byte 0xF0, first
    // switch 5, count 4: (0xF0 >> 4) & 0xF = 15, giving " - 100%".
    return (byte >> (group.firstSwitch - 1)) & ((1 << group.count) - 1);
}

// Matches the marker anywhere in the model name.
bool loadsSwitchDescriptions(std::string_view modelName) {
    return modelName.find(kDescribedModelMarker) != std::string_view::npos;
}

std::array<std::string, kShownBanks * kSwitchesPerBank> describeSwitches(const SwitchBanks& banks) {
    std::array<std::string, kShownBanks * kSwitchesPerBank> lines;
    for (int b = 1; b <= kShownBanks; ++b) {
        for (int k = 1; k <= kSwitchesPerBank; ++k) {
            const SwitchText& t = kSwitchDescriptions[switchSlot(b, k)];
            std::string& line = lines[switchSlot(b, k)];
            // Every switch of a group shows the same line, e.g. all four density slots read "Print
            // Density - 100%" for value 15.
            if (const CombinedSwitchGroup* g = combinedGroupOf(b, k)) {
                line = std::string(t.on) + std::string(g->suffixes[combinedValue(*g, banks)]);
            } else {
                const std::uint8_t byte = banks[static_cast<std::size_t>(b - 1)];
                line = std::string(switchPosition(byte, k) == SwitchPosition::On ? t.on : t.off);
            }
        }
    }
    return lines;
}
