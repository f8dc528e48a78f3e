#include "hdd/hdd.h"

char TAPDirStack[16][TAPDIR_MAX];
int TAPDirStackDepth = -1;

int HDD_TAP_PushDir(void) {
  TAPDirStackDepth++;
  if (TAPDirStackDepth >= 16) {
    TAPDirStackDepth--;
    return 0;
  }
  if (HDD_TAP_GetCurrentDir(TAPDirStack[TAPDirStackDepth]) != 0) {
    TAPDirStackDepth--;
    return 0;
  }
  return 1;
}
