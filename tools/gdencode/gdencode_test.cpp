// The encoder against the emulator's decoder, directly and through the tool and a PNG file.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "core/graphics.h"
#include "core/png_file.h"
#include "gd_encode.h"

namespace {

// The record takes the expanded size, two bytes a pixel, and not the length of the compressed
// data. It only points into data, which therefore has to outlive the decoding.
std::vector<uint32_t> Decode(const std::vector<uint8_t>& data, int width, int height) {
  TapGraphics record = {
      {1, 0, 0}, 2, data.data(), uint32_t(width * height * 2), uint16_t(width), uint16_t(height)};
  std::vector<uint32_t> pixels;
  EXPECT_TRUE(emu::DecodeGraphics(record, &pixels));
  return pixels;
}

// Colours that ARGB 1555 holds exactly.
uint32_t Exact(int a, int r, int g, int b) {
  // The top three bits are repeated at the bottom, so level 31 becomes 255 and level 1 becomes 8.
  // Rounding such a value finds its own level again, which is what lets the round trip compare for
  // equality.
  auto e = [](int v) { return uint32_t((v << 3) | (v >> 2)); };
  return (a ? 0xFF000000u : 0u) | e(r) << 16 | e(g) << 8 | e(b);
}

TEST(GdEncode, RoundTripsExactColours) {
  struct Case {
    const char* what;
    int width, height;
    std::vector<uint32_t> (*make)(int, int);
  };
  // The sizes cross the packet limit of 128 pixels: 300 x 2 equal pixels need four full runs and
  // one of 88, and 200 different ones a literal of 128 and one of 72.
  const Case cases[] = {
      {"one pixel", 1, 1, [](int, int) { return std::vector<uint32_t>{Exact(1, 31, 0, 7)}; }},
      {"one colour, longer than a run", 300, 2,
       [](int w, int h) { return std::vector<uint32_t>(size_t(w * h), Exact(1, 3, 5, 7)); }},
      {"no two alike, longer than a literal", 200, 1,
       [](int w, int) {
         std::vector<uint32_t> p;
         // Red counts through the 32 levels and green steps on after each round, so the pixels
         // stay distinct up to 1024 of them.
         for (int i = 0; i < w; i++) p.push_back(Exact(1, i % 32, (i / 32) % 32, 1));
         return p;
       }},
      {"the highlight: frame, gradient, transparent corners", 100, 25,
       [](int w, int h) {
         std::vector<uint32_t> p;
         for (int y = 0; y < h; y++)
           for (int x = 0; x < w; x++) {
             // The corners are tested before the edge because they satisfy both conditions. The
             // right edge of one inner row and the left edge of the next are neighbours in the
             // data, so runs also cross row ends here.
             bool corner = (x == 0 || x == w - 1) && (y == 0 || y == h - 1);
             bool edge = x == 0 || y == 0 || x == w - 1 || y == h - 1;
             p.push_back(corner ? 0u : edge ? Exact(1, 31, 18, 2) : Exact(1, 29, 18 + y / 5, 2));
           }
         return p;
       }},
      {"runs of two between singles", 9, 1,
       [](int, int) {
         uint32_t a = Exact(1, 1, 1, 1), b = Exact(1, 2, 2, 2), c = Exact(0, 0, 0, 0);
         // Packs as a literal of 1, a run of 2, a literal of 1, a run of 3 and a literal of 2: 17
         // bytes, within the bound of 19.
         return std::vector<uint32_t>{a, b, b, a, c, c, c, a, b};
       }},
  };
  for (const Case& c : cases) {
    std::vector<uint32_t> pixels = c.make(c.width, c.height);
    std::vector<uint8_t> data = gdencode::Encode(pixels.data(), c.width, c.height);
    EXPECT_EQ(Decode(data, c.width, c.height), pixels) << c.what;
    // The bound is the cost of literals alone: two bytes a pixel and a control byte for each 128
    // or part of it. The 200 distinct pixels reach it exactly, with 402 bytes.
    EXPECT_LE(data.size(), pixels.size() * 2 + (pixels.size() + 127) / 128) << c.what;
  }
}

TEST(GdEncode, RoundsToTheNearestLevel) {
  EXPECT_EQ(gdencode::To1555(0xFFFFFFFF), 0xFFFF);
  EXPECT_EQ(gdencode::To1555(0x7FFFFFFF), 0x7FFF);
  EXPECT_EQ(gdencode::To1555(0x80000000), 0x8000);
  EXPECT_EQ(gdencode::To1555(0xFF050505), 0x8000 | 0x0421);  // 5 is nearer 8 than 0
  // 0x12 goes to 0x10 and 0x34 to 0x31. 0x56 is 4 away from both 0x52 and 0x5A, so this also pins
  // down that a tie takes the lower level. The mask leaves alpha out.
  EXPECT_EQ(emu::Expand1555(gdencode::To1555(0xFF123456)) & 0xFFFFFF, 0x103152u);
}

TEST(GdEncode, ToolTurnsAPngIntoData) {
  // mkdtemp writes the final name over the X's, so this has to be a writable array.
  char folder[] = "/tmp/gdencode-XXXXXX";
  ASSERT_NE(mkdtemp(folder), nullptr);
  std::string png = std::string(folder) + "/in.png", raw = std::string(folder) + "/out.bin",
              source = std::string(folder) + "/out.cpp";
  std::vector<uint32_t> pixels;
  // The colour changes at pixel 1250, in the middle of row 12, and the second half is transparent,
  // so the PNG has to carry alpha as well.
  for (int i = 0; i < 100 * 25; i++) pixels.push_back(i < 1250 ? Exact(1, 31, 16, 0) : 0);
  std::string error;
  ASSERT_TRUE(emu::WritePng(png, pixels.data(), 100, 25, &error)) << error;

  ASSERT_EQ(system((std::string(GDENCODE) + " --raw " + png + " " + raw).c_str()), 0);
  std::ifstream in(raw, std::ios::binary);
  std::vector<uint8_t> data((std::istreambuf_iterator<char>(in)), {});
  EXPECT_EQ(Decode(data, 100, 25), pixels);

  ASSERT_EQ(system((std::string(GDENCODE) + " --name _selectCpm " + png + " " + source).c_str()),
            0);
  std::ifstream text(source);
  std::string all((std::istreambuf_iterator<char>(text)), {});
  EXPECT_NE(all.find("const uint8_t _selectCpm[" + std::to_string(data.size()) + "] = {"),
            std::string::npos)
      << all;
  EXPECT_NE(all.find("100 x 25 pixels, expanded 5000 bytes"), std::string::npos) << all;
  EXPECT_NE(system((std::string(GDENCODE) + " --raw " + folder + "/none.png " + raw).c_str()), 0);
  std::filesystem::remove_all(folder);
}

}  // namespace
