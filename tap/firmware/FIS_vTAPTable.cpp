#include "firmware/firmware.h"

static void* vTAP_TableAddress = nullptr;

void* FIS_vTAPTable(void) {
  if (vTAP_TableAddress == nullptr) vTAP_TableAddress = TryResolve("_tapTask");
  return vTAP_TableAddress;
}
