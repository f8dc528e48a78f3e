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

  // The interface can neither rename nor cut a file short, and a file deleted and made anew is
  // lost when the write fails: the text goes over the old one in place. Zero bytes fill the rest
  // of a longer old file; the text ends at the first of them when it is read.
  if (TAP_Hdd_Exist(fileName) == 0) TAP_Hdd_Create(fileName, ATTR_NORMAL);
  TapFile* file = TAP_Hdd_Fopen(fileName);
  if (file == nullptr) {
    HDD_TAP_PopDir();
    return 0;
  }
  uint32_t length = static_cast<uint32_t>(strlen(INIBuffer));
  uint32_t fileLength = TAP_Hdd_Flen(file);
  uint32_t size = fileLength > length ? fileLength : length;
  // Behind the text the buffer holds zero bytes; a file longer than the buffer needs a block of
  // its own.
  char* padded = nullptr;
  if (size >= BufferSize) {
    padded = static_cast<char*>(TAP_MemAlloc(size));
    if (padded == nullptr) {
      TAP_Hdd_Fclose(file);
      HDD_TAP_PopDir();
      return 0;
    }
    memset(padded, 0, size);
    memcpy(padded, INIBuffer, length);
  }
  uint32_t written = TAP_Hdd_Fwrite(padded != nullptr ? padded : INIBuffer, size, 1, file);
  if (padded != nullptr) TAP_MemFree(padded);
  TAP_Hdd_Fclose(file);
  HDD_TAP_PopDir();
  return written == 1 ? 1 : 0;
}
