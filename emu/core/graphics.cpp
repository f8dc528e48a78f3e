#include "core/graphics.h"

#include "le.h"

namespace emu {

uint32_t Expand1555(uint16_t pixel) {
  auto channel = [&](int shift) {
    uint32_t v = (pixel >> shift) & 0x1F;
    return (v << 3) | (v >> 2);
  };
  uint32_t alpha = (pixel & 0x8000) != 0 ? 0xFFu : 0u;
  return alpha << 24 | channel(10) << 16 | channel(5) << 8 | channel(0);
}

bool DecodeGraphics(const TapGraphics& picture, std::vector<uint32_t>* argb) {
  const uint8_t* in = picture.data;
  size_t pixels = size_t(picture.width) * picture.height;
  if (picture.header[0] != 1 || picture.header[1] != 0 || picture.header[2] != 0 ||
      picture.compression != 2 || in == nullptr || pixels == 0 || picture.size != pixels * 2)
    return false;
  argb->clear();
  argb->reserve(pixels);
  while (argb->size() < pixels) {
    uint8_t control = *in++;
    size_t count = size_t(control & 0x7F) + 1;
    if (count > pixels - argb->size()) count = pixels - argb->size();
    if (control & 0x80) {
      argb->insert(argb->end(), count, Expand1555(ReadLE16(in)));
      in += 2;
    } else {
      for (size_t i = 0; i < count; i++, in += 2) argb->push_back(Expand1555(ReadLE16(in)));
    }
  }
  return true;
}

}  // namespace emu
