/*
 * Encodes one code point into a local array first, so that either output pointer may be null.
 */
#include "text/text.h"

int32_t UTF32ToUTF8(uint32_t cp, char* out, uint8_t* length) {
  uint8_t bytes[4];
  uint8_t size;
  if (cp < 0x80) {
    bytes[0] = uint8_t(cp);
    size = 1;
  } else if (cp < 0x800) {
    // For example, 0xE9 gives 0xC0 | 3 = 0xC3, then 0x80 | 0x29 = 0xA9.
    bytes[0] = uint8_t(0xC0 | cp >> 6);
    bytes[1] = uint8_t(0x80 | (cp & 0x3F));
    size = 2;
  } else if (cp < 0x10000) {
    bytes[0] = uint8_t(0xE0 | cp >> 12);
    bytes[1] = uint8_t(0x80 | (cp >> 6 & 0x3F));
    bytes[2] = uint8_t(0x80 | (cp & 0x3F));
    size = 3;
  } else {
    // The mask keeps three bits, so anything above bit 20 is dropped.
    bytes[0] = uint8_t(0xF0 | (cp >> 18 & 0x07));
    bytes[1] = uint8_t(0x80 | (cp >> 12 & 0x3F));
    bytes[2] = uint8_t(0x80 | (cp >> 6 & 0x3F));
    bytes[3] = uint8_t(0x80 | (cp & 0x3F));
    size = 4;
  }
  if (out != nullptr) {
    for (int i = 0; i < size; i++) out[i] = char(bytes[i]);
  }
  if (length != nullptr) *length = size;
  return size;
}
