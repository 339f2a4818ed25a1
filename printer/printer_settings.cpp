/*
 * Fills PrinterSettings from parsed printer answers and edits PrinterChoices for the window.
 * applyAnswer is called once per read step; numeric answers are taken only within range or when a
 * table lists them, and shown texts are rebuilt from the resulting indexes.
 */
#include "printer/printer_settings.h"

bool PrinterChoices::valid() const {
    // Each index must be strictly below its list's size.
    return codePageIndex < kCodePages.size() && characterSetIndex < kCharacterSets.size() &&
           printDensityIndex < kPrintDensities.size() && newFontIndex < kNewFontChoices.size();
}

namespace {

// Takes the answer's number as the new index only when it lies in 0 to N-1; the shown text then
// follows whatever index holds, so "9" for a 4-entry list keeps the old index and re-shows its
// text.
template <std::size_t N>
void selectByIndex(const std::string& text, const std::array<std::string_view, N>& list,
                   std::size_t& index, std::string& shown) {
    if (const auto n = answerNumber(text, 0, static_cast<int>(N) - 1))
        index = static_cast<std::size_t>(*n);
    if (index < N) shown = std::string(list[index]);
}

}  // namespace

void applyAnswer(PrinterValue value, const PrinterAnswer& answer, PrinterSettings& s) {
    PrinterChoices& c = s.choices;
    LanguageInfo& lang = s.language;
    switch (value) {
        case PrinterValue::Switch1:
        case PrinterValue::Switch2:
        case PrinterValue::Switch3:
        case PrinterValue::Switch4: {
            const auto bank =
                static_cast<std::size_t>(value) - static_cast<std::size_t>(PrinterValue::Switch1);
            const auto byte = switchBankValue(answer);
            // banksRead turns false on a rejected answer even though the bank keeps its previous
            // byte.
            s.banksRead[bank] = byte.has_value();
            if (byte) c.banks[bank] = *byte;
            break;
        }
        case PrinterValue::Switch5:
            // Text fields take the answer verbatim, even without the header or when empty.
            s.switch5 = answer.text;
            break;
        case PrinterValue::ModelName:
            s.info.modelName = answer.text;
            break;
        case PrinterValue::FirmwareRevision:
            s.info.firmwareRevision = answer.text;
            break;
        case PrinterValue::HoursPowered:
            s.info.hoursPowered = answer.text;
            break;
        case PrinterValue::CutPaperCount:
            s.info.cutPaperCount = answer.text;
            break;
        case PrinterValue::PrinterId:
            s.info.printerId = answer.text;
            break;
        case PrinterValue::LanguageModel:
            lang.languageModel = answer.text;
            break;
        case PrinterValue::FontRom:
            lang.fontRom = answer.text;
            break;
        case PrinterValue::CodePage:
            // A number 0 to 255 that no kCodePages row carries leaves the index as it was; the
            // shown text still follows the current index.
            if (const auto n = answerNumber(answer.text, 0, 255))
                if (const auto i = codePageIndexOfNumber(*n)) c.codePageIndex = *i;
            if (c.codePageIndex < kCodePages.size())
                lang.codePage = std::string(kCodePages[c.codePageIndex].listText);
            break;
        case PrinterValue::CharacterSet:
            if (const auto n = answerNumber(answer.text, 0, 255))
                if (const auto i = characterSetIndexOfNumber(*n)) c.characterSetIndex = *i;
            if (c.characterSetIndex < kCharacterSets.size())
                lang.characterSet = std::string(kCharacterSets[c.characterSetIndex].listText);
            break;
        case PrinterValue::PrintDensity:
            selectByIndex(answer.text, kPrintDensities, c.printDensityIndex, lang.printDensity);
            break;
        case PrinterValue::NewFont:
            selectByIndex(answer.text, kNewFontChoices, c.newFontIndex, lang.newFont);
            break;
        case PrinterValue::ThaiMode:
            // An answer with neither marker leaves the shown mode unchanged.
            if (const auto mode = thaiModeText(answer.text)) lang.thaiMode = std::string(*mode);
            break;
    }
}

void chooseVirtualCom(PrinterChoices& choices) {
    // Only these switches are set; every other switch in SW1 and SW4 keeps its position.
    for (int k : {1, 2, 6}) setSwitch(choices.banks[0], k, SwitchPosition::On);
    setSwitch(choices.banks[3], 8, SwitchPosition::On);
}

void chooseCodePage(PrinterChoices& choices, std::size_t codePageIndex) {
    // The index is stored unchecked; valid() rejects an out-of-range one before any write.
    choices.codePageIndex = codePageIndex;
    choices.characterSetIndex = characterSetForCodePage(codePageIndex);
}
