#pragma once
// What the printer's values mean to the user: the code pages, character
// sets, density and font lists, the Thai pass modes, and the software switches
// (bit layout and the KT410 description texts).

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// ---- Language lists ---------------------------------------------------------

struct CodePageRow {
    int number;                 // the printer's code page number
    std::string_view listText;  // "Select Code Page" item
    std::string_view name;      // the name list item; also written as the language model
};

// The list index is the position in this table.
inline constexpr std::array<CodePageRow, 22> kCodePages{{
    {0, "0  - Standard", "Standard"},
    {1, "1  - Japanese", "Katakana Japanese"},
    {2, "2  - Multilingual(LatinI)", "Multilingual(LatinI)"},
    {3, "3  - Portuguese", "Portuguese"},
    {4, "4  - Canadian-French", "Canadian-French"},
    {5, "5  - Nordic", "Nordic"},
    {17, "17 - Cyrillic", "Cyrillic"},
    {18, "18 - Latin 2", "Latin 2"},
    {19, "19 - Multilingual(Euro)", "Multilingual (Latin+Euro)"},
    {21, "21 - Hebrew", "Hebrew"},
    {22, "22 - Arabic", "Arabic"},
    {24, "24 - Windows Greek", "Windows Greek"},
    {25, "25 - Windows Turkish", "Windows Turkish"},
    {26, "26 - Windows Baltic", "Windows Baltic"},
    {27, "27 - Windows Arabic/Farsi", "Windows Arabic(Farsi)"},
    {28, "28 - Windows Cyrillic", "Windows Cyrillic"},
    {29, "29 - Greek", "Greek"},
    {31, "31 - Thai page 14", "Thai character code page 14"},
    {33, "33 - Hebrew", "Hebrew New code"},
    {34, "34 - Thai page 11", "Thai character code page 11"},
    {36, "36 - Cyrillic", "Cyrillic"},
    {37, "37 - Turkish", "Turkish"},
}};

struct CharacterSetRow {
    int number;  // the printer's international character set number
    std::string_view listText;
};

// The printer has no set 14: the last item is number 15.
inline constexpr std::array<CharacterSetRow, 15> kCharacterSets{{
    {0, "0 - U.S.A."},
    {1, "1 - France"},
    {2, "2 - Germany"},
    {3, "3 - U.K."},
    {4, "4 - Denmark I"},
    {5, "5 - Sweden"},
    {6, "6 - Italy"},
    {7, "7 - Spain I"},
    {8, "8 - Japan"},
    {9, "9 - Norway"},
    {10, "10- Denmark II"},
    {11, "11- Spain II"},
    {12, "12- Latin America"},
    {13, "13- Korea"},
    {15, "15- Ex-Yugoslavia"},
}};

// Index = printer value for both.
inline constexpr std::array<std::string_view, 3> kPrintDensities{"0 - Normal", "1 - Light",
                                                                 "2 - Dark"};
inline constexpr std::array<std::string_view, 2> kNewFontChoices{"ON", "OFF"};

// The code page whose choice brings the Japanese character set with it.
inline constexpr std::size_t kJapaneseCodePageIndex = 1;
inline constexpr std::size_t kJapanCharacterSetIndex = 8;

std::optional<std::size_t> codePageIndexOfNumber(int number);
std::optional<std::size_t> characterSetIndexOfNumber(int number);
// Choosing a code page also chooses the character set: Japan for the
// Japanese code page, U.S.A. for every other.
std::size_t characterSetForCodePage(std::size_t codePageIndex);

// Thai pass mode: the answer to GS g 4 0x2B read as text. Neither marker
// leaves the shown mode as it was.
inline constexpr std::string_view kThaiThreePassMarker = "249";
inline constexpr std::string_view kThaiOnePassMarker = "255";
inline constexpr std::string_view kThaiThreePass = "3 Pass";
inline constexpr std::string_view kThaiOnePass = "1 Pass";
std::optional<std::string_view> thaiModeText(std::string_view answerText);

// ---- Software switches --------------------------------------------------------

// Switch SWb-k is bit k-1 of bank b's byte. A clear bit is "ON" (item 0), a
// set bit "OFF" (item 1), so a bank's byte is the sum of item x 2^(k-1).
enum class SwitchPosition : int { On = 0, Off = 1 };
inline constexpr std::array<std::string_view, 2> kSwitchItems{"ON", "OFF"};
inline constexpr int kSwitchesPerBank = 8;
inline constexpr int kShownBanks = 4;  // bank 5 is read and logged only

constexpr SwitchPosition switchPosition(std::uint8_t bank, int k) {
    return ((bank >> (k - 1)) & 1) ? SwitchPosition::Off : SwitchPosition::On;
}
constexpr void setSwitch(std::uint8_t& bank, int k, SwitchPosition p) {
    const auto bit = static_cast<std::uint8_t>(1u << (k - 1));
    bank = p == SwitchPosition::Off ? static_cast<std::uint8_t>(bank | bit)
                                    : static_cast<std::uint8_t>(bank & ~bit);
}

using SwitchBanks = std::array<std::uint8_t, kShownBanks>;  // SW1 to SW4

struct SwitchText {
    std::string_view on;
    std::string_view off;
};

// The KT410's description of every switch SW1-1 to SW4-8, in that order.
extern const std::array<SwitchText, kShownBanks * kSwitchesPerBank> kSwitchDescriptions;

// Slot of SWb-k in 32-entry tables.
constexpr std::size_t switchSlot(int bank, int k) {
    return static_cast<std::size_t>((bank - 1) * kSwitchesPerBank + (k - 1));
}

// Switches that together encode one value; each of them shows its own "ON"
// text followed by the suffix of the group's value.
struct CombinedSwitchGroup {
    int bank;
    int firstSwitch;
    int count;                         // value = sum of item x 2^(i) over the group's switches
    const std::string_view* suffixes;  // one per value, 2^count entries
};
extern const std::array<CombinedSwitchGroup, 4> kCombinedSwitchGroups;
const CombinedSwitchGroup* combinedGroupOf(int bank, int k);
int combinedValue(const CombinedSwitchGroup& group, const SwitchBanks& banks);

// The descriptions load only for a printer whose model text names the KT410
// Wi-Fi printer; other models keep empty description lines.
inline constexpr std::string_view kDescribedModelMarker = "KT_WIFI";
bool loadsSwitchDescriptions(std::string_view modelName);

// The description line of every switch in the banks' state, with the combined
// texts of the four groups.
std::array<std::string, kShownBanks * kSwitchesPerBank> describeSwitches(const SwitchBanks& banks);
