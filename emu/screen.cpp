/*
 * Hands out numbered screen regions and keeps the region map, the creation order and, when one is
 * set, the firmware's width table in step on each create and delete.
 */
#include "screen.h"

#include <algorithm>

namespace emu {

int Screen::Create(int x, int y, int width, int height) {
  if (x < 0 || y < 0 || width <= 0 || height <= 0 || x + width > kWidth || y + height > kHeight)
    return -1;
  // The lowest free number wins: with 0 and 2 taken, a new region gets 1 but still goes last in
  // the order.
  for (int number = 0; number < kRegions; number++) {
    if (regions_.count(number) != 0) continue;
    Region& region = regions_[number];
    region = {x, y, width, height, std::vector<uint32_t>(size_t(width) * height, 0)};
    order_.push_back(number);
    if (table_ != nullptr) table_[number].width = static_cast<uint16_t>(width);
    return number;
  }
  return -1;
}

bool Screen::Delete(int region) {
  if (regions_.erase(region) == 0) return false;
  order_.erase(std::find(order_.begin(), order_.end(), region));
  if (table_ != nullptr) table_[region].width = 0;
  return true;
}

Screen::Region* Screen::Find(int region) {
  auto found = regions_.find(region);
  return found == regions_.end() ? nullptr : &found->second;
}

}  // namespace emu
