#pragma once
// A LAN module's serial side while its loader runs. The module's serial port
// is wired to a COM port of the PC; here it is a pty that ModuleSerialLoader
// owns, under a root directory of its own,
//
//   ROOT/dev/ttyS0 (or ttyUSBn, ttyACMn) -> /dev/pts/M   (the slave side, raw)
//
// so a tool pointed at PRINTERMGR_DEV=ROOT/dev lists and opens it as a real
// serial port. The loader is started by "$SYCS" on the module's command port
// (LanModuleServer::setSerialLoaderStart, or startLoader() directly); then,
// on a thread of its own:
//
//   1. it sends its menu, which offers "Update" on "U";
//   2. "U" answers with a line holding "Downloading" and starts an XMODEM
//      receiver in checksum mode: NAK every start interval until the first
//      block comes;
//   3. each 132-byte block (SOH, number, 255 - number, 128 data bytes, sum of
//      the data bytes modulo 256) is checked: a good block with the expected
//      number (counting from 1, modulo 256) is stored and gets ACK; a repeat
//      of the previous block gets ACK and is not stored again (its ACK was
//      lost on the line); a bad complement, a bad checksum or a number out of
//      sequence gets NAK. A block cut short by a silence of the block time-out
//      is thrown away with NAK, and so is a silence after a block: that is how
//      a receiver makes the sender repeat a block whose ACK it never saw;
//   4. EOT gets ACK and a completion text; the transfer is done and the image
//      holds every stored block, the padding of the last one included;
//   5. the "U" that follows restarts the module with its new firmware: the
//      loader is over until the next "$SYCS".
//
// A loader left waiting (no first block, or the sender gone silent) gives up
// after a number of time-outs and shows its menu again.

#include <termios.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace devsim {

// How the loader misbehaves on purpose.
struct SerialLoaderFaults {
    bool nakEveryBlock = false;      // every block, good or bad, gets NAK and is not stored
    bool startWithC = false;         // asks for the CRC variant ('C') instead of NAK at the start
    bool noMenu = false;             // "$SYCS" starts nothing: no menu, no answer to "U"
    bool menuWithoutUpdate = false;  // the menu offers no "Update" and "U" does nothing
    // The n-th block of the file (1 for the first, counted across the wrap of
    // the block number) is stored but its ACK is lost, once.
    int dropAckOfBlock = 0;
    // Every ACK and NAK to a block leaves this late.
    std::chrono::milliseconds answerDelay{0};
};

// The loader's own waits. The defaults sit inside the PC side's: the menu
// comes well within the two seconds it collects after "$SYCS", a start NAK
// every second, and a block time-out below the 20 s it waits for an answer,
// so that a lost ACK is made good before the sender gives up.
struct SerialLoaderTiming {
    std::chrono::milliseconds menuDelay{200};       // "$SYCS" to the menu: the loader starts
    std::chrono::milliseconds startInterval{1000};  // between the NAKs (or Cs) of the start
    std::chrono::milliseconds blockTimeout{10000};  // silence in or after a block, then NAK
    int startTries = 60;                            // start NAKs before it shows its menu again
    int blockTimeouts = 10;                         // time-outs in a row before the same
};

struct SerialLoaderSetup {
    std::string nodeName = "ttyS";  // "ttyS", "ttyUSB" or "ttyACM"
    int index = -1;                 // n of the node; -1 takes the lowest one free under the root
    SerialLoaderTiming timing;
    SerialLoaderFaults faults;
};

enum class LoaderPhase {
    Off,          // the module runs its firmware: the serial side is quiet
    Menu,         // the menu was sent, waiting for "U"
    Receiving,    // the XMODEM receiver runs
    Transferred,  // EOT was answered, waiting for the final "U"
    Restarted,    // the final "U" came: the module restarts with the new image
};
const char* loaderPhaseName(LoaderPhase p);

struct LoaderBlock {
    enum class Verdict {
        Stored,
        Repeat,         // the previous block again: ACK, not stored twice
        BadComplement,  // number and complement do not add up to 255
        BadChecksum,
        OutOfSequence,
        Refused,  // nakEveryBlock
        Short,    // cut off by the block time-out
    };
    std::uint8_t number = 0;
    std::uint8_t complement = 0;
    std::uint8_t checksum = 0;
    Verdict verdict = Verdict::Stored;
    std::uint8_t answer = 0;  // ACK, NAK, or 0 when the answer was dropped
};
const char* verdictName(LoaderBlock::Verdict v);

struct LoaderLogEntry {
    enum class Direction { Received, Sent };
    Direction direction = Direction::Received;
    std::vector<std::uint8_t> bytes;
    std::chrono::steady_clock::time_point at;
};

class ModuleSerialLoader {
  public:
    static constexpr std::uint8_t kSoh = 0x01;
    static constexpr std::uint8_t kEot = 0x04;
    static constexpr std::uint8_t kAck = 0x06;
    static constexpr std::uint8_t kNak = 0x15;
    static constexpr std::uint8_t kCrcRequest = 'C';
    static constexpr std::size_t kBlockSize = 132;
    static constexpr std::size_t kDataSize = 128;

    // Throws std::runtime_error when the pty cannot be made, the node name is
    // not a serial one, or the asked node is taken under the root.
    ModuleSerialLoader(const std::filesystem::path& root, SerialLoaderSetup setup);
    // Stops the thread, closes the pty and removes the node.
    ~ModuleSerialLoader();
    ModuleSerialLoader(const ModuleSerialLoader&) = delete;
    ModuleSerialLoader& operator=(const ModuleSerialLoader&) = delete;

    // What "$SYCS" does to the module: (re)starts the loader. Any thread.
    void startLoader();

    std::filesystem::path nodePath() const;  // ROOT/dev/ttyS0 (the symlink)
    std::filesystem::path ptyPath() const;   // /dev/pts/M it points to
    std::filesystem::path devRoot() const;   // ROOT/dev (PRINTERMGR_DEV)
    std::string nodeName() const;            // "ttyS0"

    // Safe while the loader runs.
    std::size_t loaderStarts() const;  // "$SYCS" seen
    LoaderPhase phase() const;
    // The stored blocks' data, 128 bytes each, as the last transfer left it.
    std::vector<std::uint8_t> image() const;
    std::vector<LoaderBlock> blocks() const;  // every block of the last transfer, as it came
    std::vector<LoaderLogEntry> log() const;  // both directions, in order
    std::vector<std::uint8_t> sent() const;   // every byte the loader sent, in order
    std::vector<std::uint8_t> received() const;
    // The line speed the port was set to when the last bytes arrived (B0
    // before any): what the tool opened it with.
    speed_t lineSpeed() const;

    // False when the condition has not come within `timeout`.
    bool waitForPhase(LoaderPhase phase, std::chrono::milliseconds timeout) const;
    bool waitForReceived(std::size_t count, std::chrono::milliseconds timeout) const;
    bool waitForSent(std::size_t count, std::chrono::milliseconds timeout) const;

  private:
    struct State;
    std::unique_ptr<State> state_;
};

}  // namespace devsim
