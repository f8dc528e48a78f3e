#include "ini/ini.h"
#include "text/text.h"

// Case mapping of the POSIX locale: ASCII letters only.
static char ToUpper(char c) { return c >= 'a' && c <= 'z' ? char(c - 'a' + 'A') : c; }
static char ToLower(char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; }

char* stricstr(const char* text, const char* pattern) {
  if (text == nullptr || pattern == nullptr) return nullptr;
  text = SkipCharTableBytes(text);
  pattern = SkipCharTableBytes(pattern);
  if (pattern[0] == '\0') return nullptr;

  char upper = ToUpper(pattern[0]), lower = ToLower(pattern[0]);
  for (const char* found = text; *found != '\0'; found++) {
    if (*found != upper && *found != lower) continue;
    // The text's terminator differs from any pattern character, so this stops inside the text.
    int i = 1;
    while (pattern[i] != '\0' && ToLower(found[i]) == ToLower(pattern[i])) i++;
    if (pattern[i] == '\0') return const_cast<char*>(found);
  }
  return nullptr;
}
