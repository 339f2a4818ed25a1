#pragma once
// The device table behind the main window's list and mgrctl's search output:
// rows of cell texts in the program's columns, and for the Wi-Fi programs the
// RawRecordTable that the settings windows are filled from. Qt-free; the main
// window wraps it in an item model and calls addDevice on the GUI thread.

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "discovery/device_info.h"
#include "discovery/discovery_profile.h"
#include "discovery/module_record.h"
#include "shell/deliverable.h"

inline constexpr int kMaxDeviceRows = 100;
inline constexpr std::size_t kRawSlotSize = 384;
// Duplicates are recognised by this many characters of the MAC text.
inline constexpr std::size_t kMacCompareLength = 17;

// One slot per table row; the first 256 bytes hold the row's ModuleRecord.
struct RawRecordTable {
    std::array<std::array<std::uint8_t, kRawSlotSize>, kMaxDeviceRows> records{};
    std::array<std::uint8_t, kMaxDeviceRows> protocolVersion{};
};

class DeviceTable {
  public:
    explicit DeviceTable(Deliverable program);

    Deliverable program() const { return program_; }
    const DiscoveryProfile& profile() const { return *profile_; }

    // Wi-Fi programs. Adds a row unless the MAC is listed already, the
    // ModelName is not an accepted type, or 100 rows are listed; fills the row's
    // raw slot as the profile says. Returns whether a row was added.
    bool addDevice(const ModuleRecord& record, const DeviceInfo& sInfo);

    // QXLanMgr. Drops a listed MAC (sInfo untouched); otherwise sets
    // sInfo.ModelName from the model code and the device name and adds the row
    // (none past 100). Returns whether a row was added; with the -d switch the
    // caller then shows lanDebugBoxes(sInfo).
    bool addDevice(LanDeviceInfo& sInfo);

    // Empties the table and every raw slot (a new search starts from nothing).
    void clear();

    // Called with the new row's index after addDevice added it, so a view
    // can show the row before the next reply is handled.
    void setRowAddedHook(std::function<void(int row)> hook) { rowAdded_ = std::move(hook); }

    int rowCount() const { return static_cast<int>(rows_.size()); }
    int columnCount() const { return static_cast<int>(profile_->columns.size()); }
    std::vector<std::string_view> columnNames() const;
    // Index of the column showing `field`, -1 when the program has none.
    int columnOf(ColumnField field) const;
    // The empty text outside the table.
    const std::string& cell(int row, int column) const;
    // (field name, cell text) for every column but the row number, in column order.
    std::vector<std::pair<std::string, std::string>> rowFields(int row) const;

    // Row accessors; a row outside the table reads as zeros.
    std::span<const std::uint8_t, kRawSlotSize> rawSlot(int row) const;
    ModuleRecord record(int row) const;
    std::uint8_t protocolVersion(int row) const;
    int versionLevel(int row) const;
    const RawRecordTable& rawRecordTable() const { return *raw_; }

  private:
    bool isListed(std::string_view mac) const;
    bool acceptsType(std::string_view modelName) const;
    void fillSlot(std::size_t row, const ModuleRecord& record, const DeviceInfo& sInfo);

    Deliverable program_;
    const DiscoveryProfile* profile_;
    std::vector<std::vector<std::string>> rows_;
    std::vector<int> versionLevels_;
    std::unique_ptr<RawRecordTable> raw_;  // 38 KB: kept off the caller's stack
    std::function<void(int)> rowAdded_;
};

// QXLanMgr's -d switch: the three boxes shown after a row was added, as
// (caption, text) in the order shown.
std::array<std::pair<std::string_view, std::string>, 3> lanDebugBoxes(const LanDeviceInfo& sInfo);
