#include <cstring>

#include "debug/debug.h"
#include "tap.h"
#include "text/text.h"

static const uint16_t* CodePoints(uint8_t table) {
  switch (table) {
    case 1:
      return UTFLookupISO8859_1;
    case 2:
      return UTFLookupISO8859_2;
    case 3:
      return UTFLookupISO8859_3;
    case 4:
      return UTFLookupISO8859_4;
    case 5:
      return UTFLookupISO8859_5;
    case 6:
      return UTFLookupISO8859_6;
    case 7:
      return UTFLookupISO8859_7;
    case 8:
      return UTFLookupISO8859_8;
    case 9:
      return UTFLookupISO8859_9;
    case 10:
      return UTFLookupISO8859_10;
    case 11:
      return UTFLookupISO8859_11;
    case 13:
      return UTFLookupISO8859_13;
    case 14:
      return UTFLookupISO8859_14;
    case 15:
      return UTFLookupISO8859_15;
    case 16:
      return UTFLookupISO8859_16;
    default:
      return UTFLookupISO6937;  // 0, and 12 and 17 to 255, which name no part of 8859
  }
}

static const ISO6937DiacriticPair* FindPair(uint8_t diacritic, uint8_t base) {
  for (const ISO6937DiacriticPair& pair : ISO6937DiacriticPairs) {
    if (pair.diacritic == diacritic && pair.base == base) return &pair;
  }
  return nullptr;
}

int32_t StrToUTF8(const char* text, char* dst, uint8_t table) {
  if (text == nullptr || dst == nullptr) return 0;
  auto* s = reinterpret_cast<const uint8_t*>(text);
  if (s[0] == 0x15) {
    strcpy(dst, text + 1);
    return 0;
  }
  if (s[0] >= 0x01 && s[0] <= 0x0B) table = uint8_t(s[0] + 4);
  // Selector 0x10 carries a 16-bit table number, high byte first, and its low byte is the table.
  // The high byte is 0 in broadcast text, but here a 0 byte cannot be told from the terminator
  // and nothing past a terminator may be read: each byte of the number is read only when the
  // bytes before it were not 0, and a 0 in either place ends the text, which converts to an
  // empty text. So 0x10 HH 0x02 (HH not 0) selects ISO/IEC 8859-2, and 0x10 0x00 is empty.
  if (s[0] == 0x10 && s[1] != 0 && s[2] != 0) table = s[2];
  s = reinterpret_cast<const uint8_t*>(SkipCharTableBytes(text));

  const uint16_t* codePoints = CodePoints(table);
  int32_t result = 0;
  char* out = dst;
  while (*s != 0) {
    uint8_t length;
    if (*s < 0x80) {
      *out++ = char(*s++);
    } else if (isUTF8Char(reinterpret_cast<const char*>(s), &length) != 0) {
      TAP_MemCpy(out, s, length);
      out += length;
      s += length;
    } else if (table == 0 && *s >= 0xC0 && *s <= 0xCF) {
      result = 1;
      const ISO6937DiacriticPair* pair = FindPair(s[0], s[1]);
      if (pair != nullptr) {
        *out++ = char(pair->utf8[0]);
        *out++ = char(pair->utf8[1]);
      } else {
        LogEntryKornexPrintf(1, "StrToUTF8: ISO6937 diacritical char %2.2x %2.2x has been ignored",
                             s[0], s[1]);
      }
      if (s[1] == 0) break;  // a diacritic at the end has no letter to take
      s += 2;
    } else {
      result = 1;
      uint32_t cp = *s < 0xA0 ? *s : codePoints[*s - 0xA0];
      out += UTF32ToUTF8(cp, out, nullptr);
      s++;
    }
  }
  *out = '\0';
  return result;
}
