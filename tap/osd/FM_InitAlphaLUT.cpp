/*
 * Precomputes the blends of one colour pair, so that drawing over an opaque background takes a
 * lookup per pixel.
 */
#include <bit>

#include "osd/osd.h"

uint8_t AlphaLUT[768];

void FM_InitAlphaLUT(uint32_t fg, uint32_t bg, ChannelFactor factor) {
  // Stops before 255, for which DrawGlyphs writes the foreground directly.
  for (int a = 0; a < 255; a++) {
    for (int channel = 0; channel < 3; channel++) {
      int shift = 16 - 8 * channel;
      AlphaLUT[3 * a + channel] =
          FM_AlphaBlend(static_cast<uint8_t>(a), static_cast<uint8_t>(fg >> shift),
                        static_cast<uint8_t>(bg >> shift), factor);
    }
  }
}

void FM_InitAlphaLUT(uint32_t fg, uint32_t bg, float factor) {
  FM_InitAlphaLUT(fg, bg, ChannelFactor{std::bit_cast<uint32_t>(factor)});
}
