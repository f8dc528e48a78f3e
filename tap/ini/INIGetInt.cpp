#include <cstdlib>

#include "ini/ini.h"

// The receiver's strtoul is 32 bits wide: a magnitude beyond that gives the all-ones value. A
// wider host strtoul is brought to the same result.
static uint32_t ToUnsigned32(const char* digits) {
  unsigned long value = strtoul(digits, nullptr, 10);
  if constexpr (sizeof(unsigned long) > 4) {
    unsigned long magnitude = digits[0] == '-' ? 0 - value : value;
    if (magnitude > 0xFFFFFFFFul) return 0xFFFFFFFFu;
  }
  return static_cast<uint32_t>(value);
}

int32_t INIGetInt(const char* key, int32_t defaultValue, int32_t minValue, int32_t maxValue) {
  if (key == nullptr) return 0;
  char searchKey[80];
  uint32_t keyLength = INISearchKey(key, searchKey);
  char* start = nullptr;
  char* end = nullptr;
  INIFindStartEnd(searchKey, &start, &end, keyLength + 11);
  if (start == nullptr || end == nullptr) return defaultValue;
  const char* value = start + keyLength;
  if (end < value) return defaultValue;

  // A sign, digits, then only blanks and tabs: an editor's trailing blank must not cost the
  // viewer a key.
  const char* c = value;
  if (*c == '-' && c != end) c++;
  const char* digits = c;
  while (c <= end && *c >= '0' && *c <= '9') c++;
  if (c == digits) return defaultValue;
  while (c <= end && (*c == ' ' || *c == '\t')) c++;
  if (c <= end) return defaultValue;
  int32_t result = static_cast<int32_t>(ToUnsigned32(value));
  if (result < minValue) result = minValue;
  if (result > maxValue) result = maxValue;
  return result;
}
