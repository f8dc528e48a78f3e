#include "osd/osd.h"

uint8_t FM_AlphaBlend(uint8_t a, uint8_t f, uint8_t b, float factor) {
  if (a == 0) return b;
  if (a == 255) return f;
  uint32_t v = ((255u - a) * b + uint32_t(a) * f) >> 8;
  float scaled = float(v) * factor;
  // Written so that a NaN factor gives 255 as well; -1 < scaled < 0 truncates to 0.
  if (!(scaled > -1.0f && scaled < 256.0f)) return 255;
  return static_cast<uint8_t>(static_cast<int32_t>(scaled));
}
