// The on-screen text renderer: a bitmap font of 8-bit coverage per pixel and its anti-aliased
// drawing into an OSD region. Texts are Latin-1, one byte per character.
#pragma once

#include <cstddef>
#include <cstdint>

// One glyph of a font.
struct FontGlyph {
  uint32_t width;   // pixels
  uint32_t height;  // pixels
  // Byte offset of the glyph's data from the start of the bitmap block. Glyph 0's data always
  // starts there, so its field says instead how the block is coded: 0 plain coverage bytes, else
  // the run-length form (a 0x00 or 0xFF byte followed by a count of pixels of that value).
  uint32_t offset;
};

constexpr int FONT_GLYPHS = 191;  // 0x20-0x7E and 0xA0-0xFF

// A font descriptor; its bitmap address is relocated when the module is loaded.
struct FontDescriptor {
  const uint8_t* bitmap;
  FontGlyph glyph[FONT_GLYPHS];
};
#if UINTPTR_MAX == 0xFFFFFFFFu
static_assert(sizeof(FontDescriptor) == 2296 && offsetof(FontDescriptor, glyph) == 4);
#endif

// The built-in font: a sans-serif face, every glyph 22 pixels high, plain coverage bytes.
extern const FontDescriptor Arial_14_FontData;
extern const uint8_t Arial_14_Bitmap[];

// True for the drawable bytes 0x20-0x7E and 0xA0-0xFF.
bool FM_isValidCharacter(uint8_t c);
// The glyph index of a drawable byte; 0 (the space) for any other.
uint8_t FM_CharToIndex(uint8_t c);
// Sum of the widths, and largest height, of the text's drawable bytes; 0 for a null or empty
// text, a null font or a font without bitmap.
uint32_t FM_GetStringWidth(const char* text, const FontDescriptor* font);
uint32_t FM_GetStringHeight(const char* text, const FontDescriptor* font);

// A channel factor as the bits of its IEEE single-precision value. The receiver's CPU may have no
// floating-point unit: the renderer computes with the bits in integers, and the plug-in hands its
// factors on in this form, since a float constant, or a float copied, may pass through the FPU.
// Each function below that takes a float factor has a twin taking a ChannelFactor.
struct ChannelFactor {
  uint32_t bits;
};
constexpr ChannelFactor kFactorOne{0x3F800000};  // 1.0

// Channel f over b at coverage a (0 to 255), ((255 - a) * b + a * f) / 256, times factor and
// truncated, the product rounded to single precision (nearest, ties to even) as an FPU has it; a
// result outside 0 to 255, or NaN, gives 255. a 0 gives b and a 255 gives f, without the factor.
uint8_t FM_AlphaBlend(uint8_t a, uint8_t f, uint8_t b, float factor);
uint8_t FM_AlphaBlend(uint8_t a, uint8_t f, uint8_t b, ChannelFactor factor);
// The red, green and blue channels of fg over bg, as 0x00RRGGBB.
uint32_t FM_AlphaBlendRGB(uint8_t a, uint32_t fg, uint32_t bg, float factor);
uint32_t FM_AlphaBlendRGB(uint8_t a, uint32_t fg, uint32_t bg, ChannelFactor factor);
// The same at the factor 1, for a coverage of 1 to 254. Inline, for the renderer's blends.
inline uint32_t FM_AlphaBlendRGBOne(uint32_t a, uint32_t fg, uint32_t bg) {
  // No channel's sum reaches 2^16, so red and blue are blended side by side in one word.
  uint32_t redBlue = ((fg & 0xFF00FF) * a + (bg & 0xFF00FF) * (255u - a)) >> 8 & 0xFF00FF;
  uint32_t green = ((fg & 0xFF00) * a + (bg & 0xFF00) * (255u - a)) >> 8 & 0xFF00;
  return redBlue | green;
}
// Blend of every coverage 0 to 254 of fg over bg: red, green and blue at 3 * a. Entry 255 is
// never written. Rebuilt by every drawing call with an opaque background.
extern uint8_t AlphaLUT[768];
void FM_InitAlphaLUT(uint32_t fg, uint32_t bg, float factor);
void FM_InitAlphaLUT(uint32_t fg, uint32_t bg, ChannelFactor factor);

// Width of the region from the firmware's region table; 0 when the table cannot be found.
uint32_t GetOSDRegionWidth(uint16_t region);

// How FM_PutStringAA shortens a text too wide for its field: 0 cuts its end, 1 cuts its end and
// appends "...", 2 cuts its start and puts "..." in front; any other value draws nothing.
enum : uint8_t { TRUNCATE = 0, TRUNCATE_END_DOTS = 1, TRUNCATE_START_DOTS = 2 };
// Alignment in the field; any other value aligns left.
enum : uint8_t { ALIGN_LEFT = 0, ALIGN_CENTER = 1, ALIGN_RIGHT = 2 };

// Draws one line of text into region with its box's top at y, in the field from x up to maxX
// (a text fits when x + its width <= maxX; maxX is held inside the region's width). An opaque
// background (alpha not 0) fills the field first, height + 1 rows; alpha 0 blends the glyphs
// over the region's pixels. Each blended channel is multiplied by factor. The text box is read
// from the region once and written back once; nothing is drawn for a text that cannot be
// shortened to fit. The box is not clipped vertically: the caller keeps it inside the region.
void FM_PutStringAA(uint16_t region, uint32_t x, uint32_t y, uint32_t maxX, const char* text,
                    uint32_t foreground, uint32_t background, const FontDescriptor* font,
                    uint8_t truncate, uint8_t align, float factor);
void FM_PutStringAA(uint16_t region, uint32_t x, uint32_t y, uint32_t maxX, const char* text,
                    uint32_t foreground, uint32_t background, const FontDescriptor* font,
                    uint8_t truncate, uint8_t align, ChannelFactor factor);
// FM_PutStringAA with the factor 1.
void FM_PutString(uint16_t region, uint32_t x, uint32_t y, uint32_t maxX, const char* text,
                  uint32_t foreground, uint32_t background, const FontDescriptor* font,
                  uint8_t truncate, uint8_t align);
