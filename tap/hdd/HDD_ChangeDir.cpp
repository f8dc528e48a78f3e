#include <cstring>

#include "hdd/hdd.h"
#include "text/text.h"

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
  if (isUTFToppy() == 0) return 0;

  // A name from a firmware without UTF-8 (no selector: ISO/IEC 8859-9) as this firmware keeps it.
  // The conversion grows a byte to at most three; a converted name that does not fit the
  // 256-byte name buffer is refused, since a cut one names another folder.
  size_t length = strlen(name);
  if (length >= UTF8NAME_MAX) return 0;
  char converted[3 * (UTF8NAME_MAX - 1) + 1];
  StrToUTF8(name, converted, 9);
  if (strlen(converted) >= UTF8NAME_MAX) return 0;
  return TAP_Hdd_ChangeDir(converted) == ChDirSuccessful ? 1 : 0;
}
