// The dialog's picture: boxes, texts in both languages, the position bar and the highlight.
#include "app_fixture.h"
#include "core/graphics.h"
#include "osd/osd.h"

namespace {

constexpr uint32_t kSelection = 0x10015;
constexpr uint32_t kEdge = 0xFF464646;
constexpr uint32_t kButton = 0xFF242424;

// The play information the dialog reads, whatever plays.
TapPlayInfo reported;
int ReportedPlayInfo(TapPlayInfo* info) {
  *info = reported;
  return 1;
}

struct Dialog : test::App {
  uint32_t At(uint32_t x, uint32_t y) {
    const emu::Screen::Region* region = emulator().screen().Find(dialogregion);
    return region->pixels[y * 360 + x];
  }
  // The box of every text drawn, as x, y, width, height.
  std::vector<std::vector<int64_t>> TextBoxes() {
    std::vector<std::vector<int64_t>> boxes;
    for (auto& args : Numbers("TAP_Osd_SaveBox"))
      boxes.push_back(std::vector<int64_t>(args.begin() + 1, args.end()));
    return boxes;
  }
  // True when the button at x shows the 100 x 25 picture outside its label's box.
  bool Shows(uint32_t x, const std::vector<uint32_t>& picture) {
    for (uint32_t row : {0u, 24u})
      for (uint32_t column = 0; column < 100; column++)
        if (At(x + column, 120 + row) != picture[row * 100 + column]) return false;
    return true;
  }
  bool Highlighted(uint32_t x) {
    std::vector<uint32_t> picture;
    EXPECT_TRUE(emu::DecodeGraphics(_selectGd, &picture));
    return Shows(x, picture);
  }
  bool Plain(uint32_t x) { return Shows(x, std::vector<uint32_t>(100 * 25, kButton)); }
};

TEST_F(Dialog, DrawsTheBoxesAndCentresTheTexts) {
  const struct {
    int32_t lang;
    std::vector<std::vector<int64_t>> boxes;
  } cases[] = {
      // "Delete File?" 103, "Are you sure?" 121, "Yes" 34, "No" 25 pixels wide.
      {0, {{128, 6, 104, 23}, {119, 66, 122, 23}, {93, 121, 35, 23}, {237, 121, 26, 23}}},
      // "Datei löschen?" 129, "Sind Sie sicher?" 140, "Ja" 21, "Nein" 40; the region holds
      // the right limit 360 to 359.
      {2, {{115, 6, 130, 23}, {109, 66, 141, 23}, {99, 121, 22, 23}, {230, 121, 41, 23}}},
  };
  Start();
  PlayCapturedRecording();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.lang);
    lang = c.lang;
    emulator().trace().Clear();
    Key(Delkey);
    EXPECT_EQ(TextBoxes(), c.boxes);
    EXPECT_EQ(Count("TAP_Osd_Create"), 1u);
    EXPECT_EQ(Count("TAP_Osd_RestoreBox"), 4u);
    EXPECT_TRUE(emulator().allocations().empty());
    if (c.lang == 0) Key(0x10017);  // closed again
  }
  // Title bar, body and the progress frame, each with its edge; the body covers the title bar's
  // last two rows.
  EXPECT_EQ(At(0, 0), kEdge);
  EXPECT_EQ(At(359, 33), kEdge);
  EXPECT_EQ(At(5, 3), 0xFF202020u);
  EXPECT_EQ(At(5, 33), 0xFF202020u);
  EXPECT_EQ(At(5, 34), kEdge);
  EXPECT_EQ(At(359, 38), kEdge);
  EXPECT_EQ(At(5, 42), kEdge);
  EXPECT_EQ(At(5, 43), 0xFF282828u);
  EXPECT_EQ(At(359, 100), kEdge);
  EXPECT_EQ(At(180, 154), kEdge);
  EXPECT_EQ(At(30, 130), 0xFF282828u);
  // Title and question in their colours.
  std::set<uint32_t> title, question;
  for (uint32_t x = 115; x < 245; x++)
    for (uint32_t y = 6; y < 28; y++) title.insert(At(x, y));
  for (uint32_t x = 110; x < 251; x++)
    for (uint32_t y = 66; y < 88; y++) question.insert(At(x, y));
  EXPECT_EQ(title.count(0xFFE89211), 1u);
  EXPECT_EQ(question.count(0xFFC0C0C0), 1u);
  // The German title, as the renderer draws "Datei löschen?" on the title bar's colour.
  uint16_t reference = uint16_t(TAP_Osd_Create(0, 0, 360, 36, 0, 0));
  TAP_Osd_FillBox(reference, 0, 0, 360, 36, 0xFF202020);
  FM_PutString(reference, 0, 6, 360, "Datei l\xF6schen?", 0xFFE89211, 0, &Arial_14_FontData,
               TRUNCATE, ALIGN_CENTER);
  const std::vector<uint32_t>& drawn = emulator().screen().Find(reference)->pixels;
  for (uint32_t y = 6; y < 29; y++)
    for (uint32_t x = 115; x < 245; x++) ASSERT_EQ(At(x, y), drawn[y * 360 + x]) << x << " " << y;
  TAP_Osd_Delete(reference);
}

TEST_F(Dialog, HighlightsTheSelection) {
  Start();
  PlayCapturedRecording();
  Key(Delkey);
  EXPECT_TRUE(Highlighted(200));
  EXPECT_TRUE(Plain(60));
  std::vector<int64_t> putGd = Numbers("TAP_Osd_PutGd").at(0);
  EXPECT_EQ(std::vector<int64_t>(putGd.begin(), putGd.begin() + 3),
            (std::vector<int64_t>{dialogregion, 200, 120}));
  EXPECT_EQ(putGd[4], 0);  // not as a sprite
  // The dark label on the highlight, the white one on the plain box.
  std::set<uint32_t> yes, no;
  for (uint32_t y = 121; y < 144; y++) {
    for (uint32_t x = 93; x < 127; x++) yes.insert(At(x, y));
    for (uint32_t x = 237; x < 262; x++) no.insert(At(x, y));
  }
  EXPECT_EQ(yes.count(0xFFFFFFFF), 1u);
  EXPECT_EQ(no.count(kButton), 1u);
  EXPECT_EQ(no.count(0xFFFFFFFF), 0u);

  emulator().trace().Clear();
  Key(kSelection);
  EXPECT_TRUE(Highlighted(60));
  EXPECT_TRUE(Plain(200));
  EXPECT_EQ(Sequence({"TAP_Osd_PutGd", "TAP_Osd_FillBox"}),
            (std::vector<std::string>{"TAP_Osd_PutGd", "TAP_Osd_FillBox"}));
  EXPECT_EQ(Numbers("TAP_Osd_FillBox"),
            (std::vector<std::vector<int64_t>>{{dialogregion, 200, 120, 100, 25, kButton}}));
  EXPECT_EQ(Count("TAP_Osd_Create"), 0u);

  Key(kSelection);
  EXPECT_TRUE(Highlighted(200));
  Key(kSelection);
  Key(0x10017);  // close
  Key(Delkey);
  EXPECT_TRUE(Highlighted(200));
  // Only a selection of 1 highlights "Yes".
  DisplayDialogWindow(2, translations[0][0], translations[1][0]);
  EXPECT_TRUE(Highlighted(200));
}

TEST_F(Dialog, BarShowsThePositionInsideTheFrame) {
  const struct {
    uint8_t mode;
    uint32_t current, total, length;
  } cases[] = {
      {2, 5000, 5000, 358},
      {2, 2500, 5000, 179},
      {6, 1, 358, 1},
      {7, 100, 358, 100},
      {2, 1, 5000, 0},
      {2, 0, 5000, 0},
      {2, 100, 0, 0},
      {0, 100, 200, 0},
      {1, 100, 200, 0},
      {3, 100, 200, 0},
      {4, 100, 200, 0},
      {5, 100, 200, 0},
      {2, 9000, 5000, 358},  // a current block above the total: a full bar, never more
      {2, 0xFFFFFFFF, 0xFFFFFFFE, 358},
      {2, 0x7FFFFFFF, 0xFFFFFFFF, 178},
  };
  Start();
  PlayCapturedRecording();
  auto saved = TAP_Hdd_GetPlayInfo;
  TAP_Hdd_GetPlayInfo = ReportedPlayInfo;
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.mode) + " " + std::to_string(c.current) + "/" +
                 std::to_string(c.total));
    reported = {};
    reported.playMode = c.mode;
    reported.currentBlock = c.current;
    reported.totalBlock = c.total;
    emulator().trace().Clear();
    DisplayDialogWindow(0, translations[0][0], translations[1][0]);
    EXPECT_EQ(Count("TAP_Osd_PutPixel"), 7 * c.length);
    const uint32_t shades[7] = {0xFF787878, 0xFFC0C0C0, 0xFFFFFFFF, 0xFFE6E6E6,
                                0xFFC0C0C0, 0xFFC0C0C0, 0xFF787878};
    for (uint32_t row = 0; row < 7; row++) {
      if (c.length > 0) {
        EXPECT_EQ(At(1, 35 + row), shades[row]) << row;
        EXPECT_EQ(At(c.length, 35 + row), shades[row]) << row;
      }
      if (c.length < 358) {
        EXPECT_EQ(At(c.length + 1, 35 + row), 0xFF101010u) << row;
      }
      EXPECT_EQ(At(0, 35 + row), kEdge);
      EXPECT_EQ(At(359, 35 + row), kEdge);
    }
  }
  TAP_Hdd_GetPlayInfo = saved;
  EXPECT_EQ(Count("TAP_Osd_Create"), 0u);
  HideDialogWindow();
}

}  // namespace
