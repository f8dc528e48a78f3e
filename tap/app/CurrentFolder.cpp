// The TAP's current folder as the firmware's own record names it, and entering a folder by it.
#include <cstring>

#include "app/Tobrin.h"
#include "hdd/hdd.h"
#include "text/text.h"

const char* CurrentFolder(void) {
  // Static: the receiver's stack is small.
  static char folder[ABSPATH_MAX];
  folder[0] = '\0';
  if (HDD_TAP_GetCurrentDirSized(folder, sizeof folder) != 0) folder[0] = '\0';
  return folder;
}

int FolderRecordReadable(void) { return HDD_TAP_GetCurrentDir(nullptr) == 0 ? 1 : 0; }

// path as a firmware that keeps its names in UTF-8 spells it (from ISO/IEC 8859-9, as
// HDD_ChangeDir tries it), held until the next call; null on another firmware, or when path is
// too long for HDD_ChangeDir to try.
static const char* Utf8Spelling(const char* path) {
  if (isUTFToppy() == 0 || strlen(path) >= UTF8NAME_MAX) return nullptr;
  static char converted[3 * (UTF8NAME_MAX - 1) + 1];
  StrToUTF8(path, converted, 9);
  return converted;
}

int EnterFolder(const char* folder) {
  const char* path = FolderPath(folder);
  int changed = HDD_ChangeDir(path);
  if (FolderRecordReadable() == 0) return changed;
  return strcmp(CurrentFolder(), path) == 0 ? 1 : 0;
}

// Folders tried in turn for one that holds no file of the name, where the record is missing.
static const char* const kAside[] = {"/ProgramFiles", "/ProgramFiles/Settings", "/"};

int EnterFolderFor(const char* folder, const char* name, int utf8Spelling) {
  const char* path = FolderPath(folder);
  if (FolderRecordReadable() != 0) {
    HDD_ChangeDir(path);
    if (strcmp(CurrentFolder(), path) == 0) return 1;
    const char* utf8 = utf8Spelling != 0 ? Utf8Spelling(path) : nullptr;
    return utf8 != nullptr && strcmp(CurrentFolder(), utf8) == 0 ? 1 : 0;
  }
  // Without the record a failed change may read as done and leave the TAP where it stood: it
  // first stands where no file of that name is, so that the file is found only in a folder the
  // change did enter.
  size_t aside = 0;
  while (TAP_Hdd_Exist(name) != 0) {
    if (aside == sizeof kAside / sizeof kAside[0]) return 0;
    HDD_ChangeDir(kAside[aside++]);
  }
  return HDD_ChangeDir(path) != 0 && TAP_Hdd_Exist(name) != 0 ? 1 : 0;
}
