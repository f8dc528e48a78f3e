#include <cstring>

#include "text/text.h"

void DeleteAt(char* text, int32_t pos, int32_t count) {
  if (text == nullptr || text[0] == '\0' || count <= 0) return;
  if (pos < 0) pos = 0;
  int32_t total = strlenUC(text);
  if (pos >= total) return;
  char* start = text + (GetUCPos(text, pos) - text);
  // Compared as total - pos so that a count near the 32-bit limit cannot overflow.
  if (count > total - pos) {
    *start = '\0';
    return;
  }
  // Counted from the text's start: a walk from start would take a control byte there for a
  // selector and step over it.
  const char* end = GetUCPos(text, pos + count);
  memmove(start, end, strlen(end) + 1);
}
