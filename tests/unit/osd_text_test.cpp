// The anti-aliased text renderer against the emulator's screen: blends, the field's fill,
// shortening, alignment, clipping and the run-length font form.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "osd/osd.h"
#include "support.h"

namespace {

constexpr uint32_t kPaper = 0xFF000000;
constexpr uint32_t kWhite = 0xFFFFFFFF;
constexpr uint32_t kWidth = 400, kHeight = 40;
const FontDescriptor* const kFont = &Arial_14_FontData;

// A font whose every glyph is the same picture, from bytes of its own.
struct TestFont {
  std::vector<uint8_t> data;
  FontDescriptor font{};
  TestFont(std::vector<uint8_t> bytes, uint32_t width, uint32_t height, bool runLength)
      : data(std::move(bytes)) {
    font.bitmap = data.data();
    for (FontGlyph& glyph : font.glyph) glyph = {width, height, 0};
    font.glyph[0].offset = runLength ? 1 : 0;
  }
};

// The built-in font in the run-length form: runs of 0x00 and 0xFF, which may cross rows.
TestFont RunLength(const FontDescriptor& plain) {
  TestFont encoded({}, 0, 0, true);
  for (int i = 0; i < FONT_GLYPHS; i++) {
    const FontGlyph& glyph = plain.glyph[i];
    encoded.font.glyph[i] = {glyph.width, glyph.height, uint32_t(encoded.data.size())};
    const uint8_t* p = plain.bitmap + (i == 0 ? 0 : glyph.offset);
    const uint8_t* end = p + glyph.width * glyph.height;
    while (p < end) {
      uint8_t value = *p;
      if (value != 0x00 && value != 0xFF) {
        encoded.data.push_back(*p++);
        continue;
      }
      uint8_t count = 0;
      while (p < end && *p == value && count < 255) p++, count++;
      encoded.data.push_back(value);
      encoded.data.push_back(count);
    }
  }
  encoded.font.glyph[0].offset = 1;
  encoded.font.bitmap = encoded.data.data();
  return encoded;
}

struct OsdText : ::testing::Test {
  emu::Emulator emulator{test::Options()};
  uint8_t savedLut[sizeof AlphaLUT];

  void SetUp() override {
    memcpy(savedLut, AlphaLUT, sizeof AlphaLUT);
    emulator.Start(test::IdleInit);
  }
  void TearDown() override { memcpy(AlphaLUT, savedLut, sizeof AlphaLUT); }

  // A region of paper; its number.
  uint16_t Paper(uint32_t width = kWidth, uint32_t height = kHeight, uint32_t x = 0,
                 uint32_t y = 0) {
    int region = TAP_Osd_Create(x, y, width, height, 0, 0);
    EXPECT_GE(region, 0);
    TAP_Osd_FillBox(uint16_t(region), 0, 0, width, height, kPaper);
    return uint16_t(region);
  }
  const std::vector<uint32_t>& Pixels(uint16_t region) {
    return emulator.screen().Find(region)->pixels;
  }

  // What one call draws on a fresh region of paper.
  std::vector<uint32_t> Picture(const char* text, uint32_t x, uint32_t maxX, uint8_t mode = 0,
                                uint8_t align = ALIGN_LEFT, uint32_t background = 0,
                                const FontDescriptor* font = kFont, float factor = 1.0f) {
    uint16_t region = Paper();
    FM_PutStringAA(region, x, 3, maxX, text, kWhite, background, font, mode, align, factor);
    std::vector<uint32_t> pixels = Pixels(region);
    TAP_Osd_Delete(region);
    return pixels;
  }
  std::vector<uint32_t> Blank() { return std::vector<uint32_t>(kWidth * kHeight, kPaper); }
  size_t Count(const char* name) { return emulator.trace().Named(name).size(); }
};

TEST_F(OsdText, BlendsOverTheRegionWithATransparentBackground) {
  TestFont tiny({0, 128, 255, 64, 255, 0}, 3, 2, false);
  uint16_t region = Paper();
  TAP_Osd_FillBox(region, 13, 5, 1, 1, 0xFF204060);
  FM_PutString(region, 10, 4, 100, "AB", kWhite, 0, &tiny.font, 0, ALIGN_LEFT);
  FM_PutString(region, 10, 20, 100, "A", 0x80FF8000, 0x00FFFFFF, &tiny.font, 0, ALIGN_LEFT);
  FM_PutStringAA(region, 10, 30, 100, "A", kWhite, 0, &tiny.font, 0, ALIGN_LEFT, 0.5f);
  auto at = [&](uint32_t x, uint32_t y) { return Pixels(region)[y * kWidth + x]; };
  const uint32_t row4[] = {kPaper, 0xFF7F7F7F, kWhite, kPaper, 0xFF7F7F7F, kWhite};
  const uint32_t row5[] = {0xFF3F3F3F, kWhite,
                           kPaper,     0xFF000000 | FM_AlphaBlendRGB(64, kWhite, 0xFF204060, 1.0f),
                           kWhite,     kPaper};
  for (uint32_t i = 0; i < 6; i++) {
    EXPECT_EQ(at(10 + i, 4), row4[i]) << i;
    EXPECT_EQ(at(10 + i, 5), row5[i]) << i;
  }
  EXPECT_EQ(at(10, 6), kPaper);  // the box's extra row and column are written back as they were
  EXPECT_EQ(at(16, 4), kPaper);
  // The foreground's alpha byte goes into every pixel it writes; the factor only into blends.
  EXPECT_EQ(at(11, 20), 0x807F4000u);
  EXPECT_EQ(at(12, 20), 0x80FF8000u);
  EXPECT_EQ(at(11, 30), 0xFF3F3F3Fu);
  EXPECT_EQ(at(12, 30), kWhite);
  // The same coverage twice over two different pixels: blended anew, not taken from the memo.
  TestFont pair({128, 128}, 2, 1, false);
  TAP_Osd_FillBox(region, 31, 12, 1, 1, 0xFF204060);
  FM_PutString(region, 30, 12, 100, "A", kWhite, 0, &pair.font, 0, ALIGN_LEFT);
  EXPECT_EQ(at(30, 12), 0xFF7F7F7Fu);
  EXPECT_EQ(at(31, 12), 0xFF000000 | FM_AlphaBlendRGB(128, kWhite, 0xFF204060, 1.0f));
  EXPECT_EQ(Count("TAP_Osd_SaveBox"), 4u);
  EXPECT_EQ(Count("TAP_Osd_RestoreBox"), 4u);
  EXPECT_EQ(Count("TAP_Osd_FillBox"), 3u);  // the paper only
  EXPECT_TRUE(emulator.allocations().empty());
}

TEST_F(OsdText, FillsTheWholeFieldWithAnOpaqueBackground) {
  constexpr uint32_t kField = 0xFF242424;
  uint16_t region = Paper();
  FM_PutString(region, 20, 5, 200, "No", 0xFFE89211, kField, kFont, 0, ALIGN_CENTER);
  auto at = [&](uint32_t x, uint32_t y) { return Pixels(region)[y * kWidth + x]; };
  // Every pixel of the field: the fill, the foreground or the table's blend of the two.
  std::set<uint32_t> blends = {kField, 0xFFE89211};
  for (int a = 1; a < 255; a++)
    blends.insert(0xFF000000 | FM_AlphaBlendRGB(uint8_t(a), 0xFFE89211, kField, 1.0f));
  int glyphPixels = 0;
  for (uint32_t y = 4; y <= 29; y++) {
    for (uint32_t x = 19; x <= 200; x++) {
      bool field = y >= 5 && y <= 27 && x >= 20 && x < 200;  // H + 1 rows, x to max x
      uint32_t pixel = at(x, y);
      if (!field) {
        ASSERT_EQ(pixel, kPaper) << x << " " << y;
      } else {
        ASSERT_EQ(blends.count(pixel), 1u) << x << " " << y;
        glyphPixels += pixel != kField;
      }
    }
  }
  EXPECT_GT(glyphPixels, 50);
  // The fill comes first, the text's box is then the same with the glyphs on it.
  TestFont tiny({0, 128, 255, 64, 255, 0}, 3, 2, false);
  FM_PutString(region, 300, 30, 390, "A", 0x40FFFFFF, 0xFF000080, &tiny.font, 0, ALIGN_LEFT);
  EXPECT_EQ(at(301, 30), 0x40000000 | FM_AlphaBlendRGB(128, kWhite, 0xFF000080, 1.0f));
  EXPECT_EQ(at(302, 30), 0x40FFFFFFu);
  EXPECT_EQ(at(300, 30), 0xFF000080u);
  EXPECT_EQ(at(389, 32), 0xFF000080u);
  EXPECT_EQ(at(390, 32), kPaper);
  EXPECT_EQ(at(389, 33), kPaper);
  // Any alpha but 0 is an opaque background.
  FM_PutString(region, 300, 10, 390, "A", kWhite, 0x01000080, &tiny.font, 0, ALIGN_LEFT);
  EXPECT_EQ(at(300, 10), 0x01000080u);
}

TEST_F(OsdText, ShortensATextThatIsTooWide) {
  // "Are you sure?" is 121 pixels wide, "..." 15, "Are you" 67 and "sure?" 49.
  const uint32_t x = 10;
  const struct {
    const char* what;
    const char* text;
    uint32_t maxX;
    uint8_t mode;
    const char* drawn;    // null: nothing
    bool givesUp = true;  // when nothing is drawn: without saving a box
  } cases[] = {
      {"fits exactly, mode 0", "Are you sure?", x + 121, 0, "Are you sure?"},
      {"fits exactly, mode 1", "Are you sure?", x + 121, 1, "Are you sure?"},
      {"fits exactly, mode 2", "Are you sure?", x + 121, 2, "Are you sure?"},
      {"fits exactly, mode 3", "Are you sure?", x + 121, 3, "Are you sure?"},
      {"fits exactly, mode 255", "Are you sure?", x + 121, 255, "Are you sure?"},
      {"mode 0, only the last glyph too much", "Are you sure?", x + 120, 0, "Are you sure"},
      {"mode 1", "Are you sure?", x + 67 + 15, 1, "Are you..."},
      {"mode 1, one pixel less", "Are you sure?", x + 67 + 14, 1, "Are yo..."},
      {"mode 2", "Are you sure?", x + 15 + 49, 2, "...sure?"},
      {"mode 2, one pixel less", "Are you sure?", x + 15 + 48, 2, "...ure?"},
      {"mode 3", "Are you sure?", x + 120, 3, nullptr},
      {"mode 255", "Are you sure?", x + 120, 255, nullptr},
      {"mode 0, ending in a byte that is not drawn", "Are you sure?\x7F", x + 120, 0, nullptr},
      {"mode 1, ending in a byte that is not drawn", "Are you sure?\n", x + 100, 1, nullptr},
      {"mode 2, beginning with a byte that is not drawn",
       "\x01"
       "Are you sure?",
       x + 100, 2, nullptr},
      {"mode 0, every byte removed", "Are you sure?", x + 3, 0, nullptr, false},
      {"mode 2, nothing fits", "Are you sure?", x + 14, 2, nullptr},
      {"mode 2 counts Latin-1 bytes, not UTF-8 characters", "\xC3\xA9tre sure?", x + 15 + 49, 2,
       "...sure?"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    emulator.trace().Clear();
    std::vector<uint32_t> seen = Picture(c.text, x, c.maxX, c.mode);
    if (c.drawn == nullptr) {
      EXPECT_EQ(seen, Blank());
      if (c.givesUp) {
        EXPECT_EQ(Count("TAP_Osd_SaveBox"), 0u);
      }
    } else {
      EXPECT_NE(seen, Blank());
      EXPECT_EQ(seen, Picture(c.drawn, x, kWidth - 1));
    }
  }
}

TEST_F(OsdText, TakesAtMost255BytesAndHasRoomForTheDots) {
  std::string padding(255, '\x01');
  std::string long1 = padding + "A", fits = padding.substr(1) + "A";
  EXPECT_EQ(Picture(long1.c_str(), 10, 300), Blank());
  EXPECT_EQ(Picture(fits.c_str(), 10, 300), Picture("A", 10, 300));
  // 255 bytes of which one goes: the copy grows to 257 bytes with "...".
  std::string end = padding.substr(2) + "MM", start = "MM" + padding.substr(2);
  EXPECT_EQ(Picture(end.c_str(), 10, 10 + 16 + 15, 1), Picture("M...", 10, 300));
  EXPECT_EQ(Picture(start.c_str(), 10, 10 + 15 + 16, 2), Picture("...M", 10, 300));
  EXPECT_EQ(end, padding.substr(2) + "MM");  // the caller's text stays as it was
}

TEST_F(OsdText, AlignsInTheField) {
  // "123" is 33 pixels wide.
  const struct {
    uint8_t align;
    int64_t start;
  } cases[] = {{ALIGN_LEFT, 60}, {ALIGN_CENTER, 93}, {ALIGN_RIGHT, 127}, {7, 60}};
  for (const auto& c : cases) {
    SCOPED_TRACE(int(c.align));
    emulator.trace().Clear();
    std::vector<uint32_t> seen = Picture("123", 60, 160, 0, c.align);
    EXPECT_EQ(seen, Picture("123", uint32_t(c.start), kWidth - 1));
    std::vector<int64_t> box;
    for (const emu::Value& v : emulator.trace().Named("TAP_Osd_SaveBox").at(0)->args)
      box.push_back(v.number);
    EXPECT_EQ(box, (std::vector<int64_t>{box[0], c.start, 3, 34, 23}));
  }
}

TEST_F(OsdText, StaysInsideARegionNarrowerThanTheField) {
  uint16_t narrow = Paper(100, 30);
  FM_PutString(narrow, 10, 3, 500, "123", kWhite, 0xFF101010, kFont, 0, ALIGN_RIGHT);
  // max x becomes 99: the box ends in the region's last column.
  auto box = emulator.trace().Named("TAP_Osd_SaveBox").at(0)->args;
  EXPECT_EQ(box[1].number + box[3].number, 100);
  EXPECT_EQ(Pixels(narrow)[3 * 100 + 98], 0xFF101010u);
  EXPECT_EQ(Pixels(narrow)[3 * 100 + 99], kPaper);
  // Clipped to x or below: no glyph, and below x nothing at all.
  std::vector<uint32_t> before = Pixels(narrow);
  FM_PutString(narrow, 99, 3, 500, "123", kWhite, 0xFF101010, kFont, 0, ALIGN_LEFT);
  EXPECT_EQ(Pixels(narrow), before);
  emulator.trace().Clear();
  FM_PutString(narrow, 120, 3, 500, "123", kWhite, 0xFF101010, kFont, 2, ALIGN_LEFT);
  EXPECT_EQ(Pixels(narrow), before);
  EXPECT_EQ(Count("TAP_Osd_SaveBox") + Count("TAP_Osd_FillBox"), 0u);
  // A box below the region and the screen's bottom: what lies inside is drawn, nothing else.
  uint16_t edge = Paper(kWidth, 16, 0, 576 - 16);
  FM_PutString(edge, 10, 3, 390, "Are you sure?", kWhite, 0, kFont, 0, ALIGN_LEFT);
  std::vector<uint32_t> full = Picture("Are you sure?", 10, 390);
  EXPECT_TRUE(std::equal(Pixels(edge).begin(), Pixels(edge).end(), full.begin()));
  EXPECT_TRUE(emulator.allocations().empty());
}

TEST_F(OsdText, LeavesTheFillWhenTheBoxCannotBeSaved) {
  uint16_t region = Paper();
  emulator.failAlloc = [](uint32_t) { return true; };
  FM_PutString(region, 10, 3, 200, "No", kWhite, 0xFF242424, kFont, 0, ALIGN_LEFT);
  emulator.failAlloc = nullptr;
  EXPECT_EQ(Pixels(region)[4 * kWidth + 100], 0xFF242424u);
  EXPECT_EQ(Count("TAP_Osd_RestoreBox"), 0u);
  uint16_t other = Paper();
  FM_PutString(other, 10, 3, 200, "", kWhite, 0xFF242424, kFont, 0, ALIGN_LEFT);
  FM_PutString(other, 10, 3, 200, nullptr, kWhite, 0xFF242424, kFont, 0, ALIGN_LEFT);
  FM_PutString(other, 10, 3, 200, "No", kWhite, 0xFF242424, nullptr, 0, ALIGN_LEFT);
  FM_PutString(other, 200, 3, 200, "No", kWhite, 0xFF242424, kFont, 0, ALIGN_LEFT);
  EXPECT_EQ(Pixels(other), Blank());
  // A field of no width is not drawn, not even for a text of no width.
  emulator.trace().Clear();
  FM_PutString(other, 200, 3, 200, "\x01", kWhite, 0xFF242424, kFont, 0, ALIGN_LEFT);
  EXPECT_EQ(Count("TAP_Osd_FillBox") + Count("TAP_Osd_SaveBox"), 0u);
}

TEST_F(OsdText, DrawsTheRunLengthFormAlike) {
  TestFont encoded = RunLength(Arial_14_FontData);
  ASSERT_LT(encoded.data.size(), 43934u);
  for (uint32_t background : {0u, 0xFF202020u}) {
    SCOPED_TRACE(background);
    EXPECT_EQ(Picture("Datei l\xF6schen?", 5, 390, 0, 0, background, &encoded.font),
              Picture("Datei l\xF6schen?", 5, 390, 0, 0, background));
  }
  // A run crosses from the first row into the second; every glyph starts a fresh run.
  TestFont runs({0x00, 2, 0xFF, 3, 128, 0x00, 1, 0xFF, 9}, 3, 3, true);
  uint16_t region = Paper();
  FM_PutString(region, 10, 4, 100, "AA", kWhite, 0, &runs.font, 0, ALIGN_LEFT);
  const uint32_t g = 0xFF7F7F7F;
  const uint32_t expected[3][6] = {{kPaper, kPaper, kWhite, kPaper, kPaper, kWhite},
                                   {kWhite, kWhite, g, kWhite, kWhite, g},
                                   {kPaper, kWhite, kWhite, kPaper, kWhite, kWhite}};
  for (uint32_t y = 0; y < 3; y++)
    for (uint32_t x = 0; x < 6; x++)
      EXPECT_EQ(Pixels(region)[(4 + y) * kWidth + 10 + x], expected[y][x]) << x << " " << y;
}

// The renderer's pixels as defined, from the font's coverage bytes and the blend in the PC's
// floating point, for a text that fits and is drawn left-aligned in the field from x to maxX; the
// font in its plain form.
std::vector<uint32_t> Model(std::vector<uint32_t> pixels, const char* text, uint32_t x,
                            uint32_t maxX, uint32_t y, uint32_t foreground, uint32_t background,
                            const FontDescriptor& font, float factor) {
  auto channel = [&](uint32_t a, uint32_t f, uint32_t b) {
    float scaled = float(((255 - a) * b + a * f) >> 8) * factor;
    return scaled > -1.0f && scaled < 256.0f ? uint32_t(int32_t(scaled)) : 255u;
  };
  bool opaque = background >> 24 != 0;
  uint32_t height = 0;
  for (const char* p = text; *p != '\0'; p++)
    height = std::max(height, font.glyph[FM_CharToIndex(uint8_t(*p))].height);
  if (opaque)
    for (uint32_t row = y; row <= y + height; row++)
      for (uint32_t column = x; column < maxX; column++) pixels[row * kWidth + column] = background;
  uint32_t left = x;
  for (const char* p = text; *p != '\0'; p++) {
    uint8_t index = FM_CharToIndex(uint8_t(*p));
    const FontGlyph& glyph = font.glyph[index];
    const uint8_t* coverage = font.bitmap + (index == 0 ? 0 : glyph.offset);
    for (uint32_t row = 0; row < glyph.height; row++) {
      for (uint32_t column = 0; column < glyph.width; column++) {
        uint32_t a = *coverage++;
        uint32_t& pixel = pixels[(y + row) * kWidth + left + column];
        uint32_t under = opaque ? background : pixel;
        if (a == 255) {
          pixel = foreground;
        } else if (a != 0) {
          pixel = (foreground & 0xFF000000) |
                  channel(a, foreground >> 16 & 0xFF, under >> 16 & 0xFF) << 16 |
                  channel(a, foreground >> 8 & 0xFF, under >> 8 & 0xFF) << 8 |
                  channel(a, foreground & 0xFF, under & 0xFF);
        }
      }
    }
    left += glyph.width;
  }
  return pixels;
}

// Every pixel as the model has it, over backdrops that make a coverage meet many pixels: all
// alike, two colours in turn (one of them the foreground's own), every pixel its own; texts one
// after another in other colours and factors, which must not inherit each other's blends.
TEST_F(OsdText, DrawsEveryPixelAsDefinedOverAnyBackdrop) {
  const uint32_t kInk = 0xFFE89211;
  const std::vector<uint32_t (*)(uint32_t)> backdrops = {
      [](uint32_t) { return 0xFF202020u; },
      [](uint32_t i) { return (i / kWidth + i) % 2 == 0 ? 0xFF282828u : kInk; },
      [](uint32_t i) { return 0xFF000000u | (i * 2654435761u >> 8); },
  };
  const struct {
    uint32_t foreground, background;
    float factor;
  } inks[] = {{kInk, 0, 1.0f},          {0x80C0C0C0, 0, 1.0f},          {0xFF242424, 0, 0.7f},
              {kInk, 0xFF101010, 1.0f}, {0xFFFFFFFF, 0x01406080, 0.5f}, {kInk, 0, 1.0f}};
  TestFont encoded = RunLength(Arial_14_FontData);
  const FontDescriptor* fonts[] = {kFont, &encoded.font};
  for (const FontDescriptor* font : fonts) {
    for (size_t b = 0; b < backdrops.size(); b++) {
      for (const auto& ink : inks) {
        SCOPED_TRACE(testing::Message() << "backdrop " << b << ", ink " << std::hex
                                        << ink.foreground << " over " << ink.background << ", "
                                        << ink.factor << (font == kFont ? "" : ", run-length"));
        uint16_t region = Paper();
        std::vector<uint32_t>& pixels = emulator.screen().Find(region)->pixels;
        for (uint32_t i = 0; i < pixels.size(); i++) pixels[i] = backdrops[b](i);
        const char* text = "Delete File? Datei l\xF6schen? Wag";
        std::vector<uint32_t> want =
            Model(pixels, text, 7, 399, 5, ink.foreground, ink.background, *kFont, ink.factor);
        FM_PutStringAA(region, 7, 5, 399, text, ink.foreground, ink.background, font, TRUNCATE,
                       ALIGN_LEFT, ink.factor);
        ASSERT_EQ(pixels, want);
        TAP_Osd_Delete(region);
      }
    }
  }
}

TEST_F(OsdText, FindsTheRegionWidthInTheFirmwareTable) {
  uint16_t region = Paper(123, 10);
  EXPECT_EQ(GetOSDRegionWidth(region), 123u);
  TAP_Osd_Delete(region);
  EXPECT_EQ(GetOSDRegionWidth(region), 0u);
  EXPECT_EQ(GetOSDRegionWidth(0xFFFF), 0u);  // a failed TAP_Osd_Create's -1
}

TEST(OsdTextWithoutTable, DrawsUnclippedWhenTheRegionTableIsMissing) {
  emu::Options options = test::Options();
  options.without = {"_osdInfo"};
  emu::Emulator emulator(options);
  emulator.Start(test::IdleInit);
  int region = TAP_Osd_Create(0, 0, 100, 30, 0, 0);
  EXPECT_EQ(GetOSDRegionWidth(uint16_t(region)), 0u);
  FM_PutString(uint16_t(region), 90, 3, 200, "123", kWhite, 0, kFont, 0, ALIGN_LEFT);
  FM_PutString(uint16_t(region), 0xFFFFFF00u, 3, 0xFFFFFFFFu, "123", kWhite, 0, kFont, 0, 0);
  const auto& pixels = emulator.screen().Find(region)->pixels;
  int inked = 0;
  for (uint32_t y = 0; y < 30; y++)
    for (uint32_t x = 90; x < 100; x++) inked += pixels[y * 100 + x] != 0;
  EXPECT_GT(inked, 5);  // the start of "1" is inside, the rest is cut
  EXPECT_TRUE(emulator.allocations().empty());
}

}  // namespace
