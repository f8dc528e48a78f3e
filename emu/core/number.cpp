/*
 * Turns text into bounded unsigned numbers; ParseNumber and ParseSize share one digit loop and
 * differ in limit and result type.
 */
#include "core/number.h"

namespace emu {

static std::optional<uint64_t> Parse(std::string_view text, uint64_t most) {
  bool hex = text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X');
  if (hex) text.remove_prefix(2);
  if (text.empty()) return std::nullopt;
  uint64_t value = 0;
  for (char c : text) {
    int digit = c >= '0' && c <= '9'          ? c - '0'
                : hex && c >= 'a' && c <= 'f' ? c - 'a' + 10
                : hex && c >= 'A' && c <= 'F' ? c - 'A' + 10
                                              : -1;
    // Tested before multiplying, so value cannot wrap: at the last digit of "4294967296" it is
    // 429496729, above (4294967295 - 6) / 10 = 429496728.
    if (digit < 0 || value > (most - uint64_t(digit)) / (hex ? 16 : 10)) return std::nullopt;
    value = value * (hex ? 16 : 10) + uint64_t(digit);
  }
  return value;
}

std::optional<uint32_t> ParseNumber(std::string_view text) {
  auto value = Parse(text, 0xFFFFFFFFu);
  if (!value) return std::nullopt;
  return uint32_t(*value);
}

std::optional<uint64_t> ParseSize(std::string_view text) { return Parse(text, INT64_MAX); }

}  // namespace emu
