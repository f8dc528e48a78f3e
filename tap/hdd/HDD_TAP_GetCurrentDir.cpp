#include <cstring>

#include "firmware/firmware.h"
#include "hdd/hdd.h"

int HDD_TAP_GetCurrentDirSized(char* dest, size_t size) {
  auto* table = static_cast<TapTaskEntry*>(FIS_vTAPTable());
  auto* index = static_cast<const uint32_t*>(FIS_vCurTapTask());
  if (table == nullptr || index == nullptr) {
    if (dest != nullptr) dest[0] = '\0';
    return -3;
  }
  if (dest == nullptr) return 0;

  const TapFolderRecord* folder = table[*index].currentFolder;
  if (folder == nullptr || folder->path == nullptr) return 0;
  // A path that does not fit, or lacks its prefix, is refused rather than cut: a cut path names
  // another folder.
  size_t length = strlen(folder->path);
  if (length < 7 || length - 7 >= size) {
    dest[0] = '\0';
    return 0;
  }
  // The firmware names the root by its mount point alone; "" would name no folder.
  if (length == 7) {
    strcpy(dest, "/");
    return 0;
  }
  memcpy(dest, folder->path + 7, length - 7 + 1);
  return 0;
}

int HDD_TAP_GetCurrentDir(char* dest) { return HDD_TAP_GetCurrentDirSized(dest, TAPDIR_MAX); }
