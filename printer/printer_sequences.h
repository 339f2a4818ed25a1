#pragma once
// ReadPrinterSettings and WritePrinterSettings: the commands the settings
// windows send to read every printer value and to write the switches and
// language settings back, as tables, and the one runner of each over any
// transport. Over USB and over port 9100 the commands are the same; the
// command lengths of two queries, the read lengths and the pauses differ.

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "printer/printer_commands.h"
#include "printer/printer_settings.h"
#include "printer/printer_timing.h"
#include "printer/printer_transport.h"
#include "usb/usb_results.h"

// ---- Read ---------------------------------------------------------------------

// Over port 9100 every information answer is read with one receive of up to
// this many bytes.
inline constexpr std::size_t kNetworkAnswerLength = 256;

struct ReadStep {
    PrinterValue value;
    std::array<std::uint8_t, 4> command;  // zero-padded past its length
    std::size_t usbCommandLength;
    // Port 9100 sends GS I 0x43 and GS I 0x41 with a trailing 0 byte.
    std::size_t networkCommandLength;
    std::size_t usbReadLength;
    std::size_t networkReadLength;
    // Port 9100 pauses only before the information answers (not the switches,
    // not the Thai mode); USB pauses after every command.
    bool networkPause;
    // Port 9100 waits longer for the very first answer.
    bool firstAnswer;
    std::string_view logLine;  // "%s" stands for the answer's text

    std::span<const std::uint8_t> commandFor(PrinterCarrier c) const {
        return std::span(command).first(c == PrinterCarrier::Kt41Network ? networkCommandLength
                                                                         : usbCommandLength);
    }
    std::size_t readLengthFor(PrinterCarrier c) const {
        return c == PrinterCarrier::Kt41Network ? networkReadLength : usbReadLength;
    }
};

namespace printer_detail {
constexpr ReadStep switchStep(int bank, std::string_view log) {
    const ValueCode code = switchBankCode(bank);
    const std::size_t n = valueCodeRow(code).readLength;
    return {static_cast<PrinterValue>(bank - 1),
            readValueCommand(code),
            4,
            4,
            n,
            n,
            false,
            bank == 1,
            log};
}
constexpr ReadStep valueStep(PrinterValue v, ValueCode code, std::string_view log,
                             std::size_t usbRead = 0, bool networkPause = true) {
    return {v,
            readValueCommand(code),
            4,
            4,
            usbRead ? usbRead : valueCodeRow(code).readLength,
            kNetworkAnswerLength,
            networkPause,
            false,
            log};
}
constexpr ReadStep idStep(PrinterValue v, PrinterIdKind kind, std::size_t networkLength,
                          std::string_view log) {
    const auto c = printerIdCommand(kind);
    return {v,
            {c[0], c[1], c[2], 0},
            3,
            networkLength,
            printerIdReadLength(kind),
            kNetworkAnswerLength,
            true,
            false,
            log};
}
}  // namespace printer_detail

inline constexpr std::array<ReadStep, 17> kReadSteps{{
    printer_detail::switchStep(1, "Read Software Switch 1 = %s\r\n"),
    printer_detail::switchStep(2, "Read Software Switch 2 = %s\r\n"),
    printer_detail::switchStep(3, "Read Software Switch 3 = %s\r\n"),
    printer_detail::switchStep(4, "Read Software Switch 4 = %s\r\n"),
    printer_detail::switchStep(5, "Read Software Switch 5 = %s\r\n"),
    printer_detail::idStep(PrinterValue::ModelName, PrinterIdKind::ModelName, 4,
                           "Read Model Name = %s\r\n"),
    printer_detail::idStep(PrinterValue::FirmwareRevision, PrinterIdKind::FirmwareRevision, 4,
                           "Read Firmware Revision = %s\r\n"),
    printer_detail::valueStep(PrinterValue::HoursPowered, ValueCode::HoursPowered,
                              "Read Hours Powered = %s\r\n"),
    printer_detail::valueStep(PrinterValue::CutPaperCount, ValueCode::CutPaperCount,
                              "Read Cut Paper Count = %s\r\n"),
    // No printer-ID value code is known: the printer ID is what the density
    // code answers.
    printer_detail::valueStep(PrinterValue::PrinterId, ValueCode::PrintDensity,
                              "Read Printer ID = %s\r\n"),
    printer_detail::valueStep(PrinterValue::LanguageModel, ValueCode::LanguageModel,
                              "Read Language Model = %s\r\n"),
    printer_detail::idStep(PrinterValue::FontRom, PrinterIdKind::FontRom, 3,
                           "Read Font ROM = %s\r\n"),
    printer_detail::valueStep(PrinterValue::CodePage, ValueCode::CodePage,
                              "Read Code Page = %s\r\n"),
    printer_detail::valueStep(PrinterValue::CharacterSet, ValueCode::CharacterSet,
                              "Read International Character Set = %s\r\n"),
    printer_detail::valueStep(PrinterValue::PrintDensity, ValueCode::PrintDensity,
                              "Read Print Density = %s\r\n"),
    printer_detail::valueStep(PrinterValue::NewFont, ValueCode::NewFont,
                              "Read New 8x16 Font = %s\r\n"),
    printer_detail::valueStep(PrinterValue::ThaiMode, ValueCode::Switch5,
                              "Read Thai 1Pass//3Pass = %s\r\n", kThaiModeReadLength, false),
}};

std::string readLogLine(const ReadStep& step, const std::string& answerText);

enum class PrinterReadResult {
    Ok,
    PrinterAbsent,   // USB: no supported printer; the window offers the printer-class switch
    OpenFailed,      // the printer cannot be opened, or no connection to port 9100
    ExchangeFailed,  // a write or read failed on the way
    Stopped,
};
inline constexpr std::array<std::string_view, 5> kPrinterReadMessages{
    "OK",
    "no supported USB printer is attached",
    "the printer cannot be opened or reached",
    "the printer failed during the exchange",
    "stopped",
};
constexpr std::string_view printerReadMessage(PrinterReadResult r) {
    return kPrinterReadMessages[static_cast<std::size_t>(r)];
}

// Reads every value into `settings` (its log is replaced by this read's
// lines). Values the printer answered with nonsense stay as they were. On a
// failure only the log changes.
PrinterReadResult readPrinterSettings(PrinterTransport& transport, PrinterCarrier carrier,
                                      const PrinterTiming& timing, PrinterSettings& settings,
                                      std::stop_token stop = {});

// ---- Write --------------------------------------------------------------------

enum class WriteItem {
    Unlock,
    Lock,
    Switch1,
    Switch2,
    Switch3,
    Switch4,
    CodePage,      // the printer number of the chosen code page
    CodePageName,  // its name, as the language model
    CharacterSet,  // the printer number of the chosen set
    PrintDensity,
    NewFont,
};

struct WriteBlock {
    std::span<const WriteItem> items;
    bool reopenBefore;  // USB: a handle of its own; a block whose open fails is skipped
    bool releaseAfter;  // USB: the handle is closed after the block
    bool waitAfter;     // the printer stores the switches before the next block
};

namespace printer_detail {
inline constexpr std::array<WriteItem, 9> kLanguageBlock{
    WriteItem::Unlock,       WriteItem::Switch2,      WriteItem::Switch3,
    WriteItem::CodePage,     WriteItem::CodePageName, WriteItem::CharacterSet,
    WriteItem::PrintDensity, WriteItem::NewFont,      WriteItem::Lock};
inline constexpr std::array<WriteItem, 3> kSwitch4Block{WriteItem::Unlock, WriteItem::Switch4,
                                                        WriteItem::Lock};
inline constexpr std::array<WriteItem, 3> kSwitch1Block{WriteItem::Unlock, WriteItem::Switch1,
                                                        WriteItem::Lock};
}  // namespace printer_detail

// SW1 goes last, in a block of its own: it holds the interface selection, and
// the printer may leave this interface once it has it.
inline constexpr std::array<WriteBlock, 3> kWriteBlocks{{
    {printer_detail::kLanguageBlock, false, false, false},
    {printer_detail::kSwitch4Block, false, true, true},
    {printer_detail::kSwitch1Block, true, true, true},
}};

// The bytes one item sends for `choices` (which must be valid()).
std::vector<std::uint8_t> writeCommand(WriteItem item, const PrinterChoices& choices);

enum class PrinterWriteResult {
    Ok,
    Switch1Skipped,  // USB: the printer could not be opened again for SW1
    PrinterAbsent,   // USB: no supported printer; nothing is written and nothing shown
    OpenFailed,
    InvalidChoice,  // a list index outside its list; nothing is sent
    ExchangeFailed,
    Stopped,
};
inline constexpr std::array<std::string_view, 7> kPrinterWriteMessages{
    "OK",
    "SW1 not written: the printer could not be opened again",
    "no supported USB printer is attached",
    "the printer cannot be opened or reached",
    "a chosen value is not in its list",
    "the printer failed during the exchange",
    "stopped",
};
constexpr std::string_view printerWriteMessage(PrinterWriteResult r) {
    return kPrinterWriteMessages[static_cast<std::size_t>(r)];
}

PrinterWriteResult writePrinterSettings(PrinterTransport& transport, PrinterCarrier carrier,
                                        const PrinterTiming& timing, const PrinterChoices& choices,
                                        std::stop_token stop = {});

// ---- What the windows show ------------------------------------------------------

inline constexpr std::string_view kReadSwitchOk = "Read software switch OK";
inline constexpr std::string_view kReadSwitchFailed = "Read software switch FAILED";
inline constexpr std::string_view kWriteSwitchOk = "Write software switch OK";
inline constexpr std::string_view kWriteSwitchFail = "Write software switch FAIL";
inline constexpr std::string_view kNetworkReadOk = "Read software switch OK.";
inline constexpr std::string_view kNetworkReadFail = "Read software switch FAIL!";
inline constexpr std::string_view kNetworkWriteOk = "Write software switch OK.";
inline constexpr std::string_view kNetworkWriteFail = "Write software switch FAIL!";

// The message line after a read or write; empty where the window shows none
// (USB, printer absent). A USB read that failed on the way also shows the
// error box kGetUsbConfigError.
std::string_view readStatusLine(PrinterCarrier carrier, PrinterReadResult r);
std::string_view writeStatusLine(PrinterCarrier carrier, PrinterWriteResult r);
