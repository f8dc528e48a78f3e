// The TAP's current folder as the firmware's own record names it, and entering a folder by it.
#include <cstring>

#include "app/Tobrin.h"
#include "hdd/hdd.h"

const char* CurrentFolder(void) {
  // Static: the receiver's stack is small.
  static char folder[ABSPATH_MAX];
  folder[0] = '\0';
  if (HDD_TAP_GetCurrentDirSized(folder, sizeof folder) != 0) folder[0] = '\0';
  return folder;
}

int EnterFolder(const char* folder) {
  const char* path = FolderPath(folder);
  HDD_ChangeDir(path);
  return strcmp(CurrentFolder(), path) == 0 ? 1 : 0;
}
