#pragma once
// The printer's settings as a window holds them: the switch banks and the
// language choices it edits and writes back, and the information texts it
// shows read-only, plus the log of the last read.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "printer/printer_answer.h"
#include "printer/printer_tables.h"

// What the user edits and "WRITE SW SWITCH" sends.
struct PrinterChoices {
    SwitchBanks banks{};                // SW1 to SW4: all "ON"
    std::size_t codePageIndex = 0;      // into kCodePages; the name list follows it
    std::size_t characterSetIndex = 0;  // into kCharacterSets
    std::size_t printDensityIndex = 0;  // into kPrintDensities
    std::size_t newFontIndex = 0;       // into kNewFontChoices

    // Every index within its list.
    bool valid() const;
};

// "Printer Information"
struct PrinterInfo {
    std::string modelName;
    std::string firmwareRevision;
    std::string hoursPowered;
    std::string cutPaperCount;
    std::string printerId;
};

// "Language Information" (shown on two tabs alike)
struct LanguageInfo {
    std::string languageModel;
    std::string fontRom;
    std::string codePage;
    std::string characterSet;
    std::string printDensity;
    std::string newFont;
    std::string thaiMode;
};

struct PrinterSettings {
    PrinterChoices choices;
    PrinterInfo info;
    LanguageInfo language;
    std::string switch5;  // bank 5 as answered: logged, never shown or written
    // Which of SW1 to SW4 the last read could take from the printer.
    std::array<bool, kShownBanks> banksRead{};
    // "Log History": the lines of the last read.
    std::vector<std::string> log;
};

// Every value one read sequence asks for, in the order it asks.
enum class PrinterValue {
    Switch1,
    Switch2,
    Switch3,
    Switch4,
    Switch5,
    ModelName,
    FirmwareRevision,
    HoursPowered,
    CutPaperCount,
    PrinterId,
    LanguageModel,
    FontRom,
    CodePage,
    CharacterSet,
    PrintDensity,
    NewFont,
    ThaiMode,
};

// Takes one answer into the settings. Switch banks and list choices take
// only an answer that makes sense (a bank: header and 0 to 255; a list: a
// number it offers) and stay as they were otherwise; the lists' shown texts
// follow their selection. Information texts are shown as they came.
void applyAnswer(PrinterValue value, const PrinterAnswer& answer, PrinterSettings& settings);

// "SWITCH VirtualCOM": SW1-1, SW1-2, SW1-6 and SW4-8 to "ON". The printer
// changes only when the switches are written.
void chooseVirtualCom(PrinterChoices& choices);

// Choosing a code page: the name list follows, and the character set becomes
// Japan or U.S.A.
void chooseCodePage(PrinterChoices& choices, std::size_t codePageIndex);
