#include "firmware/firmware.h"

static void* vOSDMap = nullptr;

void* FIS_vOsdMap(void) {
  if (vOSDMap == nullptr) vOSDMap = TryResolve("_osdInfo");
  return vOSDMap;
}
