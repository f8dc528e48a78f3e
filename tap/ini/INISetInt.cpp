/*
 * Stores a number as decimal text through INISetString; the longest, -2147483648, fits the 16
 * bytes.
 */
#include "ini/ini.h"

void INISetInt(const char* key, int32_t value) {
  char text[16];
  TAP_SPrint(text, "%d", static_cast<int>(value));
  INISetString(key, text);
}
