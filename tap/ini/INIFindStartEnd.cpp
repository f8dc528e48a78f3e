#include <cstddef>

#include "ini/ini.h"

void INIFindStartEnd(const char* searchKey, char** start, char** end, uint32_t maxLength) {
  if (start == nullptr || end == nullptr || maxLength == 0) return;
  if (INIBuffer == nullptr) {
    *start = nullptr;
    return;
  }
  *end = nullptr;

  char* found = stricstr(INIBuffer, searchKey);
  while (found != nullptr) {
    char before = found == INIBuffer ? found[0] : found[-1];
    if (before != '#' && before != ';') break;
    found = stricstr(found + 1, searchKey);
  }
  *start = found;
  if (found == nullptr) return;

  // The value ends at the first CR or LF, so that a lone CR never lets it run over the lines
  // behind it.
  char* lineEnd = found;
  while (*lineEnd != '\0' && *lineEnd != '\r' && *lineEnd != '\n') lineEnd++;
  if (*lineEnd == '\0') return;
  char* last = lineEnd - 1;
  if (last - found >= static_cast<ptrdiff_t>(maxLength)) last = found + maxLength - 1;
  *end = last;
}
