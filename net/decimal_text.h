#pragma once
// Whole numbers as the windows' edit fields convert them: an optional sign,
// then decimal digits only, and the value must fit a signed 32-bit integer.

#include <cstdint>
#include <optional>
#include <string_view>

std::optional<std::int32_t> parseDecimal(std::string_view text);
