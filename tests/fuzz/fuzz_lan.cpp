// QXLanMgr's tagged reply: the whole input is one datagram, and a parsed reply
// goes on into the device table.

#include <string>
#include <vector>

#include "tests/fuzz/fuzz_harness.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::vector<std::uint8_t> datagram(data, data + size);
    LanDeviceInfo s;
    const int result = parseLanResponse(datagram, 0xC0A80117, s, [](const std::string& name) {
        fuzz::require(name.size() <= kLanDeviceNameMax);
    });
    if (result != 0) return 0;
    fuzz::require(s.MacAddress.empty() || s.MacAddress.size() == 17);
    fuzz::require(s.modelCode <= 0xFFFF);
    DeviceTable table(Deliverable::QXLanMgr);
    fuzz::require(table.addDevice(s));
    fuzz::require(!s.ModelName.empty() && s.ModelName.size() <= kLanDeviceNameMax);
    return 0;
}
