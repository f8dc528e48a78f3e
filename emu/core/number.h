// Numbers as tapemu reads them, in options and scripts alike: decimal, or hexadecimal after "0x",
// unsigned 32-bit, with nothing around them (no sign, no space; "010" is ten).
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace emu {

std::optional<uint32_t> ParseNumber(std::string_view text);
// The same for a size in bytes, which for a recording reaches beyond 4 GiB: up to INT64_MAX.
std::optional<uint64_t> ParseSize(std::string_view text);

}  // namespace emu
