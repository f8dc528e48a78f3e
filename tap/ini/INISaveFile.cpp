#include <cstring>

#include "hdd/hdd.h"
#include "ini/ini.h"

int INISaveFile(const char* fileName, int location, const char* appName) {
  if (INIBuffer == nullptr || fileName == nullptr) return 0;
  if (static_cast<unsigned>(location) > INI_LOC_PROGRAMFILES) return 0;
  if (location == INI_LOC_APP && (appName == nullptr || appName[0] == '\0')) return 0;
  if (location == INI_LOC_NONE || location == INI_LOC_NEW) location = INI_LOC_PROGRAMFILES;

  HDD_TAP_PushDir();
  if (location != INI_LOC_CURRENT) {
    bool entered = HDD_ChangeDir("/ProgramFiles") != 0;
    if (entered && location != INI_LOC_PROGRAMFILES) {
      if (TAP_Hdd_Exist("Settings") == 0) TAP_Hdd_Create("Settings", ATTR_FOLDER);
      entered = HDD_ChangeDir("Settings") != 0;
    }
    if (entered && location == INI_LOC_APP) {
      if (TAP_Hdd_Exist(appName) == 0) TAP_Hdd_Create(appName, ATTR_FOLDER);
      entered = HDD_ChangeDir(appName) != 0;
    }
    if (!entered) {
      HDD_TAP_PopDir();
      return 0;
    }
  }

  // An existing file is written over in place unless the text is shorter than the file, so that
  // a create, open or write that fails leaves the viewer's file as it was; only a new file or a
  // shorter text needs the file made anew.
  uint32_t length = static_cast<uint32_t>(strlen(INIBuffer));
  TapFile* file = nullptr;
  if (TAP_Hdd_Exist(fileName) != 0) {
    file = TAP_Hdd_Fopen(fileName);
    if (file == nullptr) {
      HDD_TAP_PopDir();
      return 0;
    }
    if (TAP_Hdd_Flen(file) > length) {
      TAP_Hdd_Fclose(file);
      file = nullptr;
    }
  }
  if (file == nullptr) {
    TAP_Hdd_Delete(fileName);
    TAP_Hdd_Create(fileName, ATTR_NORMAL);
    file = TAP_Hdd_Fopen(fileName);
  }
  if (file == nullptr) {
    HDD_TAP_PopDir();
    return 0;
  }
  uint32_t written = TAP_Hdd_Fwrite(INIBuffer, length, 1, file);
  TAP_Hdd_Fclose(file);
  HDD_TAP_PopDir();
  return written == 1 ? 1 : 0;
}
