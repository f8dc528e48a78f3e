// The renderer: any text, field, colours, truncation mode, alignment and factor on a small
// region. Nothing outside the field's columns and the text's rows may change.
//
// Input: x (2 bytes), y (1), maxX (2), foreground (4), background (4), truncation (1),
// alignment (1), factor in hundredths (1), then the text.
#include "fuzz.h"
#include "osd/osd.h"

namespace {

constexpr int kWidth = 120, kHeight = 40;
// The font's glyphs are 22 pixels high; the box (one row more) must stay inside the region.
constexpr int kLastTop = kHeight - 23;

struct Input {
  const uint8_t* data;
  size_t size;
  uint32_t Take(int bytes) {
    uint32_t value = 0;
    for (int i = 0; i < bytes && size > 0; i++, size--) value |= uint32_t(*data++) << (8 * i);
    return value;
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Input in{data, size};
  uint32_t x = in.Take(2) % 200, y = in.Take(1) % (kLastTop + 1), maxX = in.Take(2) % 200;
  uint32_t foreground = in.Take(4), background = in.Take(4);
  uint8_t truncate = static_cast<uint8_t>(in.Take(1)), align = static_cast<uint8_t>(in.Take(1));
  float factor = static_cast<float>(in.Take(1)) / 100;
  std::string text(reinterpret_cast<const char*>(in.data), in.size);

  auto machine = fuzz::Machine(fuzz::IdleInit);
  int region = TAP_Osd_Create(0, 0, kWidth, kHeight, 0, 0);
  FUZZ_CHECK(region >= 0);
  emu::Screen::Region* pixels = machine->screen().Find(region);
  for (size_t i = 0; i < pixels->pixels.size(); i++) pixels->pixels[i] = 0x80000000u | uint32_t(i);
  std::vector<uint32_t> before = pixels->pixels;

  FM_PutStringAA(static_cast<uint16_t>(region), x, y, maxX, text.c_str(), foreground, background,
                 &Arial_14_FontData, truncate, align, factor);
  FUZZ_CHECK(machine->allocations().empty());
  uint32_t right = std::min<uint32_t>(maxX, kWidth - 1);
  for (int row = 0; row < kHeight; row++) {
    for (int column = 0; column < kWidth; column++) {
      bool field = uint32_t(column) >= x && uint32_t(column) <= right && uint32_t(row) >= y &&
                   uint32_t(row) < y + 23;
      if (!field)
        FUZZ_CHECK(pixels->pixels[row * kWidth + column] == before[row * kWidth + column]);
    }
  }
  return 0;
}
