// The on-screen display calls: regions and drawing live in screen.cpp, graphics records in
// graphics.cpp. Drawing calls return 0, or 1 for a region that does not exist.
#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "core/graphics.h"
#include "host.h"

namespace emu {

int Host::TAP_Osd_Create(uint32_t x, uint32_t y, uint32_t w, uint32_t h, uint8_t lut, int flags) {
  int region = E().screen().Create(x, y, w, h);
  return RecInt(
      "TAP_Osd_Create",
      {V::Number(x), V::Number(y), V::Number(w), V::Number(h), V::Number(lut), V::Number(flags)},
      region);
}

int Host::TAP_Osd_Delete(uint16_t region) {
  return RecInt("TAP_Osd_Delete", {V::Number(region)}, E().screen().Delete(region) ? 0 : 1);
}

int Host::TAP_Osd_Sync() {
  std::string error;
  if (!E().screen().Sync(&error)) fprintf(stderr, "tapemu: %s\n", error.c_str());
  return RecInt("TAP_Osd_Sync", {}, 0);
}

int Host::TAP_Osd_FillBox(uint16_t region, uint32_t x, uint32_t y, uint32_t w, uint32_t h,
                          uint32_t colour) {
  bool ok = E().screen().FillBox(region, x, y, w, h, colour);
  return RecInt("TAP_Osd_FillBox",
                {V::Number(region), V::Number(x), V::Number(y), V::Number(w), V::Number(h),
                 V::Number(colour)},
                ok ? 0 : 1);
}

int Host::TAP_Osd_Draw3dBoxFill(uint16_t region, uint32_t x, uint32_t y, uint32_t w, uint32_t h,
                                uint32_t topLeft, uint32_t bottomRight, uint32_t fill) {
  bool ok = E().screen().Draw3dBoxFill(region, x, y, w, h, topLeft, bottomRight, fill);
  return RecInt("TAP_Osd_Draw3dBoxFill",
                {V::Number(region), V::Number(x), V::Number(y), V::Number(w), V::Number(h),
                 V::Number(topLeft), V::Number(bottomRight), V::Number(fill)},
                ok ? 0 : 1);
}

int Host::TAP_Osd_PutPixel(uint16_t region, uint32_t x, uint32_t y, uint32_t colour) {
  bool ok = E().screen().PutPixel(region, x, y, colour);
  return RecInt("TAP_Osd_PutPixel",
                {V::Number(region), V::Number(x), V::Number(y), V::Number(colour)}, ok ? 0 : 1);
}

// 1 for a region that does not exist, 2 for a picture this firmware does not take. The picture
// is drawn as it is decoded, row piece by row piece, and decoding ends below the region: however
// large the picture claims to be, only what can show is read or kept.
int Host::TAP_Osd_PutGd(uint16_t region, int x, int y, const TapGraphics* picture, bool sprite) {
  Screen& screen = E().screen();
  const Screen::Region* target = screen.Find(region);
  int result = 1;
  if (target != nullptr) {
    result = 2;
    int64_t bottom = target->height;
    auto draw = [&](uint64_t first, uint64_t count, uint32_t colour) {
      uint64_t width = picture->width;
      while (count > 0) {
        int64_t row = y + int64_t(first / width);
        if (row >= bottom) return false;
        uint64_t column = first % width;
        uint64_t piece = std::min(count, width - column);
        if (!sprite || (colour >> 24) != 0)
          screen.FillBox(region, x + int64_t(column), row, int64_t(piece), 1, colour);
        first += piece;
        count -= piece;
      }
      return true;
    };
    if (picture != nullptr && DecodeGraphics(*picture, draw)) result = 0;
  }
  return RecInt(
      "TAP_Osd_PutGd",
      {V::Number(region), V::Number(x), V::Number(y), V::Pointer(picture), V::Number(sprite)},
      result);
}

// A block of the TAP's heap (TAP_MemFree releases it); null for a region that does not exist,
// an empty box, or when the heap fails.
void* Host::TAP_Osd_SaveBox(uint16_t region, uint32_t x, uint32_t y, uint32_t w, uint32_t h) {
  uint64_t bytes = uint64_t(w) * h * 4;
  void* block = nullptr;
  if (E().screen().Find(region) != nullptr && bytes > 0 && bytes <= kMaxBlock) {
    block = Allocate(uint32_t(bytes));
    if (block != nullptr) E().screen().SaveBox(region, x, y, w, h, static_cast<uint32_t*>(block));
  }
  return Rec("TAP_Osd_SaveBox",
             {V::Number(region), V::Number(x), V::Number(y), V::Number(w), V::Number(h)}, block,
             V::Pointer(block));
}

void Host::TAP_Osd_RestoreBox(uint16_t region, uint32_t x, uint32_t y, uint32_t w, uint32_t h,
                              const void* pixels) {
  if (pixels != nullptr && uint64_t(w) * h * 4 <= kMaxBlock)
    E().screen().RestoreBox(region, x, y, w, h, static_cast<const uint32_t*>(pixels));
  RecVoid("TAP_Osd_RestoreBox", {V::Number(region), V::Number(x), V::Number(y), V::Number(w),
                                 V::Number(h), V::Pointer(pixels)});
}

}  // namespace emu
