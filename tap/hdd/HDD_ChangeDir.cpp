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
  // The conversion grows a byte to at most three. A converted name that is cut names another
  // folder, so it is refused: one that does not fit the 256-byte name buffer, and one that ends
  // early at a byte its table leaves unassigned. Such a byte converts to a 0 byte and the rest of
  // the name follows it as UTF-8, which holds no 0xFF: a buffer filled with 0xFF first shows
  // whether anything was written past the first terminator.
  size_t length = strlen(name);
  if (length >= UTF8NAME_MAX) return 0;
  char converted[3 * (UTF8NAME_MAX - 1) + 1];
  memset(converted, 0xFF, sizeof converted);
  StrToUTF8(name, converted, 9);
  size_t convertedLength = strlen(converted);
  if (convertedLength >= UTF8NAME_MAX || converted[convertedLength + 1] != '\xFF') return 0;
  return TAP_Hdd_ChangeDir(converted) == ChDirSuccessful ? 1 : 0;
}
