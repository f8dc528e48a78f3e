// Start-up and event dispatch.
#include "app/Tobrin.h"

#include <cstring>

#include "firmware/firmware.h"
#include "hdd/hdd.h"

int32_t lang = 0;
uint32_t Startkey = 0x10049;
uint32_t Delkey = 0x10026;

int TAP_Main(void) {
  // Every language but 2 falls back to column 0, so the empty column 1 is never shown.
  lang = TAP_GetSystemVar(1) == 2 ? 2 : 0;

  HDD_ChangeDir("/ProgramFiles");
  if (TAP_Hdd_Exist("Settings") == 0) TAP_Hdd_Create("Settings", ATTR_FOLDER);
  HDD_ChangeDir("Settings");
  if (TAP_Hdd_Exist("Tobrin") == 0) TAP_Hdd_Create("Tobrin", ATTR_FOLDER);
  HDD_ChangeDir("Tobrin");

  // Must precede LoadINI, which writes the keys in force when it makes a new tb.ini; otherwise it
  // sets Startkey again, from the file or to 0x10049.
  if (strcmp(GetToppyString(GetSysID()), "CRP-2401CI+") == 0) Startkey = 0x1003E;

  ReadLastPlay();
  LoadINI();
  KeyTranslate(1, TAP_EventHandler);
  LastAbsFileName[0] = '\0';
  return 1;
}

// Every event first asks the host for its state. Each branch asks on its own, after the event
// code is told, so that the code need not be kept across the call; the idle branch, which does
// not read the state, sets no defaults for it.
uint32_t TAP_EventHandler(uint16_t event, uint32_t param1, uint32_t param2) {
  (void)param2;
  if (event == EVT_IDLE) {
    uint32_t state, subState;
    TAP_GetState(&state, &subState);
    PlaybackTracker();
    return param1;
  }
  uint32_t state = 0, subState = 0;
  if (event == EVT_KEY) {
    TAP_GetState(&state, &subState);
    return KeyCommands(param1, state == 0 && subState == 31 ? 1 : 0);
  }
  TAP_GetState(&state, &subState);
  return param1;
}
