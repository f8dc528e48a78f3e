#include <cstring>

#include "tap.h"
#include "text/text.h"

void InsertAt(char* text, int32_t pos, const char* ins) {
  if (text == nullptr || ins == nullptr) return;
  char* dst = text + (SkipCharTableBytes(text) - text);
  // Counted from the text's start, as DeleteAt counts: a lookup from dst would take a control
  // byte there for a second selector and step over it.
  if (pos >= strlenUC(text)) {
    strcat(dst, ins);
    return;
  }
  if (pos < 0) pos = 0;
  size_t length = strlen(dst);
  size_t size = strlen(ins);
  dst[length + size] = '\0';
  size_t at = size_t(GetUCPos(text, pos) - dst);
  for (size_t i = length; i > at; i--) dst[i - 1 + size] = dst[i - 1];
  TAP_MemCpy(dst + at, ins, uint32_t(size));
}
