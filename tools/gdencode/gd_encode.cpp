/*
 * Turns ARGB pixels into 16-bit values first and then packs those as packets, a control byte
 * followed by pixels with the low byte first. Runs are sought after the conversion, so
 * neighbouring colours that round to the same value still join.
 */
#include "gd_encode.h"

#include <cstdlib>

namespace gdencode {

uint16_t To1555(uint32_t argb) {
  auto channel = [&](int shift) {
    int value = int(argb >> shift) & 0xFF;
    int best = 0;
    // The strict comparison keeps the lower level on a tie: 4 is as far from 0 as from 8 and
    // becomes level 0.
    for (int v = 1; v < 32; v++)
      if (std::abs(((v << 3) | (v >> 2)) - value) < std::abs(((best << 3) | (best >> 2)) - value))
        best = v;
    return uint16_t(best);
  };
  uint16_t alpha = (argb >> 24) >= 0x80 ? 0x8000 : 0;
  return uint16_t(alpha | channel(16) << 10 | channel(8) << 5 | channel(0));
}

std::vector<uint8_t> Encode(const uint32_t* argb, int width, int height) {
  size_t count = size_t(width) * size_t(height);
  std::vector<uint16_t> pixels(count);
  for (size_t i = 0; i < count; i++) pixels[i] = To1555(argb[i]);
  auto put = [](std::vector<uint8_t>& out, uint16_t pixel) {
    out.push_back(uint8_t(pixel));
    out.push_back(uint8_t(pixel >> 8));
  };
  auto runAt = [&](size_t i) {
    size_t n = 1;
    while (i + n < count && n < 128 && pixels[i + n] == pixels[i]) n++;
    return n;
  };
  std::vector<uint8_t> out;
  size_t i = 0;
  while (i < count) {
    size_t run = runAt(i);
    if (run >= 2) {
      out.push_back(uint8_t(0x80 | (run - 1)));
      put(out, pixels[i]);
      i += run;
      continue;
    }
    size_t start = i, n = 0;
    while (i < count && n < 128 && (n == 0 || runAt(i) < 2)) {
      i++;
      n++;
    }
    // n is 1 to 128, so this byte is 0x00 to 0x7F; a set top bit marks a run instead.
    out.push_back(uint8_t(n - 1));
    for (size_t k = start; k < start + n; k++) put(out, pixels[k]);
  }
  return out;
}

}  // namespace gdencode
