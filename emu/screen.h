// The receiver's on-screen display: 720 x 576 ARGB, made of the regions TAPs create, composited
// in creation order over a plain background.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "tap.h"

namespace emu {

class Screen {
 public:
  static constexpr int kWidth = 720;
  static constexpr int kHeight = 576;
  static constexpr int kRegions = 64;

  struct Region {
    int x = 0, y = 0, width = 0, height = 0;
    std::vector<uint32_t> pixels;  // ARGB, row by row; transparent at creation
  };

  // The firmware's region table, kept up to date with each region's width.
  void SetRegionTable(TapOsdRegionRecord* table) { table_ = table; }

  // A new region; its number, or -1 when it does not fit the screen or no number is free.
  int Create(int x, int y, int width, int height);
  bool Delete(int region);
  Region* Find(int region);
  bool empty() const { return regions_.empty(); }
  // Region numbers in creation order.
  const std::vector<int>& order() const { return order_; }

 private:
  std::map<int, Region> regions_;
  std::vector<int> order_;
  TapOsdRegionRecord* table_ = nullptr;
};

}  // namespace emu
