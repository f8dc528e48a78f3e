/*
 * Paints a landscape in plain arithmetic, so the same path, blocks and size give the same picture.
 * A hash of the path picks the hues and the shape of the hills, and the share of blocks played
 * places the sun. Each pixel is mixed from back to front: sky, glow, sun, far hills, near ground.
 * Last, a box is darkened in the finished frame and two lines of text are blended over it, clipped
 * at the frame's edges.
 */
#include "video.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

// The caption borrows the plug-in's generated font, under a namespace of its own so that the
// unit tests, which link the plug-in too, see one definition of each.
#include "osd/osd.h"
namespace emu::caption {
#include "osd/Arial_14_FontData.cpp"
}

namespace emu {

namespace {

struct Colour {
  float r, g, b;  // 0 to 1
};

Colour Mix(Colour a, Colour b, float t) {
  return {a.r + (b.r - a.r) * t, a.g + (b.g - a.g) * t, a.b + (b.b - a.b) * t};
}

// Hue is in degrees and must not be negative; 360 and more wrap round. Each sixth of the circle
// has one channel at c, one at x and one at zero, before m lifts all three. Hue 90 becomes 1.5, so
// x is half of c and the colour is {x, c, 0}.
Colour Hsv(float hue, float saturation, float value) {
  hue = std::fmod(hue, 360.0f) / 60.0f;
  float c = value * saturation, x = c * (1 - std::fabs(std::fmod(hue, 2.0f) - 1)), m = value - c;
  Colour rgb = hue < 1   ? Colour{c, x, 0}
               : hue < 2 ? Colour{x, c, 0}
               : hue < 3 ? Colour{0, c, x}
               : hue < 4 ? Colour{0, x, c}
               : hue < 5 ? Colour{x, 0, c}
                         : Colour{c, 0, x};
  return {rgb.r + m, rgb.g + m, rgb.b + m};
}

// Clamps, then rounds to the nearest step: 0.5 gives 128. Alpha is always full.
uint32_t Argb(Colour c) {
  auto channel = [](float v) { return uint32_t(std::clamp(v, 0.0f, 1.0f) * 255.0f + 0.5f); };
  return 0xFF000000 | channel(c.r) << 16 | channel(c.g) << 8 | channel(c.b);
}

// 32-bit FNV-1a; the unsigned overflow is part of it.
uint32_t Hash(const std::string& text) {
  uint32_t h = 2166136261u;
  for (unsigned char c : text) h = (h ^ c) * 16777619u;
  return h;
}

// The font's glyph of a Latin-1 byte, null for one it does not draw.
const FontGlyph* Glyph(unsigned char c, const uint8_t** data) {
  // The table has no gap for 0x7F to 0x9F: 0x7E is glyph 94 and 0xA0 follows as 95. Where null is
  // returned, *data stays unset.
  int index = c >= 0x20 && c <= 0x7E ? c - 0x20 : c >= 0xA0 ? c - 0x41 : -1;
  if (index < 0) return nullptr;
  const FontGlyph& glyph = caption::Arial_14_FontData.glyph[index];
  *data = caption::Arial_14_Bitmap + (index == 0 ? 0 : glyph.offset);
  return &glyph;
}

// Skips the same bytes as Caption, so that the box fits the text drawn.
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
          // The glyph byte is the coverage, and 127 makes the division round to nearest: coverage
          // 128 over a channel of 100 gives 178.
          out |= ((255 * a + below * (255 - a) + 127) / 255) << shift;
        }
        pixel = out;
      }
    }
    x += int(glyph.width);
  }
}

}  // namespace

void PaintStandIn(const Video& video, uint32_t* argb, int width, int height) {
  uint32_t h = Hash(video.path);
  float hue = float(h % 360);
  float phase[4];
  // One byte of the hash for each wave, 0 to 6.375, which is just over a full turn.
  for (int i = 0; i < 4; i++) phase[i] = float((h >> (8 * i)) & 0xFF) / 40.0f;
  float done = video.total == 0 ? 0.0f : float(std::min(video.current, video.total)) / video.total;

  const Colour skyTop = Hsv(hue, 0.55f, 0.28f), horizon = Hsv(hue + 25, 0.30f, 0.88f);
  const Colour hills = Hsv(hue + 150, 0.30f, 0.42f);
  const Colour groundTop = Hsv(hue + 140, 0.45f, 0.30f), groundBottom = Hsv(hue + 140, 0.5f, 0.1f);
  const Colour sun = {1.0f, 0.93f, 0.75f};
  const float scale = float(height) / 576.0f;
  // Positions are laid out for a 720 × 576 picture and scaled. A quarter of the way through, the
  // sun is at x 225 and y about 189; it starts and ends at y 330 and peaks at 130.
  const float sunX = (90 + done * 540) * float(width) / 720.0f;
  const float sunY = (330 - std::sin(3.14159265f * done) * 200) * scale, sunRadius = 34 * scale;
  const float horizonY = 360 * scale;

  // Beyond 3.5 of its widths the glow adds less than a fifth of a colour step: not painted.
  const float glowWidth = 90 * scale, glowReach = 3.5f * glowWidth;
  std::vector<Colour> sky(static_cast<size_t>(height));
  for (int y = 0; y < height; y++)
    sky[size_t(y)] = Mix(skyTop, horizon, std::min(float(y) / horizonY, 1.0f));
  // Columns are the outer loop because both ridge lines depend on x alone, so their sines are
  // worked out once a column.
  for (int x = 0; x < width; x++) {
    float fx = float(x) / scale;
    float far =
        (350 + 22 * std::sin(fx / 110 + phase[0]) + 10 * std::sin(fx / 47 + phase[1])) * scale;
    float near =
        (405 + 30 * std::sin(fx / 160 + phase[2]) + 12 * std::sin(fx / 61 + phase[3])) * scale;
    for (int y = 0; y < height; y++) {
      float fy = float(y);
      Colour c = sky[size_t(y)];
      float dx = float(x) - sunX, dy = fy - sunY;
      if (std::fabs(dx) < glowReach && std::fabs(dy) < glowReach) {
        float distance = std::sqrt(dx * dx + dy * dy);
        c = Mix(c, sun, 0.35f * std::exp(-(distance * distance) / (2 * glowWidth * glowWidth)));
        // Clamping the distance to the edge gives the disc a soft rim one pixel wide; the ridges
        // below use the same trick.
        c = Mix(c, sun, std::clamp(sunRadius + 0.5f - distance, 0.0f, 1.0f));
      }
      c = Mix(c, hills, std::clamp(fy + 0.5f - far, 0.0f, 1.0f));
      if (fy + 0.5f > near) {
        // The near ridge stays above 447 of 576 lines, so the divisor is positive.
        float depth = std::clamp((fy - near) / (float(height) - near), 0.0f, 1.0f);
        c = Mix(c, Mix(groundTop, groundBottom, depth), std::min(fy + 0.5f - near, 1.0f));
      }
      argb[size_t(y) * size_t(width) + size_t(x)] = Argb(c);
    }
  }

  size_t slash = video.path.rfind('/');
  std::string name = slash == std::string::npos ? video.path : video.path.substr(slash + 1);
  char position[64];
  snprintf(position, sizeof position, "block %u of %u", video.current, video.total);
  const int boxX = 48, boxY = 40;
  int boxWidth = std::max(CaptionWidth(name), CaptionWidth(position)) + 24, boxHeight = 60;
  // Darkens to two fifths, 200 to 80, so that white text stands out; this has to come before the
  // captions.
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
