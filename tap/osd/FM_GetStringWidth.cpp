/*
 * Adds up glyph widths byte by byte; undrawable bytes are skipped, since FM_CharToIndex would
 * count them as spaces.
 */
#include "osd/osd.h"

uint32_t FM_GetStringWidth(const char* text, const FontDescriptor* font) {
  if (text == nullptr || font == nullptr || font->bitmap == nullptr) return 0;
  uint32_t width = 0;
  for (const char* p = text; *p != '\0'; p++) {
    uint8_t c = static_cast<uint8_t>(*p);
    if (FM_isValidCharacter(c)) width += font->glyph[FM_CharToIndex(c)].width;
  }
  return width;
}
