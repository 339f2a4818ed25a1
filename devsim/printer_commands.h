#pragma once
// The printer's own command set, as the simulated printers answer it over
// every carrier (USB printer class, TCP 9100, virtual COM port):
//
//   GS g 4 n                 (1D 67 34 n)         read the value with code n
//   GS g 8 n <digits> NUL    (1D 67 38 n ...)     set the value with code n
//   GS g u n l NUL           (1D 67 75 6E 6C 00)  unlock: opens a set block
//   GS g l c k NUL           (1D 67 6C 63 6B 00)  lock: closes it
//   GS I n                   (1D 49 n)            transmit printer ID
//
// An answer is "_", the value as ASCII text and a 0 byte, sent as it is: a
// tool that reads a fixed count takes what came, and whatever is left over
// stays in the line as it would on a real printer.
//
// Bytes come as they arrive: a command may be split over several reads, or
// several may come in one. The value text of a set ends at its 0 byte, at a
// control byte (the GS of the next command: the Ethernet switch sends its
// restart code with no value, and a 21-character code-page name fills the
// language model's 25 bytes with no room for the 0), or when the command
// reaches its fixed length. NUL bytes between commands are the zero padding
// of fixed-length sets and are skipped without a word; any other byte that
// starts no command is logged as unknown and skipped.
//
// A set is applied only inside an unlock ... lock block; outside one it is
// logged and dropped. The value code 0x30 is both the print density and the
// printer ID that the tools read: the printer answers its density to both.
// Code 0x2B is switch bank 5, which also holds the Thai print mode (249 is
// 3-pass, 255 is 1-pass).
//
// PrinterCommands is not thread-safe: whoever owns one locks around it.

#include <array>
#include <cstddef>
#include <cstdint>
#include <map>
#include <set>
#include <span>
#include <string>
#include <vector>

namespace devsim {

inline constexpr std::uint8_t kPrinterGs = 0x1D;
inline constexpr std::uint8_t kPrinterAnswerHeader = 0x5F;  // '_'

// Value codes of GS g 4 n / GS g 8 n.
inline constexpr std::uint8_t kValueSwitch1 = 0x27;
inline constexpr std::uint8_t kValueSwitch2 = 0x28;
inline constexpr std::uint8_t kValueSwitch3 = 0x29;
inline constexpr std::uint8_t kValueSwitch4 = 0x2A;
inline constexpr std::uint8_t kValueSwitch5 = 0x2B;  // also the Thai print mode
inline constexpr std::uint8_t kValueHoursPowered = 0x10;
inline constexpr std::uint8_t kValueCutPaperCount = 0x15;
inline constexpr std::uint8_t kValueDensity = 0x30;  // also read as the printer ID
inline constexpr std::uint8_t kValueLanguageModel = 0x24;
inline constexpr std::uint8_t kValueCodePage = 0x21;
inline constexpr std::uint8_t kValueCharacterSet = 0x22;
inline constexpr std::uint8_t kValueFont8x16 = 0x25;
// Set with no value inside a block: the printer takes its switches and
// restarts (the last step of the switch to Ethernet).
inline constexpr std::uint8_t kValueRestart = 0x34;

// Printer ID codes of GS I n.
inline constexpr std::uint8_t kIdModelName = 0x43;
inline constexpr std::uint8_t kIdFirmwareRevision = 0x41;
inline constexpr std::uint8_t kIdFontRom = 0x45;

inline constexpr std::uint8_t kThaiThreePass = 249;
inline constexpr std::uint8_t kThaiOnePass = 255;

struct PrinterState {
    // SW1..SW5; bit k-1 of a bank is switch k, a set bit is "OFF".
    std::array<std::uint8_t, 5> switches{0, 0, 0, 0, kThaiOnePass};
    // Information, answered as text exactly as held.
    std::string modelName = "KT410";
    std::string firmwareRevision = "1.00";
    std::string hoursPowered = "0";
    std::string cutPaperCount = "0";
    std::string languageModel = "Standard";
    std::string fontRom = "ANK 12x24";
    int codePage = 0;
    int characterSet = 0;
    int density = 0;
    int font8x16 = 1;  // 0 on, 1 off
    bool unlocked = false;
    int restarts = 0;  // restart codes taken inside a block
};

struct PrinterFaults {
    std::set<std::uint8_t> silentValueCodes;  // GS g 4 n taken, nothing answered
    std::set<std::uint8_t> silentIdCodes;     // GS I n taken, nothing answered
    // GS g 4 n answered with exactly these bytes instead of the value (a bank
    // of "_300", an answer without its header, ...).
    std::map<std::uint8_t, std::string> valueAnswers;
};

struct PrinterSetup {
    PrinterState state;
    PrinterFaults faults;
};

struct PrinterLogEntry {
    enum class Kind { ReadValue, SetValue, Unlock, Lock, PrinterId, Unknown };
    enum class Outcome {
        Answered,     // a read that was answered
        Silenced,     // a read a fault kept unanswered
        NoSuchValue,  // a read or set of a code the printer does not have
        Applied,      // a set taken, an unlock or lock
        Locked,       // a set outside an unlock ... lock block, dropped
        Refused,      // a set of a read-only code or of a value out of range
        Skipped,      // unknown bytes
    };
    Kind kind = Kind::Unknown;
    Outcome outcome = Outcome::Skipped;
    std::uint8_t code = 0;            // n of the command
    std::string text;                 // the value text of a set
    std::vector<std::uint8_t> bytes;  // the command as received

    bool operator==(const PrinterLogEntry&) const = default;
};

// One line for a person: "read 0x27 answered", "set 0x21 \"19\" applied", ...
std::string describe(const PrinterLogEntry& entry);

class PrinterCommands {
  public:
    explicit PrinterCommands(PrinterSetup setup = {});

    // Takes the command at the front of `pending`, appends its answer (if
    // any) to `answer` and gives how many bytes it took; 0 when the front is
    // the beginning of a command whose rest has not come yet.
    std::size_t take(std::span<const std::uint8_t> pending, std::vector<std::uint8_t>& answer);

    // For a carrier that has nothing else to say: keeps what does not yet
    // make a whole command and gives the answers to everything that does.
    std::vector<std::uint8_t> feed(std::span<const std::uint8_t> bytes);

    const PrinterState& state() const { return state_; }
    void setState(const PrinterState& state) { state_ = state; }
    const PrinterFaults& faults() const { return faults_; }
    void setFaults(const PrinterFaults& faults) { faults_ = faults; }
    const std::vector<PrinterLogEntry>& log() const { return log_; }
    void clearLog() { log_.clear(); }

  private:
    std::size_t readValue(std::span<const std::uint8_t> pending, std::vector<std::uint8_t>& answer);
    std::size_t setValue(std::span<const std::uint8_t> pending);
    std::size_t printerId(std::span<const std::uint8_t> pending, std::vector<std::uint8_t>& answer);
    std::size_t keyword(std::span<const std::uint8_t> pending, PrinterLogEntry::Kind kind);
    std::size_t unknown(std::span<const std::uint8_t> pending);
    PrinterLogEntry::Outcome apply(std::uint8_t code, const std::string& text);
    void record(PrinterLogEntry::Kind kind, PrinterLogEntry::Outcome outcome, std::uint8_t code,
                std::string text, std::span<const std::uint8_t> bytes);

    PrinterState state_;
    PrinterFaults faults_;
    std::vector<PrinterLogEntry> log_;
    std::vector<std::uint8_t> pending_;  // feed() only
};

}  // namespace devsim
