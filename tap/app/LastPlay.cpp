// The last-play record "tb.lst" in the settings folder.
#include "app/Tobrin.h"
#include "hdd/hdd.h"

void ReadLastPlay(void) {
  HDD_ChangeDir("/ProgramFiles/Settings/Tobrin");
  TapFile* file = TAP_Hdd_Fopen("tb.lst");
  if (file == nullptr) return;
  TAP_Hdd_Fclose(file);
}

void WriteLastPlay(void) {}
