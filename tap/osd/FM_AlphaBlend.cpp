#include <bit>

#include "osd/osd.h"

namespace {

// v (0 to 255) times the factor with these IEEE single-precision bits, in integers: the product
// rounded to the nearest float (ties to even) and truncated toward zero, as an FPU has it; 255
// for a product of 256 or more, of -1 or less, or NaN.
uint8_t Scale(uint32_t v, uint32_t factor) {
  if (factor == kFactorOne.bits) return static_cast<uint8_t>(v);
  uint32_t exponent = factor >> 23 & 0xFF;
  if (exponent == 0xFF) return 255;       // infinity or NaN: NaN or infinite products
  if (v == 0 || exponent == 0) return 0;  // a zero or subnormal factor: a product below 2^-118
  // The factor is mantissa * 2^-shift; the product's integer part is v * mantissa >> shift.
  int shift = 150 - int(exponent);
  if (shift <= 0) return 255;  // 2^23 or more
  if (shift >= 32) return 0;   // v * mantissa < 2^32: below 1, also rounded
  uint32_t product = v * ((factor & 0x7FFFFF) | 0x800000);
  // A float keeps 24 significant bits; round the product's further low bits away.
  int dropped = __builtin_clz(product) < 8 ? 8 - __builtin_clz(product) : 0;
  if (dropped >= shift) return 255;  // 2^23 or more
  uint32_t kept = product >> dropped;
  if (dropped > 0) {
    uint32_t rest = product & ((1u << dropped) - 1), half = 1u << (dropped - 1);
    if (rest > half || (rest == half && (kept & 1) != 0)) kept++;
  }
  uint32_t whole = kept >> (shift - dropped);
  if (factor >> 31 != 0) return whole == 0 ? 0 : 255;  // a negative product above -1 gives 0
  return whole > 255 ? 255 : static_cast<uint8_t>(whole);
}

}  // namespace

uint8_t FM_AlphaBlend(uint8_t a, uint8_t f, uint8_t b, ChannelFactor factor) {
  if (a == 0) return b;
  if (a == 255) return f;
  uint32_t v = ((255u - a) * b + uint32_t(a) * f) >> 8;
  return Scale(v, factor.bits);
}

uint8_t FM_AlphaBlend(uint8_t a, uint8_t f, uint8_t b, float factor) {
  return FM_AlphaBlend(a, f, b, ChannelFactor{std::bit_cast<uint32_t>(factor)});
}
