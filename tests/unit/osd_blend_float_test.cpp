// The channel blend in integers against the PC's IEEE single-precision arithmetic: the blend as
// an FPU computes it, with the factor's product rounded to the nearest float.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

#include "osd/osd.h"

namespace {

uint32_t Mix(uint8_t a, uint8_t f, uint8_t b) { return ((255u - a) * b + uint32_t(a) * f) >> 8; }

// The blend's definition on the FPU.
uint8_t Scaled(uint32_t v, float factor) {
  float scaled = float(v) * factor;
  if (!(scaled > -1.0f && scaled < 256.0f)) return 255;
  return static_cast<uint8_t>(static_cast<int32_t>(scaled));
}

uint8_t Reference(uint8_t a, uint8_t f, uint8_t b, float factor) {
  if (a == 0) return b;
  if (a == 255) return f;
  return Scaled(Mix(a, f, b), factor);
}

float Bits(uint32_t bits) { return std::bit_cast<float>(bits); }

std::string Describe(float factor) {
  char text[64];
  snprintf(text, sizeof text, "factor %a (0x%08X)", double(factor),
           std::bit_cast<uint32_t>(factor));
  return text;
}

// A triple (a, c, c) with 0 < a < 255 mixes to v for every v from 0 to 254, the whole range.
uint8_t Channel(uint32_t v) { return static_cast<uint8_t>(v == 0 ? 0 : v + 1); }

// Every mixed value v times factor; false, after one reported case, on the first difference.
bool EveryValue(float factor) {
  for (uint32_t v = 0; v <= 254; v++) {
    uint8_t c = Channel(v);
    if (FM_AlphaBlend(1, c, c, factor) != Scaled(v, factor)) {
      ADD_FAILURE() << Describe(factor) << " v " << v << ": " << int(FM_AlphaBlend(1, c, c, factor))
                    << ", the FPU " << int(Scaled(v, factor));
      return false;
    }
  }
  return true;
}

// Every (a, f, b) at factors of every kind, one test each; the blend is the FPU's for every one.
struct EveryTriple : ::testing::TestWithParam<uint32_t> {};

TEST_P(EveryTriple, IsTheFpusBlend) {
  float factor = Bits(GetParam());
  uint8_t expected[256];
  for (uint32_t v = 0; v < 256; v++) expected[v] = Scaled(v, factor);
  uint32_t wrong = 0;
  for (uint32_t a = 0; a < 256; a++) {
    for (uint32_t f = 0; f < 256; f++) {
      for (uint32_t b = 0; b < 256; b++) {
        uint8_t want = a == 0 ? b : a == 255 ? f : expected[Mix(a, f, b)];
        uint8_t got = FM_AlphaBlend(uint8_t(a), uint8_t(f), uint8_t(b), factor);
        if (got != want && wrong++ == 0)
          ADD_FAILURE() << Describe(factor) << " (" << a << ", " << f << ", " << b
                        << "): " << int(got) << ", the FPU " << int(want);
      }
    }
  }
  EXPECT_EQ(wrong, 0u) << Describe(factor);
}

INSTANTIATE_TEST_SUITE_P(
    OsdBlendFloat, EveryTriple,
    ::testing::Values(0x00000000,                                // +0
                      0x80000000,                                // -0
                      0x00000001,                                // the smallest subnormal
                      0x807FFFFF,                                // the largest negative subnormal
                      0x00800000,                                // the smallest normal float
                      0x3F400000,                                // 0.75
                      0x3F800000,                                // 1
                      std::bit_cast<uint32_t>(255.0f / 254.0f),  // 255 for the brightest channels
                      std::bit_cast<uint32_t>(-1.0f / 200.0f),   // negative, above -1 for some
                      0x40400000,                                // 3
                      0x7F7FFFFF,                                // the largest float
                      0x7F800000, 0xFF800000,                    // infinity, both signs
                      0x7FC00000,                                // a quiet NaN
                      0xFF800001));                              // a negative signalling NaN

// Every exponent, both signs, and mantissas at the ends, in the middle and at random.
TEST(OsdBlendFloat, EveryExponentAndSign) {
  for (uint32_t v = 0; v <= 254; v++) ASSERT_EQ(Mix(1, Channel(v), Channel(v)), v);
  std::mt19937 random(18);
  for (uint32_t sign = 0; sign < 2; sign++) {
    for (uint32_t exponent = 0; exponent < 256; exponent++) {
      std::vector<uint32_t> mantissas = {0, 1, 2, 0x2AAAAA, 0x400000, 0x555555, 0x7FFFFE, 0x7FFFFF};
      for (int i = 0; i < 24; i++) mantissas.push_back(random() & 0x7FFFFF);
      for (uint32_t mantissa : mantissas)
        ASSERT_TRUE(EveryValue(Bits(sign << 31 | exponent << 23 | mantissa)));
    }
  }
}

// The factors whose product with v lands just below, on or just above each integer n that
// truncation can give, and just around -1: a few floats either side of n / v.
TEST(OsdBlendFloat, ProductsAroundEveryInteger) {
  uint32_t ties = 0, below = 0;
  for (uint32_t v = 1; v <= 254; v++) {
    uint8_t c = Channel(v);
    for (int n = -1; n <= 256; n++) {
      if (n == 0) continue;
      float near = float(n) / float(v);
      for (int step = -4; step <= 4; step++) {
        float factor = std::bit_cast<float>(std::bit_cast<uint32_t>(near) + step);
        ASSERT_EQ(FM_AlphaBlend(1, c, c, factor), Scaled(v, factor))
            << Describe(factor) << " v " << v;
        // v * factor is exact in double: the cases where the float product rounds onto n, and
        // those where it ties between two floats.
        double exact = double(v) * double(factor);
        float product = float(v) * factor;
        if (std::fabs(exact) < std::abs(n) && std::fabs(product) == std::abs(n)) below++;
        float neighbour = std::nextafter(product, exact > product ? 1e9f : -1e9f);
        if (exact != product && (double(product) + double(neighbour)) / 2 == exact) ties++;
      }
    }
  }
  // The set holds what it is for: products rounded up onto an integer, and exact ties.
  EXPECT_GT(below, 1000u);
  EXPECT_GT(ties, 1000u);
}

// Millions of factors at random: any bit pattern, and patterns whose products lie between 1/16
// and 2^12, where rounding and truncation decide.
TEST(OsdBlendFloat, RandomFactors) {
  std::mt19937 random(2026);
  for (int i = 0; i < 4'000'000; i++) {
    uint32_t bits = random();
    if (i % 2 != 0) bits = (bits & 0x807FFFFF) | (119 + bits % 16) << 23;
    float factor = Bits(bits);
    uint32_t triple = random();
    uint8_t a = uint8_t(triple), f = uint8_t(triple >> 8), b = uint8_t(triple >> 16);
    ASSERT_EQ(FM_AlphaBlend(a, f, b, factor), Reference(a, f, b, factor))
        << Describe(factor) << " (" << int(a) << ", " << int(f) << ", " << int(b) << ")";
  }
}

// The three channels, and the table, are the channel blend's: every (a, f, b) in each channel at
// the factor 1, which has a way of its own, and some other factors.
TEST(OsdBlendFloat, ThreeChannelsAndTheTableAreTheChannelBlend) {
  for (float factor : {1.0f, 0.75f, -0.25f, std::numeric_limits<float>::quiet_NaN()}) {
    int wrong = 0;
    for (uint32_t a = 0; a < 256 && wrong == 0; a++) {
      for (uint32_t f = 0; f < 256; f++) {
        for (uint32_t b = 0; b < 256; b += factor == 1.0f ? 1 : 15) {
          uint32_t fg = 0xA5000000 | f << 16 | (255 - f) << 8 | b;
          uint32_t bg = 0x5A000000 | b << 16 | (f ^ b) << 8 | (255 - b);
          uint32_t want = uint32_t(Reference(uint8_t(a), uint8_t(f), uint8_t(b), factor)) << 16 |
                          uint32_t(Reference(uint8_t(a), uint8_t(255 - f), uint8_t(f ^ b), factor))
                              << 8 |
                          Reference(uint8_t(a), uint8_t(b), uint8_t(255 - b), factor);
          uint32_t got = FM_AlphaBlendRGB(uint8_t(a), fg, bg, factor);
          if (got != want && wrong++ == 0)
            ADD_FAILURE() << Describe(factor) << " a " << a << " fg " << std::hex << fg << " bg "
                          << bg << ": " << got << ", the FPU " << want;
        }
      }
    }
    EXPECT_EQ(wrong, 0) << Describe(factor);

    uint8_t saved[sizeof AlphaLUT];
    memcpy(saved, AlphaLUT, sizeof AlphaLUT);
    FM_InitAlphaLUT(0xFFE89211, 0xFF202020, factor);
    for (uint32_t a = 0; a < 255; a++) {
      EXPECT_EQ(AlphaLUT[3 * a], Reference(uint8_t(a), 0xE8, 0x20, factor)) << a;
      EXPECT_EQ(AlphaLUT[3 * a + 1], Reference(uint8_t(a), 0x92, 0x20, factor)) << a;
      EXPECT_EQ(AlphaLUT[3 * a + 2], Reference(uint8_t(a), 0x11, 0x20, factor)) << a;
    }
    memcpy(AlphaLUT, saved, sizeof AlphaLUT);
  }
}

}  // namespace
