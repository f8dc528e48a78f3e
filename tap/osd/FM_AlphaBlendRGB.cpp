#include <bit>

#include "osd/osd.h"

namespace {

// Out of line, so that the factor 1's blend below saves no registers for these calls.
[[gnu::noinline]] uint32_t ChannelByChannel(uint8_t a, uint32_t fg, uint32_t bg,
                                            ChannelFactor factor) {
  uint32_t rgb = 0;
  for (int shift = 16; shift >= 0; shift -= 8) {
    uint8_t f = static_cast<uint8_t>(fg >> shift), b = static_cast<uint8_t>(bg >> shift);
    rgb |= uint32_t(FM_AlphaBlend(a, f, b, factor)) << shift;
  }
  return rgb;
}

}  // namespace

uint32_t FM_AlphaBlendRGB(uint8_t a, uint32_t fg, uint32_t bg, ChannelFactor factor) {
  if (factor.bits != kFactorOne.bits || a == 0 || a == 255)
    return ChannelByChannel(a, fg, bg, factor);
  // The factor 1 leaves each channel's blend as it is.
  return FM_AlphaBlendRGBOne(a, fg, bg);
}

uint32_t FM_AlphaBlendRGB(uint8_t a, uint32_t fg, uint32_t bg, float factor) {
  return FM_AlphaBlendRGB(a, fg, bg, ChannelFactor{std::bit_cast<uint32_t>(factor)});
}
