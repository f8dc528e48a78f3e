/*
 * Walks forward one decoded character at a time, so the cost grows with n.
 */
#include "text/text.h"

const char* GetUCPos(const char* text, int32_t n) {
  if (text == nullptr) return nullptr;
  const char* p = SkipCharTableBytes(text);
  for (int32_t i = 0; i < n && *p != '\0'; i++) {
    uint8_t length;
    UTF8ToUTF32(p, &length);
    p += length;
  }
  return p;
}
