// A module's answer to a TFTP write request or data block, as the upload
// reads it (at most 100 bytes of the datagram), checked against the block it
// should acknowledge.

#include <algorithm>
#include <string>
#include <vector>

#include "tests/fuzz/fuzz_harness.h"
#include "webimage/tftp_packets.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 2) return 0;
    // The first two bytes: the block the answer should acknowledge.
    const auto block = static_cast<std::uint16_t>(data[0] << 8 | data[1]);
    const std::size_t length = std::min(size - 2, kTftpAnswerMax);
    const std::vector<std::uint8_t> answer(data + 2, data + 2 + length);
    const bool ack = isTftpAck(answer, block);
    fuzz::require(ack == (answer.size() == 4 && answer[0] == 0 && answer[1] == 4 &&
                          answer[2] == (block >> 8) && answer[3] == (block & 0xFF)));
    // One answer never acknowledges two blocks.
    if (ack) fuzz::require(!isTftpAck(answer, static_cast<std::uint16_t>(block + 1)));
    // The answer's bytes as a file name: the request still has its length.
    const std::string_view name(reinterpret_cast<const char*>(answer.data()), answer.size());
    const std::string_view file = tftpFileName(name);
    fuzz::require(file.size() <= name.size());
    fuzz::require(tftpWriteRequest(file, length).size() ==
                  file.size() + std::to_string(length).size() + 16);
    return 0;
}
