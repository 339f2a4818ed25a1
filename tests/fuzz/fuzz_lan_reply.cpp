// A LAN module's reply to a $G command: framed, then stored into the settings
// record the way the reading stores it (a long value runs on into the fields
// that follow, never past the record).

#include <string>
#include <string_view>

#include "lan/lan_settings.h"
#include "lan/reply_frame.h"
#include "tests/fuzz/fuzz_harness.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    // The first byte picks the field; the rest is the segment as received.
    const auto field = static_cast<LanField>(data[0] % kLanFields.size());
    const std::string_view received(reinterpret_cast<const char*>(data + 1), size - 1);
    std::string text = "previous";
    const int length = parseReplyFrame(received, text);
    if (length < 0) {
        fuzz::require(length == -2 && text == "previous");
        return 0;
    }
    fuzz::require(static_cast<std::size_t>(length) + 3 == received.size());
    fuzz::require(text.size() <= static_cast<std::size_t>(length));
    LanSettings s;
    s.storeReply(field, text.size() > 3 ? std::string_view(text).substr(3) : std::string_view());
    fuzz::require(s.get(field).size() <= lanFieldInfo(field).width);
    return 0;
}
