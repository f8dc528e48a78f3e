#include "hdd/hdd.h"

int HDD_TAP_PopDir(void) {
  if (TAPDirStackDepth < 0) return 0;
  TAPDirStackDepth--;
  return HDD_ChangeDir(TAPDirStack[TAPDirStackDepth + 1]);
}
