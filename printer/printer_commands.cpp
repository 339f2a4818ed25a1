#include "printer/printer_commands.h"

#include <algorithm>
#include <stdexcept>
#include <string>

std::vector<std::uint8_t> setValueCommand(ValueCode code, std::string_view text) {
    const std::size_t length = valueCodeRow(code).setLength;
    if (length == 0) throw std::invalid_argument("value code is read-only");
    // The printer takes the command by its length, not by the terminating
    // zero: a long name fills the slot up to the last byte.
    std::vector<std::uint8_t> bytes(length, 0);
    bytes[0] = kGs;
    bytes[1] = 0x67;
    bytes[2] = kSetValueFunction;
    bytes[3] = static_cast<std::uint8_t>(code);
    const std::size_t n = std::min(text.size(), length - 4);
    std::copy_n(text.begin(), n, bytes.begin() + 4);
    return bytes;
}

std::vector<std::uint8_t> setValueCommand(ValueCode code, unsigned value) {
    return setValueCommand(code, std::to_string(value));
}
