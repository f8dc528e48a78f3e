// The confirmation dialog: its region and selection, opened and closed around the host's normal
// state.
#include "app/Tobrin.h"
#include "osd/osd.h"

int32_t dialogregion;
int32_t dialogisActive;
uint16_t dialogtoggle;

const char translations[4][3][256] = {
    {"Delete File?", "", "Datei l\xF6schen?"},
    {"Are you sure?", "", "Sind Sie sicher?"},
    {"Yes", "", "Ja"},
    {"No", "", "Nein"},
};
static_assert(sizeof translations == 3072);

// The highlight of the selected button, a picture of tap/app/pictures/select.png.
#include "app/pictures/select.inc"
const TapGraphics _selectGd = {{1, 0, 0}, 2, _selectCpm, 100 * 25 * 2, 100, 25};

namespace {

constexpr uint32_t kEdge = 0xFF464646;
constexpr uint32_t kButton = 0xFF242424;
constexpr uint32_t kBarWidth = 358;  // inside the frame's edges
// The bar's rows 35 to 41, top to bottom.
constexpr uint32_t kShades[7] = {0xFF787878, 0xFFC0C0C0, 0xFFFFFFFF, 0xFFE6E6E6,
                                 0xFFC0C0C0, 0xFFC0C0C0, 0xFF787878};

// Columns of the position bar: current of total blocks, a full bar past the total. A long
// division, one bit of the width at a time, with current * width so far = columns * total + rest:
// every step stays in 32 bits, and the compiler's library of 64-bit divisions is not linked in.
uint32_t BarLength(uint32_t current, uint32_t total) {
  static_assert(kBarWidth < 1u << 9);
  if (current >= total) return kBarWidth;
  uint32_t columns = 0, rest = 0;
  for (int bit = 8; bit >= 0; bit--) {
    columns <<= 1;
    if (rest >= total - rest) {
      rest -= total - rest;
      columns++;
    } else {
      rest <<= 1;
    }
    if ((kBarWidth >> bit & 1) == 0) continue;
    if (rest >= total - current) {
      rest -= total - current;
      columns++;
    } else {
      rest += current;
    }
  }
  return columns;
}

void DrawText(uint32_t x, uint32_t y, uint32_t maxX, const char* text, uint32_t colour) {
  FM_PutString(static_cast<uint16_t>(dialogregion), x, y, maxX, text, colour, 0, &Arial_14_FontData,
               TRUNCATE, ALIGN_CENTER);
}

// The picture: title bar, question, position bar and the two buttons, selection 1 highlighting
// "Yes". Drawn over whatever the region holds.
void DrawDialog(int32_t selection, const char* title, const char* question) {
  uint16_t region = static_cast<uint16_t>(dialogregion);
  TAP_Osd_Draw3dBoxFill(region, 0, 0, 360, 36, kEdge, kEdge, 0xFF202020);
  DrawText(0, 6, 360, title, 0xFFE89211);
  TAP_Osd_Draw3dBoxFill(region, 0, 34, 360, 121, kEdge, kEdge, 0xFF282828);
  DrawText(0, 66, 360, question, 0xFFC0C0C0);
  TAP_Osd_Draw3dBoxFill(region, 0, 34, 360, 9, kEdge, kEdge, 0xFF101010);

  TAP_Hdd_GetPlayInfo(&myplayinfo);
  uint8_t mode = myplayinfo.playMode;
  if ((mode == 2 || mode >= 6) && myplayinfo.currentBlock != 0 && myplayinfo.totalBlock != 0) {
    uint32_t length = BarLength(myplayinfo.currentBlock, myplayinfo.totalBlock);
    for (uint32_t x = 1; x <= length; x++)
      for (uint32_t row = 0; row < 7; row++) TAP_Osd_PutPixel(region, x, 35 + row, kShades[row]);
  }

  bool yes = selection == 1;
  TAP_Osd_PutGd(region, yes ? 60 : 200, 120, &_selectGd, false);
  TAP_Osd_FillBox(region, yes ? 200 : 60, 120, 100, 25, kButton);
  DrawText(60, 121, 160, translations[2][lang], yes ? kButton : 0xFFFFFFFF);
  DrawText(200, 121, 300, translations[3][lang], yes ? 0xFFFFFFFF : kButton);
}

}  // namespace

void DisplayDialogWindow(int32_t selection, const char* title, const char* question) {
  TAP_ExitNormal();
  if (dialogisActive == 0) dialogregion = TAP_Osd_Create(180, 212, 360, 155, 0, 2);
  DrawDialog(selection, title, question);
  dialogisActive = 1;
  TAP_Osd_Sync();
}

void HideDialogWindow(void) {
  TAP_Osd_Delete(static_cast<uint16_t>(dialogregion));
  TAP_Osd_Sync();
  TAP_EnterNormal();
  dialogtoggle = 0;
  dialogisActive = 0;
}
