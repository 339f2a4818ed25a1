#pragma once
// Shared driving code of the discovery fuzz targets. An input is cut into
// datagrams by two-byte little-endian length prefixes (a prefix running past
// the input takes the rest), each copied into its own exactly-sized buffer so
// that the sanitizers see any read past a datagram's end. Violated invariants
// abort, so the fuzzer reports them like crashes.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <span>
#include <vector>

#include "discovery/device_table.h"
#include "discovery/discovery_protocol.h"

namespace fuzz {

class Datagrams {
  public:
    Datagrams(const std::uint8_t* data, std::size_t size) : in_(data, size) {}

    std::optional<std::vector<std::uint8_t>> next() {
        if (in_.size() < 2) return std::nullopt;
        const std::size_t want = in_[0] | (static_cast<std::size_t>(in_[1]) << 8);
        in_ = in_.subspan(2);
        const std::size_t n = want < in_.size() ? want : in_.size();
        std::vector<std::uint8_t> d(in_.begin(), in_.begin() + static_cast<std::ptrdiff_t>(n));
        in_ = in_.subspan(n);
        return d;
    }

  private:
    std::span<const std::uint8_t> in_;
};

inline void require(bool ok) {
    if (!ok) std::abort();
}

// Every text a parse yields fits its widest slot, and the table never grows
// past its cap.
inline void checkParsed(Deliverable program, const DeviceInfo& s) {
    for (int f = 0; f < kRecordFieldCount; ++f) {
        std::size_t widest = 0;
        for (const RecordLayout& l : recordLayouts(program))
            if (l.fields[static_cast<std::size_t>(f)].length > static_cast<int>(widest))
                widest = static_cast<std::size_t>(l.fields[static_cast<std::size_t>(f)].length);
        const std::string& text = s.field(static_cast<RecordField>(f));
        require(text.size() <= widest);
    }
}

// The receive loop of a Wi-Fi program over the datagrams of one input.
inline void runWifi(Deliverable program, const std::uint8_t* data, std::size_t size) {
    ReplyClassifier replies(program);
    DeviceTable table(program);
    Datagrams in(data, size);
    std::uint32_t sender = 0xC0A80100;
    while (auto d = in.next()) {
        Classified c = replies.classify(*d);
        if (c.kind == Classified::Kind::FollowUp) {
            const auto reply = in.next();
            c = replies.classifyFollowUp(reply ? std::span<const std::uint8_t>(*reply)
                                               : std::span<const std::uint8_t>());
        }
        if (c.kind != Classified::Kind::Record) continue;
        require(c.record.protocolVersion == 0 || replies.isNewFormat() ||
                program == Deliverable::KT41WMgr);
        DeviceInfo s;
        if (parseResponse(program, c.record, ++sender, s) != 0) continue;
        checkParsed(program, s);
        table.addDevice(c.record.bytes, s);
        require(table.rowCount() <= kMaxDeviceRows);
    }
    for (int r = 0; r < table.rowCount(); ++r) {
        const auto fields = table.rowFields(r);
        require(fields.size() + 1 == static_cast<std::size_t>(table.columnCount()));
    }
}

}  // namespace fuzz
