// The picture behind the on-screen display: black, the stand-in for what plays, or a backdrop.
#include <gtest/gtest.h>

#include "support.h"

namespace {

// Plays sparse recordings and samples the composed 720 x 576 screen, as a whole through Screen or
// at one point through PixelAt. The tests compare pictures taken before and after a change, so
// they rely on the emulated clock moving only when they wait.
struct ScreenBehind : ::testing::Test {
  emu::Emulator emulator{test::Options()};
  void SetUp() override {
    emulator.Start(test::IdleInit);
    for (const char* path : {"/DataFiles/a.rec", "/DataFiles/b.rec"})
      ASSERT_TRUE(emulator.disk().MakeSparseFile(path, 1000LL * emulator.options().blockSize));
  }
  // Waits out the start delay, so the file is already playing when the caller looks at the screen.
  void Play(const char* path, uint32_t at) {
    ASSERT_TRUE(emulator.Play({path, at, 1, 0, false}));
    emulator.Wait(emulator.options().startDelay);
  }
  std::vector<uint32_t> Screen() { return emulator.screen().Compose(); }
};

TEST_F(ScreenBehind, IsBlackWhileNothingPlays) {
  for (uint32_t pixel : Screen()) ASSERT_EQ(pixel, 0xFF000000u);
  Play("/DataFiles/a.rec", 0);
  emulator.playback().Stop();
  for (uint32_t pixel : Screen()) ASSERT_EQ(pixel, 0xFF000000u);
}

TEST_F(ScreenBehind, ShowsTheFileThatPlaysAndWhereItIs) {
  Play("/DataFiles/a.rec", 250);
  std::vector<uint32_t> quarter = Screen();
  EXPECT_NE(quarter, std::vector<uint32_t>(quarter.size(), 0xFF000000u));
  for (uint32_t pixel : quarter) ASSERT_EQ(pixel >> 24, 0xFFu);
  // The composed picture is stored row by row, 720 pixels each: x 360, y 500 is at 500 * 720 + 360
  // = 360360.
  EXPECT_EQ(emulator.screen().PixelAt(360, 500), quarter[500 * 720 + 360]);
  emulator.Wait(1);
  EXPECT_NE(Screen(), quarter);  // the caption's block
  ASSERT_TRUE(emulator.playback().Seek(999, emulator.tick()));
  std::vector<uint32_t> end = Screen();
  size_t moved = 0;
  for (size_t i = 0; i < end.size(); i++) moved += end[i] != quarter[i];
  EXPECT_GT(moved, 5000u);  // the sun has crossed the sky
  Play("/DataFiles/b.rec", 250);
  EXPECT_NE(Screen()[10 * 720 + 360], quarter[10 * 720 + 360]);  // another file, another sky
}

TEST_F(ScreenBehind, RegionsLieOverIt) {
  Play("/DataFiles/a.rec", 250);
  // Both points are sampled before the region exists. It spans x 10 to 29: x 15 falls in its
  // opaque left half, x 25 in its fully transparent right half.
  uint32_t video = emulator.screen().PixelAt(15, 15), beside = emulator.screen().PixelAt(25, 15);
  int region = TAP_Osd_Create(10, 10, 20, 20, 0, 0);
  TAP_Osd_FillBox(uint16_t(region), 0, 0, 10, 20, 0xFF123456);
  TAP_Osd_FillBox(uint16_t(region), 10, 0, 10, 20, 0x00FFFFFF);
  EXPECT_EQ(emulator.screen().PixelAt(15, 15), 0xFF123456u);
  EXPECT_EQ(emulator.screen().PixelAt(25, 15), beside);
  EXPECT_EQ(Screen()[15 * 720 + 15], 0xFF123456u);
  TAP_Osd_Delete(uint16_t(region));
  EXPECT_EQ(emulator.screen().PixelAt(15, 15), video);
}

TEST_F(ScreenBehind, ABackdropTakesThePlaceOfTheStandIn) {
  EXPECT_FALSE(emulator.screen().SetBackdrop({}, 0, 0));
  // 2 x 1, scaled to the screen: the left half green, the right half half-transparent white.
  ASSERT_TRUE(emulator.screen().SetBackdrop({0xFF00FF00, 0x80FFFFFF}, 2, 1));
  // Nothing plays yet, so the screen stays black although a backdrop is set.
  EXPECT_EQ(emulator.screen().PixelAt(0, 0), 0xFF000000u);
  Play("/DataFiles/a.rec", 250);
  EXPECT_EQ(emulator.screen().PixelAt(0, 0), 0xFF00FF00u);
  EXPECT_EQ(emulator.screen().PixelAt(359, 575), 0xFF00FF00u);
  // White at alpha 0x80 over black gives 255 * 128 / 255 = 128, or 0x80, in each colour. Columns
  // 359 and 360 are the two sides of the scaled edge.
  EXPECT_EQ(emulator.screen().PixelAt(360, 0), 0xFF808080u);
  EXPECT_EQ(emulator.screen().PixelAt(719, 575), 0xFF808080u);
}

}  // namespace
