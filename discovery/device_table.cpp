/*
 * Holds the discovered devices as rows of cell texts in the program's columns and, for the Wi-Fi
 * programs, one raw record slot per row. Each addDevice overload filters a parsed reply, builds
 * the row through makeRow with its cell-text mapper, fills the raw slot when the profile asks for
 * one, and then runs the row-added hook. rows_, versionLevels_ and the raw arrays share one row
 * index, so every add pushes to both vectors. Reads outside the table give empty texts or zeros.
 */
#include "discovery/device_table.h"

#include <algorithm>

#include "discovery/discovery_protocol.h"
#include "shell/fixed_field.h"

namespace {

// Static empty text that the mappers and cell return for missing cells, so a returned reference
// never dangles.
const std::string kEmpty;

// The record fields a cell of a Wi-Fi table shows; SourceIP and the row number
// are not record fields.
const std::string* wifiCellText(const DeviceInfo& s, ColumnField f) {
    // Number never reaches here, since makeRow writes the row number itself; Password and
    // DeviceMode have no Wi-Fi text.
    switch (f) {
        case ColumnField::SourceIP:
            return &s.SourceIP;
        case ColumnField::ModelName:
            return &s.ModelName;
        case ColumnField::DeviceName:
            return &s.DeviceName;
        case ColumnField::MacAddress:
            return &s.MacAddress;
        case ColumnField::IPAddress:
            return &s.IPAddress;
        case ColumnField::TcpPort:
            return &s.TcpPort;
        case ColumnField::UdpPort:
            return &s.UdpPort;
        case ColumnField::IPMode:
            return &s.IPMode;
        case ColumnField::WifiMode:
            return &s.WifiMode;
        case ColumnField::AuthMode:
            return &s.AuthMode;
        case ColumnField::EncryType:
            return &s.EncryType;
        case ColumnField::SSID:
            return &s.SSID;
        case ColumnField::Key:
            return &s.Key;
        case ColumnField::WPAPSK:
            return &s.WPAPSK;
        case ColumnField::ModuleVersion:
            return &s.ModuleVersion;
        case ColumnField::SubnetMask:
            return &s.SubnetMask;
        case ColumnField::Gateway:
            return &s.Gateway;
        case ColumnField::Number:
        case ColumnField::Password:
        case ColumnField::DeviceMode:
            break;
    }
    return &kEmpty;
}

// The LAN "IP Address" column is declared with ColumnField::SourceIP, so it shows the reply's
// sender.
const std::string* lanCellText(const LanDeviceInfo& s, ColumnField f) {
    switch (f) {
        case ColumnField::DeviceName:
            return &s.DeviceName;
        case ColumnField::MacAddress:
            return &s.MacAddress;
        case ColumnField::SourceIP:
            return &s.SourceIP;
        case ColumnField::Password:
            return &s.passwordState;
        case ColumnField::ModelName:
            return &s.ModelName;
        case ColumnField::DeviceMode:
            return &s.DeviceMode;
        default:
            break;
    }
    return &kEmpty;
}

// The Number column shows the 1-based position: the row at index 0 shows "1".
template <class Info, class CellText>
std::vector<std::string> makeRow(std::span<const ColumnDef> columns, std::size_t row,
                                 const Info& info, CellText text) {
    std::vector<std::string> cells;
    cells.reserve(columns.size());
    for (const ColumnDef& c : columns)
        cells.push_back(c.field == ColumnField::Number ? std::to_string(row + 1)
                                                       : *text(info, c.field));
    return cells;
}

// Fields written back into a rebuilt slot. In the new layout Key and WPAPSK
// were read from the same bytes, so writing both gives those bytes back; an
// empty text is never written, so a WPAPSK the parse skipped (old protocol)
// cannot wipe the key it shares the slot with.
constexpr std::array<RecordField, 15> kRebuiltFields{
    RecordField::ModelName, RecordField::DeviceName,    RecordField::MacAddress,
    RecordField::IPAddress, RecordField::TcpPort,       RecordField::UdpPort,
    RecordField::IPMode,    RecordField::WifiMode,      RecordField::AuthMode,
    RecordField::EncryType, RecordField::SSID,          RecordField::Key,
    RecordField::WPAPSK,    RecordField::ModuleVersion, RecordField::AutoDisconnect,
};

void writeBack(std::span<std::uint8_t> slot, const RecordLayout& layout, const DeviceInfo& s,
               RecordField f) {
    const FieldSlot& where = layout[f];
    const std::string& text = s.field(f);
    if (!where.present() || text.empty()) return;
    writeField(slot, static_cast<std::size_t>(where.offset), static_cast<std::size_t>(where.length),
               text);
}

}  // namespace

DeviceTable::DeviceTable(Deliverable program)
    : program_(program),
      profile_(&discoveryProfile(program)),
      raw_(std::make_unique<RawRecordTable>()) {}

// Only the first 17 characters of each side count, so a full "AA:BB:CC:DD:EE:FF" text is compared
// whole and shorter texts must match exactly.
bool DeviceTable::isListed(std::string_view mac) const {
    const int macColumn = columnOf(ColumnField::MacAddress);
    // A table without a MAC column cannot tell devices apart: nothing is listed twice.
    if (macColumn < 0) return false;
    const std::string_view want = mac.substr(0, std::min(mac.size(), kMacCompareLength));
    return std::any_of(rows_.begin(), rows_.end(), [&](const std::vector<std::string>& r) {
        const std::string_view have(r[static_cast<std::size_t>(macColumn)]);
        return have.substr(0, std::min(have.size(), kMacCompareLength)) == want;
    });
}

// With mgr's profile a model named "LanPRT-x" passes by prefix alone; with KT41WMgr's empty prefix
// only the listed names pass.
bool DeviceTable::acceptsType(std::string_view modelName) const {
    const auto& types = profile_->acceptedTypes;
    const auto& prefix = profile_->acceptedTypePrefix;
    if (types.empty() && prefix.empty()) return true;
    if (std::find(types.begin(), types.end(), modelName) != types.end()) return true;
    return !prefix.empty() && modelName.starts_with(prefix);
}

// None of the checks changes anything, so a rejected reply leaves the table as it was; a LAN table
// refuses Wi-Fi records.
bool DeviceTable::addDevice(const ModuleRecord& record, const DeviceInfo& sInfo) {
    if (profile_->rawSlot == RawSlotFill::None) return false;
    if (isListed(sInfo.MacAddress)) return false;
    if (!acceptsType(sInfo.ModelName)) return false;
    if (rowCount() >= kMaxDeviceRows) return false;

    // Taken before the push, row indexes the new row in every parallel array; the 100-row check
    // above keeps it inside the fixed-size raw arrays.
    const std::size_t row = rows_.size();
    rows_.push_back(makeRow(profile_->columns, row, sInfo, wifiCellText));
    versionLevels_.push_back(sInfo.VersionLevel);
    raw_->protocolVersion[row] = sInfo.ProtocolVersion;
    fillSlot(row, record, sInfo);
    // The hook runs after the slot is filled, so a view reacting to it already reads the row's
    // record.
    if (rowAdded_) rowAdded_(static_cast<int>(row));
    return true;
}

void DeviceTable::fillSlot(std::size_t row, const ModuleRecord& record, const DeviceInfo& sInfo) {
    auto& slot = raw_->records[row];
    // Zeroing first means bytes past the record and every field the rebuild skips read as zero.
    slot.fill(0);
    const std::span<std::uint8_t> rec(slot.data(), record.size());
    switch (profile_->rawSlot) {
        case RawSlotFill::None:
            return;
        case RawSlotFill::CopyReceived:
            std::copy(record.begin(), record.end(), slot.begin());
            return;
        case RawSlotFill::RebuildByVersion: {
            // VersionLevel 14 picks the new layout and adds SubnetMask and Gateway; 15 and above
            // also add WirelessMode; 13 writes only the fifteen common fields at the old offsets.
            const RecordLayout& layout =
                layoutFor(program_, sInfo.VersionLevel > 13 ? LayoutKind::New : LayoutKind::Old);
            for (RecordField f : kRebuiltFields) writeBack(rec, layout, sInfo, f);
            if (sInfo.VersionLevel > 13) {
                writeBack(rec, layout, sInfo, RecordField::SubnetMask);
                writeBack(rec, layout, sInfo, RecordField::Gateway);
            }
            if (sInfo.VersionLevel > 14) writeBack(rec, layout, sInfo, RecordField::WirelessMode);
            return;
        }
        case RawSlotFill::RebuildFullWidth:
            // Walks RecordField enum order from ModelName through WPAPSK, the same range parseQX41
            // reads.
            for (int f = 0; f <= static_cast<int>(RecordField::WPAPSK); ++f)
                writeBack(rec, kQX41RecordLayouts[0], sInfo, static_cast<RecordField>(f));
            return;
    }
}

bool DeviceTable::addDevice(LanDeviceInfo& sInfo) {
    if (profile_->rawSlot != RawSlotFill::None) return false;
    if (isListed(sInfo.MacAddress)) return false;
    if (rowCount() >= kMaxDeviceRows) return false;
    // Set only once the row is certain to be added, so a rejected reply leaves sInfo unchanged.
    sInfo.ModelName = lanModelName(sInfo.modelCode, sInfo.DeviceName);
    rows_.push_back(makeRow(profile_->columns, rows_.size(), sInfo, lanCellText));
    // The zero keeps versionLevels_ as long as rows_; LAN rows never write the raw table, so their
    // slot and protocol version read zero.
    versionLevels_.push_back(0);
    if (rowAdded_) rowAdded_(rowCount() - 1);
    return true;
}

// The raw table is zeroed in place, not reallocated; the row-added hook stays set.
void DeviceTable::clear() {
    rows_.clear();
    versionLevels_.clear();
    *raw_ = RawRecordTable{};
}

std::vector<std::string_view> DeviceTable::columnNames() const {
    std::vector<std::string_view> names;
    for (const ColumnDef& c : profile_->columns) names.push_back(c.title);
    return names;
}

// For example MacAddress is column 4 in mgr's table and column 2 in the LAN table.
int DeviceTable::columnOf(ColumnField field) const {
    const auto& cols = profile_->columns;
    const auto it = std::find_if(cols.begin(), cols.end(),
                                 [field](const ColumnDef& c) { return c.field == field; });
    return it == cols.end() ? -1 : static_cast<int>(it - cols.begin());
}

const std::string& DeviceTable::cell(int row, int column) const {
    if (row < 0 || row >= rowCount() || column < 0 || column >= columnCount()) return kEmpty;
    return rows_[static_cast<std::size_t>(row)][static_cast<std::size_t>(column)];
}

// The Number column is skipped by its empty fieldName; a row outside the table gives every pair an
// empty text.
std::vector<std::pair<std::string, std::string>> DeviceTable::rowFields(int row) const {
    std::vector<std::pair<std::string, std::string>> fields;
    for (int c = 0; c < columnCount(); ++c) {
        const ColumnDef& def = profile_->columns[static_cast<std::size_t>(c)];
        if (def.fieldName.empty()) continue;
        fields.emplace_back(std::string(def.fieldName), cell(row, c));
    }
    return fields;
}

std::span<const std::uint8_t, kRawSlotSize> DeviceTable::rawSlot(int row) const {
    static constexpr std::array<std::uint8_t, kRawSlotSize> kZeroSlot{};
    if (row < 0 || row >= rowCount()) return kZeroSlot;
    return raw_->records[static_cast<std::size_t>(row)];
}

// A row outside the table yields an all-zero record, copied from the static zero slot.
ModuleRecord DeviceTable::record(int row) const {
    ModuleRecord r{};
    const auto slot = rawSlot(row);
    std::copy_n(slot.begin(), r.size(), r.begin());
    return r;
}

std::uint8_t DeviceTable::protocolVersion(int row) const {
    if (row < 0 || row >= rowCount()) return 0;
    return raw_->protocolVersion[static_cast<std::size_t>(row)];
}

int DeviceTable::versionLevel(int row) const {
    if (row < 0 || row >= rowCount()) return 0;
    return versionLevels_[static_cast<std::size_t>(row)];
}

// The texts are read at call time, so ModelName is filled only after a successful addDevice.
std::array<std::pair<std::string_view, std::string>, 3> lanDebugBoxes(const LanDeviceInfo& s) {
    return {{{"sInfo.DeviceName", s.DeviceName},
             {"sInfo.ModelName", s.ModelName},
             {"sInfo.DeviceMode", s.DeviceMode}}};
}
