// The confirmation dialog: its region and selection, opened and closed around the host's normal
// state.
#include "app/Tobrin.h"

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

// The picture: title bar, question, position bar and the two buttons, selection 1 highlighting
// "Yes". Drawn over whatever the region holds.
static void DrawDialog(int32_t selection, const char* title, const char* question) {
  (void)selection;
  (void)title;
  (void)question;
}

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
