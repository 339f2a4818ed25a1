/*
 * Runs the read and write tables from the header over a PrinterTransport. readPrinterSettings
 * sends each kReadSteps command, receives its answer and feeds it to applyAnswer on a copy that
 * replaces the caller's settings only after every step. writePrinterSettings checks the choices,
 * then sends each kWriteBlocks item built by writeCommand, pausing after each, and may reopen and
 * close the transport around blocks. The status-line functions turn either result into the
 * window's message.
 */
#include "printer/printer_sequences.h"

#include "net/stop_wait.h"

namespace {

// Waits only for a positive duration; the result is false once a stop has been requested, so even
// a zero pause reports a stop.
bool pause(const std::stop_token& stop, std::chrono::milliseconds ms) {
    if (ms.count() > 0) stoppableWait(stop, ms);
    return !stop.stop_requested();
}

bool overNetwork(PrinterCarrier c) {
    return c == PrinterCarrier::Kt41Network;
}

}  // namespace

// Only the first "%s" is replaced; a line without one is logged unchanged. Example: "Read Code
// Page = %s\r\n" with text "16" gives "Read Code Page = 16\r\n".
std::string readLogLine(const ReadStep& step, const std::string& answerText) {
    std::string line(step.logLine);
    if (const auto at = line.find("%s"); at != std::string::npos) line.replace(at, 2, answerText);
    return line;
}

PrinterReadResult readPrinterSettings(PrinterTransport& transport, PrinterCarrier carrier,
                                      const PrinterTiming& timing, PrinterSettings& settings,
                                      std::stop_token stop) {
    // The log is cleared before opening, so a read that cannot open leaves an empty log and
    // unchanged values.
    settings.log.clear();
    switch (transport.open()) {
        case TransportOpen::Opened:
            break;
        case TransportOpen::Absent:
            return PrinterReadResult::PrinterAbsent;
        case TransportOpen::Failed:
            return PrinterReadResult::OpenFailed;
    }
    TransportCloser closer(transport);
    const bool network = overNetwork(carrier);
    const auto commandPause = timing.commandPause(carrier);
    // A printer just opened on USB is given a moment before the first query.
    if (!network && !pause(stop, commandPause)) return PrinterReadResult::Stopped;

    // The window sees the values only once all of them came in.
    PrinterSettings read = settings;
    // Each failure path copies back only the log lines gathered so far; the values in settings
    // stay untouched.
    for (const ReadStep& step : kReadSteps) {
        if (!transport.send(step.commandFor(carrier))) {
            settings.log = read.log;
            return PrinterReadResult::ExchangeFailed;
        }
        // USB pauses after every command; port 9100 only on steps flagged networkPause.
        if ((!network || step.networkPause) && !pause(stop, commandPause)) {
            settings.log = read.log;
            return PrinterReadResult::Stopped;
        }
        // Only the SW1 step sets firstAnswer, so only the first exchange gets firstAnswerWait.
        const auto wait = step.firstAnswer ? timing.firstAnswerWait : timing.answerWait;
        const auto bytes = transport.receive(step.readLengthFor(carrier), wait);
        if (!bytes) {
            settings.log = read.log;
            // A receive that failed once a stop was requested counts as stopped, not as an
            // exchange failure.
            return stop.stop_requested() ? PrinterReadResult::Stopped
                                         : PrinterReadResult::ExchangeFailed;
        }
        const PrinterAnswer answer = parsePrinterAnswer(*bytes);
        read.log.push_back(readLogLine(step, answer.text));
        applyAnswer(step.value, answer, read);
    }
    // Reached only when all 17 steps answered; values and log replace settings together.
    settings = std::move(read);
    return PrinterReadResult::Ok;
}

// Banks 1 to 4 map to banks[0] to banks[3]. Numbers go as decimal text in the code's fixed slot: a
// code-page number of 16 gives 1D 67 38 21 '1' '6' 0 0.
std::vector<std::uint8_t> writeCommand(WriteItem item, const PrinterChoices& c) {
    const auto bank = [&](int b) {
        return setValueCommand(switchBankCode(b), c.banks[static_cast<std::size_t>(b - 1)]);
    };
    switch (item) {
        case WriteItem::Unlock:
            return {kUnlockCommand.begin(), kUnlockCommand.end()};
        case WriteItem::Lock:
            return {kLockCommand.begin(), kLockCommand.end()};
        case WriteItem::Switch1:
            return bank(1);
        case WriteItem::Switch2:
            return bank(2);
        case WriteItem::Switch3:
            return bank(3);
        case WriteItem::Switch4:
            return bank(4);
        case WriteItem::CodePage:
            return setValueCommand(ValueCode::CodePage,
                                   static_cast<unsigned>(kCodePages[c.codePageIndex].number));
        case WriteItem::CodePageName:
            // The name goes under the LanguageModel code, whose 25-byte slot leaves 21 bytes for
            // text.
            return setValueCommand(ValueCode::LanguageModel, kCodePages[c.codePageIndex].name);
        case WriteItem::CharacterSet:
            return setValueCommand(
                ValueCode::CharacterSet,
                static_cast<unsigned>(kCharacterSets[c.characterSetIndex].number));
        case WriteItem::PrintDensity:
            return setValueCommand(ValueCode::PrintDensity,
                                   static_cast<unsigned>(c.printDensityIndex));
        case WriteItem::NewFont:
            return setValueCommand(ValueCode::NewFont, static_cast<unsigned>(c.newFontIndex));
    }
    // Reached only for a value outside the WriteItem enumerators.
    return {};
}

PrinterWriteResult writePrinterSettings(PrinterTransport& transport, PrinterCarrier carrier,
                                        const PrinterTiming& timing, const PrinterChoices& choices,
                                        std::stop_token stop) {
    // Checked before opening, so an out-of-range index sends nothing.
    if (!choices.valid()) return PrinterWriteResult::InvalidChoice;
    switch (transport.open()) {
        case TransportOpen::Opened:
            break;
        case TransportOpen::Absent:
            return PrinterWriteResult::PrinterAbsent;
        case TransportOpen::Failed:
            return PrinterWriteResult::OpenFailed;
    }
    TransportCloser closer(transport);
    // When false, reopenBefore and releaseAfter are ignored, but waitAfter pauses still happen.
    const bool separate = transport.reopensBetweenBlocks();
    PrinterWriteResult result = PrinterWriteResult::Ok;
    for (const WriteBlock& block : kWriteBlocks) {
        // A block whose reopen fails is skipped whole, wait included, and the loop goes on; in
        // kWriteBlocks only the SW1 block has reopenBefore.
        if (separate && block.reopenBefore && transport.open() != TransportOpen::Opened) {
            result = PrinterWriteResult::Switch1Skipped;
            continue;
        }
        for (WriteItem item : block.items) {
            if (!transport.send(writeCommand(item, choices)))
                return PrinterWriteResult::ExchangeFailed;
            if (!pause(stop, timing.commandPause(carrier))) return PrinterWriteResult::Stopped;
        }
        if (separate && block.releaseAfter) transport.close();
        // A send failure or stop returns at once, so later blocks are never sent.
        if (block.waitAfter && !pause(stop, timing.betweenWriteBlocks))
            return PrinterWriteResult::Stopped;
    }
    return result;
}

std::string_view readStatusLine(PrinterCarrier carrier, PrinterReadResult r) {
    // Over port 9100 every result but Ok, PrinterAbsent included, shows the failure text; only USB
    // shows nothing for an absent printer.
    if (overNetwork(carrier)) return r == PrinterReadResult::Ok ? kNetworkReadOk : kNetworkReadFail;
    switch (r) {
        case PrinterReadResult::Ok:
            return kReadSwitchOk;
        case PrinterReadResult::PrinterAbsent:
            return {};
        default:
            return kReadSwitchFailed;
    }
}

std::string_view writeStatusLine(PrinterCarrier carrier, PrinterWriteResult r) {
    const bool ok = r == PrinterWriteResult::Ok || r == PrinterWriteResult::Switch1Skipped;
    if (overNetwork(carrier)) return ok ? kNetworkWriteOk : kNetworkWriteFail;
    if (r == PrinterWriteResult::PrinterAbsent) return {};
    // The message line does not tell a skipped SW1 block apart; the result
    // (and mgrctl) does.
    return ok ? kWriteSwitchOk : kWriteSwitchFail;
}
