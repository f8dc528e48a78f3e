/*
 * Decodes one character, leaving the sequence check to isUTF8Char; a byte that fails it comes back
 * as its own value with length 1.
 */
#include "text/text.h"

uint32_t UTF8ToUTF32(const char* p, uint8_t* length) {
  if (length != nullptr) *length = 1;
  if (p == nullptr) return 0;
  auto* s = reinterpret_cast<const uint8_t*>(p);
  uint8_t size;
  if (isUTF8Char(p, &size) == 0) return s[0];
  if (length != nullptr) *length = size;
  switch (size) {
    case 2:
      // 0xC3 0xA9 gives 3 << 6 | 0x29 = 0xE9.
      return uint32_t(s[0] & 0x1F) << 6 | (s[1] & 0x3F);
    case 3:
      return uint32_t(s[0] & 0x0F) << 12 | uint32_t(s[1] & 0x3F) << 6 | (s[2] & 0x3F);
    default:
      return uint32_t(s[0] & 0x07) << 18 | uint32_t(s[1] & 0x3F) << 12 |
             uint32_t(s[2] & 0x3F) << 6 | (s[3] & 0x3F);
  }
}
