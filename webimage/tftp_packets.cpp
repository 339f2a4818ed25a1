/*
 * Builds the datagrams of a TFTP write and checks the answers to them. Each opcode is two
 * big-endian bytes with a zero high byte, and text fields end in a NUL. The write request carries
 * the transfer size as decimal text. An acknowledgement is recognised only in its exact four-byte
 * form.
 */
#include "webimage/tftp_packets.h"

#include <algorithm>
#include <string>

namespace {
constexpr std::uint8_t kWriteRequest = 2;
constexpr std::uint8_t kData = 3;
constexpr std::uint8_t kAck = 4;

// TFTP strings carry no length, so every field is closed by a zero byte.
void append(std::vector<std::uint8_t>& packet, std::string_view text) {
    packet.insert(packet.end(), text.begin(), text.end());
    packet.push_back(0);
}
}  // namespace

std::string_view tftpFileName(std::string_view path) {
    // Both separators and the drive colon count: "C:\web\site.anf" gives "site.anf", and a bare
    // name comes back unchanged.
    const std::size_t cut = path.find_last_of("/\\:");
    return cut == std::string_view::npos ? path : path.substr(cut + 1);
}

std::vector<std::uint8_t> tftpWriteRequest(std::string_view fileName, std::uint64_t size) {
    std::vector<std::uint8_t> packet{0, kWriteRequest};
    append(packet, fileName);
    append(packet, "octet");
    append(packet, "tsize");
    // Decimal text, so a 1536-byte file is announced as "1536".
    append(packet, std::to_string(size));
    return packet;
}

std::vector<std::uint8_t> tftpDataPacket(std::uint16_t block, std::span<const std::uint8_t> bytes) {
    // Value-initialised, so packet[0] is already the opcode's zero high byte. An empty span gives
    // a 4-byte packet, the form of an empty last block.
    std::vector<std::uint8_t> packet(4 + bytes.size());
    packet[1] = kData;
    packet[2] = static_cast<std::uint8_t>(block >> 8);
    packet[3] = static_cast<std::uint8_t>(block);
    std::copy(bytes.begin(), bytes.end(), packet.begin() + 4);
    return packet;
}

bool isTftpAck(std::span<const std::uint8_t> answer, std::uint16_t block) {
    // Longer answers are refused as well; block 0x0102 must arrive as 01 02.
    return answer.size() == 4 && answer[0] == 0 && answer[1] == kAck &&
           answer[2] == static_cast<std::uint8_t>(block >> 8) &&
           answer[3] == static_cast<std::uint8_t>(block);
}
