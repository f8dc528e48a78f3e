#include "firmware/firmware.h"

static void* vcurTapTask = nullptr;

void* FIS_vCurTapTask(void) {
  if (vcurTapTask == nullptr) vcurTapTask = TryResolve("_curTapTask");
  return vcurTapTask;
}
