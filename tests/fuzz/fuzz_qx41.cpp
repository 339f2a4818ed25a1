// QX41WMgr's reply classification, record parse and device table, fed a
// sequence of datagrams.

#include "tests/fuzz/fuzz_harness.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::runWifi(Deliverable::QX41WMgr, data, size);
    return 0;
}
