/*
 * Unpacks run-length coded 16-bit pixels into 32-bit colours: the span form walks the runs and
 * hands out colours through a callback, and the vector form calls it with one that appends them.
 */
#include "core/graphics.h"

#include <algorithm>

#include "le.h"

namespace emu {

uint32_t Expand1555(uint16_t pixel) {
  auto channel = [&](int shift) {
    uint32_t v = (pixel >> shift) & 0x1F;
    // The top bits refill the low three, so 31 becomes 255, not 248, and 0 stays 0.
    return (v << 3) | (v >> 2);
  };
  uint32_t alpha = (pixel & 0x8000) != 0 ? 0xFFu : 0u;
  return alpha << 24 | channel(10) << 16 | channel(5) << 8 | channel(0);
}

bool DecodeGraphics(const TapGraphics& picture, const Span& span) {
  const uint8_t* in = picture.data;
  uint64_t pixels = uint64_t(picture.width) * picture.height;
  if (picture.header[0] != 1 || picture.header[1] != 0 || picture.header[2] != 0 ||
      picture.compression != 2 || in == nullptr || pixels == 0 || picture.size != pixels * 2)
    return false;
  uint64_t done = 0;
  while (done < pixels) {
    uint8_t control = *in++;
    // The low seven bits are the count less one: 0x83 repeats one pixel four times, 0x03 precedes
    // four separate ones. A count past the last pixel is cut.
    uint64_t count = std::min<uint64_t>((control & 0x7F) + 1, pixels - done);
    if (control & 0x80) {
      if (!span(done, count, Expand1555(ReadLE16(in)))) return true;
      in += 2;
    } else {
      for (uint64_t i = 0; i < count; i++, in += 2)
        if (!span(done + i, 1, Expand1555(ReadLE16(in)))) return true;
    }
    done += count;
  }
  return true;
}

bool DecodeGraphics(const TapGraphics& picture, std::vector<uint32_t>* argb) {
  std::vector<uint32_t> pixels;
  bool ok = DecodeGraphics(picture, [&](uint64_t, uint64_t count, uint32_t colour) {
    pixels.insert(pixels.end(), size_t(count), colour);
    return true;
  });
  // A refused record leaves *argb as it was.
  if (ok) *argb = std::move(pixels);
  return ok;
}

}  // namespace emu
