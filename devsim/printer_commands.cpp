/*
 * Parses the printer's command stream and keeps the simulated printer's state and a log of what it
 * was sent. take() looks at the front bytes and hands them to readValue, setValue, printerId,
 * keyword or unknown; each handler gives the number of bytes it used, or 0 to wait for more.
 * feed() keeps unused bytes in pending_ across calls and calls take() until it returns 0. Every
 * command except zero padding goes into log_ through record(). A set changes state_ only through
 * apply(), and only while an unlock is in force.
 */
#include "devsim/printer_commands.h"

#include <algorithm>
#include <cstdio>
#include <optional>
#include <utility>

namespace devsim {

namespace {

using Kind = PrinterLogEntry::Kind;
using Outcome = PrinterLogEntry::Outcome;

constexpr std::uint8_t kCommandGroup = 0x67;      // 'g'
constexpr std::uint8_t kReadValue = 0x34;         // '4'
constexpr std::uint8_t kSetValue = 0x38;          // '8'
constexpr std::uint8_t kPrinterIdCommand = 0x49;  // 'I'
// Both keywords begin GS g, and their third bytes differ, so take() can use those bytes as switch
// cases and let keyword() check the rest.
constexpr std::array<std::uint8_t, 6> kUnlock{0x1D, 0x67, 0x75, 0x6E, 0x6C, 0x00};
constexpr std::array<std::uint8_t, 6> kLock{0x1D, 0x67, 0x6C, 0x63, 0x6B, 0x00};

// The whole length of a set-value command for a code, as the tools send it;
// the value text never runs past it. Codes the tools never set get room for
// a long text all the same.
std::size_t setCommandLength(std::uint8_t code) {
    // The value text may fill indices 4 to limit-1, so it is at most limit-4 bytes long: 5 for a
    // switch bank, 21 for the language model.
    switch (code) {
        case kValueSwitch1:
        case kValueSwitch2:
        case kValueSwitch3:
        case kValueSwitch4:
            return 9;
        case kValueCodePage:
        case kValueDensity:
        case kValueFont8x16:
            return 8;
        case kValueCharacterSet:
            return 7;
        case kValueLanguageModel:
            return 25;
        default:
            return 4 + 64;
    }
}

// Plain decimal digits, at most `max`.
std::optional<int> decimal(const std::string& text, int max) {
    // Text longer than 5 digits is turned down before the loop, so v stays at most 99999 and
    // cannot overflow. Empty text is turned down too.
    if (text.empty() || text.size() > 5) return std::nullopt;
    int v = 0;
    for (const char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        v = v * 10 + (c - '0');
    }
    if (v > max) return std::nullopt;
    return v;
}

const char* outcomeName(Outcome o) {
    switch (o) {
        case Outcome::Answered:
            return "answered";
        case Outcome::Silenced:
            return "not answered";
        case Outcome::NoSuchValue:
            return "no such value";
        case Outcome::Applied:
            return "applied";
        case Outcome::Locked:
            return "dropped (not unlocked)";
        case Outcome::Refused:
            return "refused";
        case Outcome::Skipped:
            return "skipped";
    }
    // Reached only for a value outside the enum.
    return "";
}

std::string hexCode(std::uint8_t code) {
    char text[8];
    std::snprintf(text, sizeof text, "0x%02X", code);
    return text;
}

}  // namespace

// Unknown falls out of the switch into a hex dump of its bytes, for example "unknown 1B 40".
std::string describe(const PrinterLogEntry& e) {
    switch (e.kind) {
        case Kind::ReadValue:
            return "read " + hexCode(e.code) + " " + outcomeName(e.outcome);
        case Kind::SetValue:
            return "set " + hexCode(e.code) + " \"" + e.text + "\" " + outcomeName(e.outcome);
        case Kind::Unlock:
            return "unlock";
        case Kind::Lock:
            return "lock";
        case Kind::PrinterId:
            return "printer ID " + hexCode(e.code) + " " + outcomeName(e.outcome);
        case Kind::Unknown:
            break;
    }
    std::string out = "unknown";
    for (const std::uint8_t b : e.bytes) {
        char text[4];
        std::snprintf(text, sizeof text, " %02X", b);
        out += text;
    }
    return out;
}

PrinterCommands::PrinterCommands(PrinterSetup setup)
    : state_(std::move(setup.state)), faults_(std::move(setup.faults)) {}

std::size_t PrinterCommands::take(std::span<const std::uint8_t> pending,
                                  std::vector<std::uint8_t>& answer) {
    // Returning 0 on empty input makes feed()'s loop stop.
    if (pending.empty()) return 0;
    if (pending[0] == 0x00) return 1;  // padding after a fixed-length set
    if (pending[0] != kPrinterGs) return unknown(pending);
    // A lone GS at the end of a read waits here for the next read instead of being logged as
    // unknown.
    if (pending.size() < 2) return 0;
    if (pending[1] != kPrinterIdCommand && pending[1] != kCommandGroup) return unknown(pending);
    if (pending.size() < 3) return 0;
    if (pending[1] == kPrinterIdCommand) return printerId(pending, answer);
    // For the 'u' and 'l' cases, keyword() checks the remaining bytes of the keyword.
    switch (pending[2]) {
        case kReadValue:
            return readValue(pending, answer);
        case kSetValue:
            return setValue(pending);
        case kUnlock[2]:
            return keyword(pending, Kind::Unlock);
        case kLock[2]:
            return keyword(pending, Kind::Lock);
        default:
            return unknown(pending);
    }
}

// Example: feeding 1D 67 and then 34 27 gives an empty answer from the first call and the SW1
// answer from the second.
std::vector<std::uint8_t> PrinterCommands::feed(std::span<const std::uint8_t> bytes) {
    pending_.insert(pending_.end(), bytes.begin(), bytes.end());
    std::vector<std::uint8_t> answer;
    std::size_t at = 0;
    while (at < pending_.size()) {
        const std::size_t n = take(std::span(pending_).subspan(at), answer);
        if (n == 0) break;
        at += n;
    }
    // Only the bytes that were taken are erased, so a partial command stays at the front for the
    // next feed().
    pending_.erase(pending_.begin(), pending_.begin() + static_cast<std::ptrdiff_t>(at));
    return answer;
}

std::size_t PrinterCommands::readValue(std::span<const std::uint8_t> pending,
                                       std::vector<std::uint8_t>& answer) {
    if (pending.size() < 4) return 0;
    const std::uint8_t code = pending[3];
    const auto command = pending.first(4);
    std::optional<std::string> value;
    // The value is worked out before the fault checks. Switch bank 5 can be read here even though
    // apply() refuses to set it.
    switch (code) {
        case kValueSwitch1:
        case kValueSwitch2:
        case kValueSwitch3:
        case kValueSwitch4:
        case kValueSwitch5:
            // The codes 0x27 to 0x2B map to indices 0 to 4. For example, 0x29 gives switches[2],
            // which is SW3.
            value = std::to_string(state_.switches[static_cast<std::size_t>(code - kValueSwitch1)]);
            break;
        case kValueHoursPowered:
            value = state_.hoursPowered;
            break;
        case kValueCutPaperCount:
            value = state_.cutPaperCount;
            break;
        case kValueDensity:
            value = std::to_string(state_.density);
            break;
        case kValueLanguageModel:
            value = state_.languageModel;
            break;
        case kValueCodePage:
            value = std::to_string(state_.codePage);
            break;
        case kValueCharacterSet:
            value = std::to_string(state_.characterSet);
            break;
        case kValueFont8x16:
            value = std::to_string(state_.font8x16);
            break;
        default:
            break;
    }
    // A silent fault wins over a canned answer, and a canned answer wins over the real value, even
    // for a code the printer lacks.
    if (faults_.silentValueCodes.count(code)) {
        record(Kind::ReadValue, Outcome::Silenced, code, {}, command);
    } else if (const auto it = faults_.valueAnswers.find(code); it != faults_.valueAnswers.end()) {
        // The canned bytes go out exactly as set up, with no '_' header and no 0 byte added.
        answer.insert(answer.end(), it->second.begin(), it->second.end());
        record(Kind::ReadValue, Outcome::Answered, code, {}, command);
    } else if (!value) {
        record(Kind::ReadValue, Outcome::NoSuchValue, code, {}, command);
    } else {
        answer.push_back(kPrinterAnswerHeader);
        answer.insert(answer.end(), value->begin(), value->end());
        answer.push_back(0x00);
        record(Kind::ReadValue, Outcome::Answered, code, {}, command);
    }
    // Four bytes are taken whatever the outcome.
    return 4;
}

std::size_t PrinterCommands::setValue(std::span<const std::uint8_t> pending) {
    if (pending.size() < 4) return 0;
    const std::uint8_t code = pending[3];
    const std::size_t limit = setCommandLength(code);
    std::size_t end = 4;  // one past the value text
    std::size_t taken = 0;
    // The order of the checks matters. The fixed length comes first, so a full-length command is
    // taken without waiting for more bytes. A NUL is taken along with the command. A control byte
    // is left in place, because it begins the next command.
    for (;; ++end) {
        if (end == limit) {
            taken = end;
            break;
        }
        // A set at the very end of the bytes received so far, with no terminator yet, is held. So
        // a restart code with nothing after it stays pending.
        if (end == pending.size()) return 0;  // the rest is on its way
        if (pending[end] == 0x00) {
            taken = end + 1;
            break;
        }
        // Example: the restart code followed by GS stops at end 4. That gives 4 bytes taken and
        // empty text. A 21-character language model instead stops at end 25, which is its limit,
        // and no NUL is taken.
        if (pending[end] < 0x20) {  // the next command begins
            taken = end;
            break;
        }
    }
    // The text runs from byte 4 up to but not including the terminator.
    std::string text(pending.begin() + 4, pending.begin() + static_cast<std::ptrdiff_t>(end));
    // While the printer is locked, apply() is not called at all, so state_ is left unchanged.
    const Outcome outcome = state_.unlocked ? apply(code, text) : Outcome::Locked;
    record(Kind::SetValue, outcome, code, std::move(text), pending.first(taken));
    return taken;
}

PrinterLogEntry::Outcome PrinterCommands::apply(std::uint8_t code, const std::string& text) {
    // Through decimal(), only plain digits from 0 to max are accepted, so no negative value can be
    // stored.
    const auto set = [&](int& field, int max) {
        const auto v = decimal(text, max);
        if (!v) return Outcome::Refused;
        field = *v;
        return Outcome::Applied;
    };
    switch (code) {
        case kValueSwitch1:
        case kValueSwitch2:
        case kValueSwitch3:
        case kValueSwitch4: {
            const auto v = decimal(text, 255);
            if (!v) return Outcome::Refused;
            state_.switches[static_cast<std::size_t>(code - kValueSwitch1)] =
                static_cast<std::uint8_t>(*v);
            return Outcome::Applied;
        }
        case kValueSwitch5:
        case kValueHoursPowered:
        case kValueCutPaperCount:
            return Outcome::Refused;  // the printer keeps these itself
        case kValueCodePage:
            return set(state_.codePage, 255);
        case kValueCharacterSet:
            return set(state_.characterSet, 15);
        case kValueDensity:
            return set(state_.density, 2);
        case kValueFont8x16:
            return set(state_.font8x16, 1);
        // The language model is taken as any text, with no range check.
        case kValueLanguageModel:
            state_.languageModel = text;
            return Outcome::Applied;
        case kValueRestart:
            // The restart code ignores any text and only counts the restart.
            ++state_.restarts;
            return Outcome::Applied;
        default:
            return Outcome::NoSuchValue;
    }
}

std::size_t PrinterCommands::printerId(std::span<const std::uint8_t> pending,
                                       std::vector<std::uint8_t>& answer) {
    const std::uint8_t code = pending[2];
    const std::string* value = nullptr;
    if (code == kIdModelName) value = &state_.modelName;
    if (code == kIdFirmwareRevision) value = &state_.firmwareRevision;
    if (code == kIdFontRom) value = &state_.fontRom;
    Outcome outcome = Outcome::Answered;
    // Unknown ID codes leave value null. There is no canned-answer fault for IDs, only silence.
    if (faults_.silentIdCodes.count(code)) {
        outcome = Outcome::Silenced;
    } else if (!value) {
        outcome = Outcome::NoSuchValue;
    } else {
        answer.push_back(kPrinterAnswerHeader);
        answer.insert(answer.end(), value->begin(), value->end());
        answer.push_back(0x00);
    }
    record(Kind::PrinterId, outcome, code, {}, pending.first(3));
    return 3;
}

std::size_t PrinterCommands::keyword(std::span<const std::uint8_t> pending, Kind kind) {
    const auto& want = kind == Kind::Unlock ? kUnlock : kLock;
    // As many bytes as have arrived are compared. On a mismatch only the GS is taken as unknown,
    // and the bytes after it are looked at again from the start.
    const std::size_t have = std::min(pending.size(), want.size());
    if (!std::equal(want.begin(), want.begin() + static_cast<std::ptrdiff_t>(have),
                    pending.begin()))
        return unknown(pending);
    // A prefix that matches so far waits for the rest of the keyword.
    if (have < want.size()) return 0;
    // Unlock sets the flag and lock clears it. Repeating either one changes nothing.
    state_.unlocked = kind == Kind::Unlock;
    record(kind, Outcome::Applied, want[2], {}, pending.first(want.size()));
    return want.size();
}

std::size_t PrinterCommands::unknown(std::span<const std::uint8_t> pending) {
    // A run of stray bytes makes one entry.
    if (!log_.empty() && log_.back().kind == Kind::Unknown) {
        log_.back().bytes.push_back(pending[0]);
    } else {
        record(Kind::Unknown, Outcome::Skipped, 0, {}, pending.first(1));
    }
    // Only the front byte is taken, so whatever follows is tried as a command again.
    return 1;
}

void PrinterCommands::record(Kind kind, Outcome outcome, std::uint8_t code, std::string text,
                             std::span<const std::uint8_t> bytes) {
    // The command bytes are copied into the entry, so the log does not depend on the buffer that
    // was passed in.
    log_.push_back({kind, outcome, code, std::move(text), {bytes.begin(), bytes.end()}});
}

}  // namespace devsim
