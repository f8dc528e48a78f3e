#include "text/text.h"

int isUTF8Char(const char* p, uint8_t* length) {
  if (length != nullptr) *length = 1;
  if (p == nullptr) return 0;
  auto* s = reinterpret_cast<const uint8_t*>(p);
  int follow;
  if ((s[0] & 0xE0) == 0xC0) {
    follow = 1;
  } else if ((s[0] & 0xF0) == 0xE0) {
    follow = 2;
  } else if ((s[0] & 0xF8) == 0xF0) {
    follow = 3;
  } else {
    return 0;
  }
  // The terminator is no continuation byte, so nothing past it is read.
  for (int i = 1; i <= follow; i++) {
    if ((s[i] & 0xC0) != 0x80) return 0;
  }
  if (length != nullptr) *length = uint8_t(follow + 1);
  return 1;
}
