#include "osd/osd.h"

uint32_t FM_AlphaBlendRGB(uint8_t a, uint32_t fg, uint32_t bg, float factor) {
  uint32_t rgb = 0;
  for (int shift = 16; shift >= 0; shift -= 8) {
    uint8_t f = static_cast<uint8_t>(fg >> shift), b = static_cast<uint8_t>(bg >> shift);
    rgb |= uint32_t(FM_AlphaBlend(a, f, b, factor)) << shift;
  }
  return rgb;
}
