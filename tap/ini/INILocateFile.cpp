#include <cstring>

#include "hdd/hdd.h"
#include "ini/ini.h"

int INILocateFile(const char* fileName, const char* appName) {
  char returnDir[TAPDIR_MAX];
  memset(returnDir, 0, sizeof returnDir);
  if (fileName == nullptr) return INI_LOC_NONE;
  if (TAP_Hdd_Exist(fileName) != 0) return INI_LOC_CURRENT;

  HDD_TAP_GetCurrentDir(returnDir);
  int result = INI_LOC_NONE;
  if (HDD_ChangeDir("/ProgramFiles") != 0) {
    if (TAP_Hdd_Exist(fileName) != 0) {
      result = INI_LOC_PROGRAMFILES;
      strcpy(returnDir, "/ProgramFiles");
    }
    if (HDD_ChangeDir("Settings") != 0) {
      if (TAP_Hdd_Exist(fileName) != 0) {
        result = INI_LOC_SETTINGS;
        strcpy(returnDir, "/ProgramFiles/Settings");
      }
      // An absolute name would leave the settings folder: only a sub-folder is searched.
      if (appName != nullptr && appName[0] != '\0' && appName[0] != '/' &&
          HDD_ChangeDir(appName) != 0 && TAP_Hdd_Exist(fileName) != 0) {
        return INI_LOC_APP;
      }
    }
  }
  if (returnDir[0] != '\0') HDD_ChangeDir(returnDir);
  return result;
}
