#pragma once
// The TFTP datagrams of a web image upload (octet mode, with the transfer
// size option): what we send, and the only answers a module gives.

#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

inline constexpr std::uint16_t kTftpPort = 69;
inline constexpr std::size_t kTftpBlockSize = 512;
// An answer is read into a buffer of this size; anything longer is cut.
inline constexpr std::size_t kTftpAnswerMax = 100;

// What follows the last "/", "\" or ":" of a path.
std::string_view tftpFileName(std::string_view path);

// 00 02, name, 00, "octet", 00, "tsize", 00, size in decimal, 00.
std::vector<std::uint8_t> tftpWriteRequest(std::string_view fileName, std::uint64_t size);

// 00 03, block number (big-endian), up to 512 bytes.
std::vector<std::uint8_t> tftpDataPacket(std::uint16_t block, std::span<const std::uint8_t> bytes);

// Exactly 00 04 and the block number, nothing more. The modules acknowledge the
// write request with block 0 and never with an option acknowledgement.
bool isTftpAck(std::span<const std::uint8_t> answer, std::uint16_t block);
