#include <bit>
#include <cstring>

#include "osd/osd.h"
#include "tap.h"

namespace {

constexpr char kDots[] = "...";

// Room for 255 text bytes and a terminator, and for the two more bytes that "..." adds when only
// one byte made way for it.
constexpr size_t kCopySize = 256 + 2;

uint32_t GlyphWidth(uint8_t c, const FontDescriptor* font) {
  return font->glyph[FM_CharToIndex(c)].width;
}

// Modes 0 and 1: drops bytes from the end of copy until *end <= maxX. False when a byte of no
// width, or the whole text, goes before that.
bool CutEnd(char* copy, uint32_t* end, uint32_t maxX, const FontDescriptor* font) {
  size_t n = strlen(copy);
  uint32_t last = 0;
  while (n > 0) {
    uint8_t c = static_cast<uint8_t>(copy[--n]);
    if (FM_isValidCharacter(c)) {
      last = GlyphWidth(c, font);
      *end -= last;
    }
    copy[n] = '\0';
    if (*end <= maxX) return true;
    if (last == 0) return false;
  }
  return false;
}

// Mode 2: drops bytes from the start of copy until *end <= maxX and puts "..." in front. Bytes,
// not characters: the copy is Latin-1, whatever UTF-8 it happens to resemble.
bool CutStart(char* copy, uint32_t* end, uint32_t maxX, const FontDescriptor* font) {
  size_t n = strlen(copy), k = 0;
  uint32_t last = 0;
  while (k < n) {
    uint8_t c = static_cast<uint8_t>(copy[k++]);
    if (FM_isValidCharacter(c)) {
      last = GlyphWidth(c, font);
      *end -= last;
    }
    if (*end <= maxX) {
      memmove(copy + 3, copy + k, n - k + 1);
      memcpy(copy, kDots, 3);
      return true;
    }
    if (last == 0) return false;
  }
  return false;
}

// What coverage a (1 to 255) of the foreground makes of a canvas pixel.
struct Ink {
  uint32_t foreground;
  uint32_t alpha;  // the foreground's alpha byte, which every pixel drawn takes
  bool opaque;     // the field was filled first, and AlphaLUT holds its blends
  ChannelFactor factor;

  uint32_t Over(uint32_t a, uint32_t pixel) const {
    if (a == 255) return foreground;
    if (opaque) {
      const uint8_t* entry = &AlphaLUT[3 * a];
      return alpha | uint32_t(entry[0]) << 16 | uint32_t(entry[1]) << 8 | entry[2];
    }
    if (factor.bits == kFactorOne.bits) return alpha | FM_AlphaBlendRGBOne(a, foreground, pixel);
    return alpha | FM_AlphaBlendRGB(static_cast<uint8_t>(a), foreground, pixel, factor);
  }
};

// The latest blend at each coverage, for one call: entry a holds the canvas pixel last drawn
// over at coverage a and what it became. A text's box lies on one colour or a few, so each
// coverage is blended about once per colour, not once per pixel.
struct Blend {
  uint32_t under;
  uint32_t result;
};
Blend blends[256];

// Every entry starts valid for a pixel it may well meet. With an opaque background the blend
// does not depend on the pixel; with a transparent one, a pixel of the foreground's own colour
// becomes the same at every partial coverage, ((255 - a) * f + a * f) / 256 = 255 * f / 256.
void StartBlends(const Ink& ink, uint32_t background) {
  uint32_t under = ink.opaque ? background : ink.foreground;
  uint32_t partial = ink.Over(1, under);
  for (uint32_t a = 1; a < 255; a++) blends[a] = {under, ink.opaque ? ink.Over(a, under) : partial};
  blends[255] = {under, ink.foreground};
}

inline void Draw(uint32_t a, uint32_t* pixel, const Ink& ink) {
  if (a == 0) return;
  Blend& blend = blends[a];
  if (blend.under != *pixel) blend = {*pixel, ink.Over(a, *pixel)};
  *pixel = blend.result;
}

// A glyph of the plain form into the canvas from row on, stride pixels a canvas row: each row of
// coverage bytes blended over its pixels in place. Out of line, so that its loops have the
// registers to themselves.
[[gnu::noinline]] void DrawPlainGlyph(const uint8_t* data, uint32_t width, uint32_t height,
                                      uint32_t* row, uint32_t stride, const Ink& ink) {
  for (; height > 0; height--, row += stride) {
    uint32_t* pixel = row;
    for (const uint8_t* end = data + width; data != end; data++, pixel++) Draw(*data, pixel, ink);
  }
}

// A glyph of the run-length form: a run may go on from one row into the next.
void DrawRunLengthGlyph(const uint8_t* data, uint32_t width, uint32_t height, uint32_t* row,
                        uint32_t stride, const Ink& ink) {
  uint32_t run = 0;  // pixels still to come of the current run
  uint8_t a = 0;
  for (; height > 0; height--, row += stride) {
    for (uint32_t x = 0; x < width; x++) {
      if (run > 0) {
        run--;
      } else {
        a = *data++;
        if (a == 0x00 || a == 0xFF) run = uint32_t(*data++) - 1;
      }
      Draw(a, row + x, ink);
    }
  }
}

// Blends the glyphs of copy into the canvas, stride pixels a row.
void DrawGlyphs(const char* copy, uint32_t* canvas, uint32_t stride, uint32_t foreground,
                uint32_t background, const FontDescriptor* font, ChannelFactor factor) {
  const Ink ink{foreground, foreground & 0xFF000000, (background >> 24) != 0, factor};
  StartBlends(ink, background);
  bool runLength = font->glyph[0].offset != 0;
  uint32_t* column = canvas;
  for (const char* p = copy; *p != '\0'; p++) {
    uint8_t c = static_cast<uint8_t>(*p);
    if (!FM_isValidCharacter(c)) continue;
    uint8_t index = FM_CharToIndex(c);
    const FontGlyph& glyph = font->glyph[index];
    const uint8_t* data = font->bitmap + (index == 0 ? 0 : glyph.offset);
    if (runLength) {
      DrawRunLengthGlyph(data, glyph.width, glyph.height, column, stride, ink);
    } else {
      DrawPlainGlyph(data, glyph.width, glyph.height, column, stride, ink);
    }
    column += glyph.width;
  }
}

}  // namespace

void FM_PutStringAA(uint16_t region, uint32_t x, uint32_t y, uint32_t maxX, const char* text,
                    uint32_t foreground, uint32_t background, const FontDescriptor* font,
                    uint8_t truncate, uint8_t align, ChannelFactor factor) {
  if (text == nullptr || text[0] == '\0' || font == nullptr || font->bitmap == nullptr || x >= maxX)
    return;
  // The canvas is one pixel wider than the text, so its last column must still be inside.
  uint32_t regionWidth = GetOSDRegionWidth(region);
  if (regionWidth != 0 && maxX >= regionWidth) maxX = regionWidth - 1;

  char copy[kCopySize];
  size_t length = 0;
  while (length < 255 && text[length] != '\0') {
    copy[length] = text[length];
    length++;
  }
  copy[length] = '\0';

  uint32_t end = x + FM_GetStringWidth(copy, font);
  if (end > maxX) {
    if (truncate > TRUNCATE_START_DOTS) return;
    if (truncate != TRUNCATE) end += FM_GetStringWidth(kDots, font);
    if (truncate == TRUNCATE_START_DOTS) {
      if (!CutStart(copy, &end, maxX, font)) return;
    } else {
      if (!CutEnd(copy, &end, maxX, font)) return;
      if (truncate == TRUNCATE_END_DOTS) strcat(copy, kDots);
    }
  }

  uint32_t height = FM_GetStringHeight(copy, font);
  uint32_t width = end - x;
  uint32_t start = x;
  if (align == ALIGN_CENTER) start = x + (maxX - end) / 2;
  if (align == ALIGN_RIGHT) start = maxX - width;

  if ((background >> 24) != 0) {
    TAP_Osd_FillBox(region, x, y, maxX - x, height + 1, background);
    FM_InitAlphaLUT(foreground, background, factor);
  }
  auto* canvas = static_cast<uint32_t*>(TAP_Osd_SaveBox(region, start, y, width + 1, height + 1));
  if (canvas == nullptr) return;
  DrawGlyphs(copy, canvas, width + 1, foreground, background, font, factor);
  TAP_Osd_RestoreBox(region, start, y, width + 1, height + 1, canvas);
  TAP_MemFree(canvas);
}

void FM_PutStringAA(uint16_t region, uint32_t x, uint32_t y, uint32_t maxX, const char* text,
                    uint32_t foreground, uint32_t background, const FontDescriptor* font,
                    uint8_t truncate, uint8_t align, float factor) {
  FM_PutStringAA(region, x, y, maxX, text, foreground, background, font, truncate, align,
                 ChannelFactor{std::bit_cast<uint32_t>(factor)});
}
