// What a printer answers to its value and ID queries: each input read (cut
// like datagrams) is parsed and taken into the settings as every value in
// turn; the choices must stay within their lists and everything built from
// them must keep its fixed length.

#include <string>

#include "printer/printer_answer.h"
#include "printer/printer_commands.h"
#include "printer/printer_settings.h"
#include "printer/printer_tables.h"
#include "tests/fuzz/fuzz_harness.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    PrinterSettings settings;
    fuzz::Datagrams reads(data, size);
    int value = 0;
    while (auto read = reads.next()) {
        const PrinterAnswer answer = parsePrinterAnswer(*read);
        fuzz::require(answer.text.size() + 1 <= read->size() || read->empty());
        fuzz::require(answer.text.find('\0') == std::string::npos);
        const auto bank = switchBankValue(answer);
        fuzz::require(!bank || answer.hasHeader);
        applyAnswer(static_cast<PrinterValue>(value), answer, settings);
        value = (value + 1) % (static_cast<int>(PrinterValue::ThaiMode) + 1);
        fuzz::require(settings.choices.valid());
    }
    const PrinterChoices& c = settings.choices;
    for (int b = 1; b <= kShownBanks; ++b)
        fuzz::require(
            setValueCommand(switchBankCode(b), c.banks[static_cast<std::size_t>(b - 1)]).size() ==
            9);
    fuzz::require(
        setValueCommand(ValueCode::LanguageModel, kCodePages[c.codePageIndex].name).size() == 25);
    const auto lines = describeSwitches(c.banks);
    for (const std::string& line : lines) fuzz::require(line.size() < 64);
    return 0;
}
