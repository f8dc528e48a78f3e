#include "core/video.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>

// The caption borrows the plug-in's generated font, under a namespace of its own so that the
// unit tests, which link the plug-in too, see one definition of each.
#include "osd/osd.h"
namespace emu::caption {
#include "osd/Arial_14_FontData.cpp"
}

namespace emu {

namespace {

// Weights are in 1/4096, positions in 1/256 pixel.
constexpr int32_t kOne = 4096;
constexpr int32_t kFull = 255 << 8;

// The tables of sines and of the glow are worked out by the compiler, whose floating point is
// the same whatever the target: no build depends on its own mathematics library.
constexpr double kPi = 3.14159265358979323846;

constexpr double Sin(double x) {  // for |x| <= pi
  double term = x, sum = x;
  for (int n = 1; n < 30; n++) {
    term *= -x * x / ((2 * n) * (2 * n + 1));
    sum += term;
  }
  return sum;
}

constexpr double Exp(double x) {  // for x >= 0
  double term = 1, sum = 1;
  for (int n = 1; n < 80; n++) {
    term *= x / n;
    sum += term;
  }
  return sum;
}

constexpr int Round(double v) { return v < 0 ? -int(-v + 0.5) : int(v + 0.5); }

// Angles are in 1/2^32 turns, so that they wrap by themselves.
constexpr int64_t kRadian = int64_t(4294967296.0 / (2 * kPi) + 0.5);

// The sine of i/1024 turns, in 1/16384.
constexpr auto kSine = [] {
  std::array<int16_t, 1025> table{};
  for (int i = 0; i < int(table.size()); i++) {
    double x = 2 * kPi * i / 1024;
    table[size_t(i)] = int16_t(Round(16384 * Sin(x > kPi ? x - 2 * kPi : x)));
  }
  return table;
}();

int32_t Sine(uint32_t angle) {
  uint32_t i = angle >> 22;
  int32_t fraction = int32_t((angle >> 6) & 0xFFFF);
  return kSine[i] + ((kSine[i + 1] - kSine[i]) * fraction >> 16);
}

// The glow's fall-off, exp(-u * u / 2) in 1/4096, at u = i / kGlowSteps glow widths. Beyond 3.5
// widths it adds less than a fifth of a colour step: not painted.
constexpr int kGlowSteps = 64;
constexpr int kGlowReach = 7 * kGlowSteps / 2;
constexpr auto kGlow = [] {
  std::array<int16_t, kGlowReach + 1> table{};
  for (int i = 0; i < int(table.size()); i++) {
    double u = double(i) / kGlowSteps;
    table[size_t(i)] = int16_t(Round(kOne / Exp(u * u / 2)));
  }
  return table;
}();

// The glow's fall-off along a line of n pixels from its centre, and the pixels [first, last) it
// reaches.
void GlowLine(int32_t centre, int32_t glowWidth, int n, std::vector<int32_t>* glow, int* first,
              int* last) {
  glow->assign(size_t(n), 0);
  *first = n;
  *last = 0;
  for (int p = 0; p < n; p++) {
    int64_t at = std::abs(int64_t(p) * 256 - centre) * kGlowSteps * 256 / glowWidth;
    if (at >= int64_t(kGlowReach) * 256) continue;
    size_t i = size_t(at >> 8);
    int32_t fraction = int32_t(at & 255);
    (*glow)[size_t(p)] = kGlow[i] + ((kGlow[i + 1] - kGlow[i]) * fraction >> 8);
    *first = std::min(*first, p);
    *last = p + 1;
  }
}

uint32_t SquareRoot(uint64_t n) {
  uint64_t root = 0, bit = uint64_t(1) << 62;
  while (bit > n) bit >>= 2;
  for (; bit != 0; bit >>= 2) {
    if (n >= root + bit) {
      n -= root + bit;
      root = (root >> 1) + bit;
    } else {
      root >>= 1;
    }
  }
  return uint32_t(root);
}

using Colour = StandIn::Colour;

Colour Mix(Colour a, Colour b, int32_t t) {
  return {a.r + ((b.r - a.r) * t >> 12), a.g + ((b.g - a.g) * t >> 12),
          a.b + ((b.b - a.b) * t >> 12)};
}

// Hue in degrees, saturation and value in thousandths.
Colour Hsv(int hue, int32_t saturation, int32_t value) {
  hue %= 360;
  int32_t v = value * kFull / 1000, c = v * saturation / 1000, m = v - c;
  int32_t x = c * (60 - std::abs(hue % 120 - 60)) / 60;
  Colour rgb = hue < 60    ? Colour{c, x, 0}
               : hue < 120 ? Colour{x, c, 0}
               : hue < 180 ? Colour{0, c, x}
               : hue < 240 ? Colour{0, x, c}
               : hue < 300 ? Colour{x, 0, c}
                           : Colour{c, 0, x};
  return {rgb.r + m, rgb.g + m, rgb.b + m};
}

uint32_t Argb(Colour c) {
  return 0xFF000000 | uint32_t(c.r + 128) >> 8 << 16 | uint32_t(c.g + 128) >> 8 << 8 |
         uint32_t(c.b + 128) >> 8;
}

uint32_t Hash(const std::string& text) {
  uint32_t h = 2166136261u;
  for (unsigned char c : text) h = (h ^ c) * 16777619u;
  return h;
}

// The font's glyph of a Latin-1 byte, null for one it does not draw.
const FontGlyph* Glyph(unsigned char c, const uint8_t** data) {
  int index = c >= 0x20 && c <= 0x7E ? c - 0x20 : c >= 0xA0 ? c - 0x41 : -1;
  if (index < 0) return nullptr;
  const FontGlyph& glyph = caption::Arial_14_FontData.glyph[index];
  *data = caption::Arial_14_Bitmap + (index == 0 ? 0 : glyph.offset);
  return &glyph;
}

int CaptionWidth(const std::string& text) {
  int w = 0;
  const uint8_t* data;
  for (unsigned char c : text)
    if (const FontGlyph* glyph = Glyph(c, &data)) w += int(glyph->width);
  return w;
}

// Blends white text with its top left at (x, y) into the frame.
void Caption(const std::string& text, int x, int y, uint32_t* argb, int width, int height) {
  for (unsigned char c : text) {
    const uint8_t* data;
    const FontGlyph* found = Glyph(c, &data);
    if (found == nullptr) continue;
    const FontGlyph& glyph = *found;
    for (int row = 0; row < int(glyph.height); row++) {
      for (int column = 0; column < int(glyph.width); column++) {
        int px = x + column, py = y + row;
        uint32_t a = data[row * int(glyph.width) + column];
        if (a == 0 || px < 0 || py < 0 || px >= width || py >= height) continue;
        uint32_t& pixel = argb[size_t(py) * size_t(width) + size_t(px)];
        uint32_t out = 0xFF000000;
        for (int shift = 0; shift < 24; shift += 8) {
          uint32_t below = (pixel >> shift) & 0xFF;
          out |= ((255 * a + below * (255 - a) + 127) / 255) << shift;
        }
        pixel = out;
      }
    }
    x += int(glyph.width);
  }
}

}  // namespace

void StandIn::Build(const std::string& path, int width, int height) {
  path_ = path;
  width_ = width;
  height_ = height;
  uint32_t h = Hash(path);
  int hue = int(h % 360);
  int64_t phase[4];
  for (int i = 0; i < 4; i++) phase[i] = int64_t((h >> (8 * i)) & 0xFF) * kRadian / 40;

  const Colour skyTop = Hsv(hue, 550, 280), horizon = Hsv(hue + 25, 300, 880);
  hills_ = Hsv(hue + 150, 300, 420);
  groundTop_ = Hsv(hue + 140, 450, 300);
  groundBottom_ = Hsv(hue + 140, 500, 100);
  // The picture is laid out for 576 rows and scaled to height.
  const int64_t horizonY = int64_t(360) * 256 * height / 576;
  sky_.resize(size_t(height));
  for (int y = 0; y < height; y++) {
    int32_t t = int32_t(std::min<int64_t>(int64_t(y) * 256 * kOne / horizonY, kOne));
    sky_[size_t(y)] = Mix(skyTop, horizon, t);
  }
  // A sine of x / period radians of the unscaled picture, plus a phase.
  auto wave = [&](int x, int period, int64_t phase) {
    return Sine(uint32_t(int64_t(x) * 576 * kRadian / (int64_t(height) * period) + phase));
  };
  // An edge at `rows` (in 1/16384 rows of the unscaled picture), in 1/256 rows.
  auto edge = [&](int64_t rows) { return int32_t(rows * height / 576 >> 6); };
  for (auto* column : {&far_, &near_, &coverFrom_, &skyTo_}) column->resize(size_t(width));
  for (int x = 0; x < width; x++) {
    int32_t far = edge((350 << 14) + 22 * wave(x, 110, phase[0]) + 10 * wave(x, 47, phase[1]));
    int32_t near = edge((405 << 14) + 30 * wave(x, 160, phase[2]) + 12 * wave(x, 61, phase[3]));
    far_[size_t(x)] = far;
    near_[size_t(x)] = near;
    // Covered where a pixel's centre lies below an edge, wholly from a pixel on below it.
    coverFrom_[size_t(x)] = std::clamp((std::min(far, near) - 128) / 256 + 1, 0, height);
    skyTo_[size_t(x)] = std::clamp((std::min(far, near) + 128 + 255) / 256, 0, height);
  }
  landscape_.resize(size_t(width) * size_t(height));
  for (int y = 0; y < height; y++)
    for (int x = 0; x < width; x++)
      landscape_[size_t(y) * size_t(width) + size_t(x)] = Argb(Land(x, y, sky_[size_t(y)]));
}

StandIn::Colour StandIn::Land(int x, int y, Colour sky) const {
  const int32_t row = y * 256 + 128, far = far_[size_t(x)], near = near_[size_t(x)];
  Colour c = Mix(sky, hills_, std::clamp(row - far, 0, 256) * 16);
  if (row > near) {
    int64_t below = int64_t(height_) * 256 - near;
    int32_t depth = int32_t(std::clamp<int64_t>((y * 256 - near) * int64_t(kOne) / below, 0, kOne));
    c = Mix(c, Mix(groundTop_, groundBottom_, depth), std::min(row - near, 256) * 16);
  }
  return c;
}

void StandIn::PaintSun(const Video& video, uint32_t* argb) {
  const Colour sun = {kFull, kFull * 93 / 100, kFull * 75 / 100};
  const int64_t done =
      video.total == 0 ? 0 : int64_t(std::min(video.current, video.total)) * 65536 / video.total;
  const int32_t sunX = int32_t(((int64_t(90) << 16) + done * 540) * width_ * 256 / (720 << 16));
  // Highest halfway: the sine of half a turn times done.
  const int32_t sunY =
      int32_t(((int64_t(330) << 14) - 200 * Sine(uint32_t(done << 15))) * height_ / 576 >> 6);
  const int32_t radius = 34 * 256 * height_ / 576, glowWidth = 90 * 256 * height_ / 576;
  int x0, x1, y0, y1;
  GlowLine(sunX, glowWidth, width_, &glowX_, &x0, &x1);
  GlowLine(sunY, glowWidth, height_, &glowY_, &y0, &y1);
  // The disc's edge is anti-aliased over one pixel.
  const int64_t inner = radius - 128, outer = radius + 128;
  for (int y = y0; y < y1; y++) {
    const Colour sky = sky_[size_t(y)];
    const int32_t strength = glowY_[size_t(y)] * 35 / 100, dy = y * 256 - sunY;
    const bool discRow = std::abs(dy) < outer;
    uint32_t* line = argb + size_t(y) * size_t(width_);
    for (int x = x0; x < x1; x++) {
      if (y >= skyTo_[size_t(x)]) continue;
      Colour c = Mix(sky, sun, glowX_[size_t(x)] * strength >> 12);
      const int32_t dx = x * 256 - sunX;
      if (discRow && std::abs(dx) < outer) {
        int64_t square = int64_t(dx) * dx + int64_t(dy) * dy;
        int32_t cover = square <= inner * inner ? kOne
                        : square >= outer * outer
                            ? 0
                            : int32_t(outer - SquareRoot(uint64_t(square))) * 16;
        c = Mix(c, sun, cover);
      }
      line[x] = Argb(y < coverFrom_[size_t(x)] ? c : Land(x, y, c));
    }
  }
}

void StandIn::Paint(const Video& video, uint32_t* argb, int width, int height) {
  if (video.path != path_ || width != width_ || height != height_) Build(video.path, width, height);
  std::copy(landscape_.begin(), landscape_.end(), argb);
  PaintSun(video, argb);

  size_t slash = video.path.rfind('/');
  std::string name = slash == std::string::npos ? video.path : video.path.substr(slash + 1);
  char position[64];
  snprintf(position, sizeof position, "block %u of %u", video.current, video.total);
  const int boxX = 48, boxY = 40;
  int boxWidth = std::max(CaptionWidth(name), CaptionWidth(position)) + 24, boxHeight = 60;
  for (int y = boxY; y < std::min(boxY + boxHeight, height); y++) {
    for (int x = boxX; x < std::min(boxX + boxWidth, width); x++) {
      uint32_t& pixel = argb[size_t(y) * size_t(width) + size_t(x)];
      uint32_t out = 0xFF000000;
      for (int shift = 0; shift < 24; shift += 8)
        out |= (((pixel >> shift) & 0xFF) * 2 / 5) << shift;
      pixel = out;
    }
  }
  Caption(name, boxX + 12, boxY + 6, argb, width, height);
  Caption(position, boxX + 12, boxY + 30, argb, width, height);
}

}  // namespace emu
