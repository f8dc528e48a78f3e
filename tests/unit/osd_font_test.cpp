// The built-in font, character lookup, measuring and the channel blends.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "osd/osd.h"

namespace {

TEST(OsdFont, HasEveryGlyphInOneBlock) {
  const FontDescriptor& font = Arial_14_FontData;
  EXPECT_EQ(font.bitmap, Arial_14_Bitmap);
  EXPECT_EQ(font.glyph[0].offset, 0u);  // plain coverage bytes
  // The running sum of the glyph sizes. narrowest starts above the widest glyph expected, so the
  // first glyph replaces it.
  uint32_t offset = 0, narrowest = 99, widest = 0;
  for (int i = 0; i < FONT_GLYPHS; i++) {
    SCOPED_TRACE(i);
    EXPECT_EQ(font.glyph[i].height, 22u);
    if (i > 0) {
      // Glyphs lie back to back without gaps or overlap: each begins where the sizes of those
      // before it end. Glyph 0 has its own check above.
      EXPECT_EQ(font.glyph[i].offset, offset);
    }
    // One byte per pixel, so a glyph 11 wide and 22 high moves the next offset on by 242.
    offset += font.glyph[i].width * font.glyph[i].height;
    narrowest = std::min(narrowest, font.glyph[i].width);
    widest = std::max(widest, font.glyph[i].width);
  }
  EXPECT_EQ(narrowest, 4u);
  EXPECT_EQ(widest, 19u);
  EXPECT_EQ(font.glyph[FM_CharToIndex(' ')].width, 5u);
  // With equal digit widths, the width of a number depends only on how many digits it has.
  for (char digit = '0'; digit <= '9'; digit++)
    EXPECT_EQ(font.glyph[FM_CharToIndex(digit)].width, 11u) << digit;
}

// The baseline lies below row 17: a margin above the capitals, room for accents and descenders.
TEST(OsdFont, CapitalsSitOnRowSeventeen) {
  // Adds up the coverage bytes of one row of a glyph. Rows are stored top to bottom, each
  // glyph.width bytes long, so 0 means the row is blank. The uint8_t parameter keeps codes such as
  // 0xC4 positive.
  auto ink = [](uint8_t c, uint32_t row) {
    const FontGlyph& glyph = Arial_14_FontData.glyph[FM_CharToIndex(c)];
    const uint8_t* data = Arial_14_Bitmap + glyph.offset;
    uint32_t sum = 0;
    for (uint32_t x = 0; x < glyph.width; x++) sum += data[row * glyph.width + x];
    return sum;
  };
  for (uint32_t row = 0; row < 22; row++) {
    bool capital = row >= 5 && row <= 17;
    // Both directions are checked: rows 5 to 17 must hold ink and every other row of the "H" must
    // be blank.
    EXPECT_EQ(ink('H', row) != 0, capital) << row;
  }
  EXPECT_NE(ink('g', 21), 0u);
  EXPECT_NE(ink(0xC4, 2), 0u);  // the dots of "Ä"
}

// Two ranges share one index without a gap: 0x20 to 0x7E give c - 0x20, so 'A' is 65 - 32 = 33,
// and 0xA0 to 0xFF give c - 65, so 0xA0 follows '~' at 95. Undrawable bytes give 0, which is also
// the index of the space, so only FM_isValidCharacter tells them apart.
TEST(OsdFont, DrawableCharactersAndTheirGlyphs) {
  const struct {
    int c;
    bool valid;
    uint8_t index;
  } cases[] = {{' ', true, 0},    {'A', true, 33},   {'~', true, 94},  {0xA0, true, 95},
               {0xE4, true, 163}, {0xFF, true, 190}, {0x00, false, 0}, {'\t', false, 0},
               {'\n', false, 0},  {0x1F, false, 0},  {0x7F, false, 0}, {0x80, false, 0},
               {0x9F, false, 0}};
  for (const auto& c : cases) {
    EXPECT_EQ(FM_isValidCharacter(uint8_t(c.c)), c.valid) << c.c;
    EXPECT_EQ(FM_CharToIndex(uint8_t(c.c)), c.index) << c.c;
  }
}

TEST(OsdFont, MeasuresOnlyDrawableBytes) {
  const FontDescriptor* font = &Arial_14_FontData;
  auto width = [&](int i) { return font->glyph[i].width; };
  // The indices are the codes less 32: 'Y' is 89 - 32 = 57, 'e' 69 and 's' 83. The width is the
  // plain sum, with no extra spacing between glyphs.
  EXPECT_EQ(FM_GetStringWidth("Yes", font), width(57) + width(69) + width(83));
  EXPECT_EQ(FM_GetStringHeight("Yes", font), 22u);
  // The tab, 0x7F, 0x85 and the newline add nothing; if they were measured through index 0, each
  // would add the 5 pixels of a space.
  EXPECT_EQ(FM_GetStringWidth("Y\te\x7Fs\x85\n", font), FM_GetStringWidth("Yes", font));
  EXPECT_EQ(FM_GetStringWidth("Datei l\xF6schen?", font), 129u);
  EXPECT_EQ(FM_GetStringWidth("\x01\x7F\x9F", font), 0u);
  EXPECT_EQ(FM_GetStringHeight("\x01\x7F\x9F", font), 0u);

  // A font without a bitmap measures 0 although its glyph sizes are still filled in.
  FontDescriptor noBitmap = Arial_14_FontData;
  noBitmap.bitmap = nullptr;
  const FontDescriptor* fonts[] = {nullptr, &noBitmap};
  for (const FontDescriptor* f : fonts) {
    EXPECT_EQ(FM_GetStringWidth("Yes", f), 0u);
    EXPECT_EQ(FM_GetStringHeight("Yes", f), 0u);
  }
  EXPECT_EQ(FM_GetStringWidth(nullptr, font), 0u);
  EXPECT_EQ(FM_GetStringHeight(nullptr, font), 0u);
  EXPECT_EQ(FM_GetStringWidth("", font), 0u);
  EXPECT_EQ(FM_GetStringHeight("", font), 0u);

  // A font's glyphs of different heights: the tallest counts.
  FontDescriptor mixed = Arial_14_FontData;
  // Changed in a copy, so the built-in font stays as it is for the other tests.
  mixed.glyph[FM_CharToIndex('e')].height = 30;
  EXPECT_EQ(FM_GetStringHeight("Yes", &mixed), 30u);
}

// The mix is shifted down to a whole number first and only then multiplied by the factor: 128,
// 255, 255 gives 65025 >> 8 = 254, and 254 * 1.01 = 256.54. A product of 256 or more, of -1 or
// less, or NaN gives 255.
TEST(OsdBlend, OneChannel) {
  const struct {
    uint8_t a, f, b;
    float factor;
    uint8_t out;
  } cases[] = {
      {0, 200, 17, 2.0f, 17},      // no coverage: the background, no factor
      {255, 200, 17, 0.0f, 200},   // full coverage: the foreground, no factor
      {128, 255, 255, 1.0f, 254},  // divided by 256, not 255
      {128, 255, 0, 1.0f, 127},    {64, 200, 100, 1.0f, 124},  // (191 * 100 + 64 * 200) >> 8
      {128, 255, 0, 0.5f, 63},                                 // 127 * 0.5 truncated
      {128, 255, 255, 1.01f, 255},                             // 256.54: too bright
      {128, 255, 0, 2.0f, 254},    {128, 255, 0, -1.0f, 255},  // negative
      {1, 0, 1, -0.5f, 0},                                     // -0 truncates to 0, not negative
      {128, 255, 0, NAN, 255},
  };
  for (const auto& c : cases)
    EXPECT_EQ(FM_AlphaBlend(c.a, c.f, c.b, c.factor), c.out)
        << int(c.a) << " " << int(c.f) << " " << int(c.b) << " " << c.factor;
}

TEST(OsdBlend, ThreeChannelsAndTheTable) {
  // The top byte of the result is 0 even though both colours have 0xFF there.
  EXPECT_EQ(FM_AlphaBlendRGB(128, 0xFFFFFFFF, 0xFF000000, 1.0f), 0x007F7F7Fu);
  // Each channel has a different pair of values, so channels swapped or mixed up would show, as
  // would the top bytes 0x12 and 0x34 leaking into the result.
  EXPECT_EQ(FM_AlphaBlendRGB(64, 0x12C86432, 0x34000000 | 0x6432C8, 1.0f),
            uint32_t(FM_AlphaBlend(64, 0xC8, 0x64, 1.0f)) << 16 |
                uint32_t(FM_AlphaBlend(64, 0x64, 0x32, 1.0f)) << 8 |
                FM_AlphaBlend(64, 0x32, 0xC8, 1.0f));
  EXPECT_EQ(FM_AlphaBlendRGB(255, 0x80123456, 0, 1.0f), 0x00123456u);

  // AlphaLUT is global, so its contents are put back at the end for whatever uses it next.
  uint8_t saved[sizeof AlphaLUT];
  memcpy(saved, AlphaLUT, sizeof AlphaLUT);
  // Marks the three bytes of entry 255, at 3 * 255 = 765, before the table is filled.
  AlphaLUT[765] = AlphaLUT[766] = AlphaLUT[767] = 0xA5;
  FM_InitAlphaLUT(0xFFE89211, 0xFF202020, 0.75f);
  // An entry is three bytes in the order red, green, blue, and must equal the direct blend at the
  // same coverage. The loop ends at 254 because entry 255 is not filled.
  for (int a = 0; a < 255; a++) {
    uint32_t rgb = FM_AlphaBlendRGB(uint8_t(a), 0xFFE89211, 0xFF202020, 0.75f);
    EXPECT_EQ(AlphaLUT[3 * a], uint8_t(rgb >> 16)) << a;
    EXPECT_EQ(AlphaLUT[3 * a + 1], uint8_t(rgb >> 8)) << a;
    EXPECT_EQ(AlphaLUT[3 * a + 2], uint8_t(rgb)) << a;
  }
  EXPECT_EQ(AlphaLUT[765] & AlphaLUT[766] & AlphaLUT[767], 0xA5);  // entry 255: never written
  memcpy(AlphaLUT, saved, sizeof AlphaLUT);
}

}  // namespace
