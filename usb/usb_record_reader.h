#pragma once
// What the printer sends, taken apart without touching the device: the
// record assembled from the chunks of successive reads, the link answer, the
// read-back comparison and the debug dump's text. Kept free of I/O so that it
// can be fuzzed.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "discovery/module_record.h"
#include "usb/usb_model_table.h"

inline constexpr std::size_t kUsbChunkSize = 64;

// Collects the 256 record bytes from the reads of one attempt.
class RecordAssembler {
  public:
    explicit RecordAssembler(RecordReadStyle style) : style_(style) {}

    // How many bytes the next read may take: a chunk, never past the record.
    std::size_t nextReadSize() const;
    // Takes the bytes of one read. Returns true when the read was still
    // searching for the record's start (the caller traces it).
    bool take(std::span<const std::uint8_t> bytes);
    bool complete() const { return fill_ == record_.size(); }
    std::size_t fill() const { return fill_; }
    const ModuleRecord& record() const { return record_; }
    // Clears the buffer for the next attempt.
    void reset();

  private:
    RecordReadStyle style_;
    ModuleRecord record_{};
    std::size_t fill_ = 0;
    bool startFound_ = false;
    bool sawData_ = false;
};

// Whether two bytes begin a record: the first letters of the device types a
// record carries in its ModelName slot.
bool beginsRecord(std::span<const std::uint8_t> bytes);

enum class LinkState { Connected, Disconnected, Unknown };

// The link answer: a header byte, then "CONNECTED" or a text beginning with
// "DISCONNEC"; nine characters compared, letter case ignored.
LinkState classifyLinkAnswer(std::span<const std::uint8_t> answer);

// How many bytes of a field count when a record is compared with another or
// copied into the settings window: one less than the read length for the
// first ten fields (their NUL), the read length for the others; 0 for the
// single bytes that are not compared (WirelessMode, UsingPing).
std::size_t recordCompareLength(RecordField field);

// Compares a record read back with the one written, field by field in the
// order the printer's settings are checked, each over its compare length at
// its place in `layout`; fields the layout lacks are skipped and the MAC
// address is compared without letter case. Returns the first differing
// field, none when they agree.
std::optional<RecordField> firstDifference(const ModuleRecord& written,
                                           const ModuleRecord& readBack,
                                           const RecordLayout& layout);

// The bytes the debug dump must not show: the key slot(s) of the layout the
// record's own model name and version select. Empty range: nothing masked.
struct ByteRange {
    std::size_t begin = 0;
    std::size_t end = 0;
    bool contains(std::size_t i) const { return i >= begin && i < end; }
};
ByteRange keyBytes(std::span<const std::uint8_t> record);

// One block of the debug dump: "\n<ctime line>Data length=N", one
// "\nReadData[i]\t\t= 0xXX" line per byte, "\nEND\n". `timeLine` is the
// ctime text including its line feed. Bytes inside `masked` print as "0x**".
std::string formatReadDump(std::span<const std::uint8_t> bytes, std::string_view timeLine,
                           ByteRange masked = {});
