#include "hdd/hdd.h"

static int ReturnTypeToBeChecked = 1;
static int32_t ChDirSuccessful = 0;

int HDD_ChangeDir(const char* name) {
  // Firmware versions report success with different values: learn it once from a folder that
  // always exists.
  if (ReturnTypeToBeChecked != 0) {
    HDD_TAP_PushDir();
    int32_t result = TAP_Hdd_ChangeDir("/ProgramFiles");
    ReturnTypeToBeChecked = 0;
    ChDirSuccessful = result;
    HDD_TAP_PopDir();
  }
  if (name == nullptr) return 0;
  if (TAP_Hdd_ChangeDir(name) == ChDirSuccessful) return 1;
  return 0;
}
