#include "text/text.h"

const char* SkipCharTableBytes(const char* text) {
  if (text == nullptr) return nullptr;
  unsigned char first = static_cast<unsigned char>(text[0]);
  if (first == 0 || first >= 0x20) return text;
  int taken = first == 0x10 ? 3 : first == 0x1F ? 2 : 1;
  // Never past the terminator of a text that ends inside its selector.
  for (int i = 1; i < taken; i++) {
    if (text[i] == '\0') return text + i;
  }
  return text + taken;
}
