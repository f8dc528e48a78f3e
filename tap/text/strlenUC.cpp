/*
 * Counts characters by stepping over each with the length isUTF8Char reports.
 */
#include <cstring>

#include "text/text.h"

int32_t strlenUC(const char* text) {
  if (text == nullptr || text[0] == '\0') return 0;
  const char* p = SkipCharTableBytes(text);
  const char* end = p + strlen(p);
  int32_t count = 0;
  while (p < end) {
    uint8_t length;
    // The result can be ignored, as length is 1 for a single byte.
    isUTF8Char(p, &length);
    p += length;
    count++;
  }
  return count;
}
