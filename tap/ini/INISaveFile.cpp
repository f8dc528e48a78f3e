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
  // lost when the write fails: the text goes over the old one in place. The rest of a longer old
  // file becomes a line of blanks, which holds no key, so that the file stays text.
  if (TAP_Hdd_Exist(fileName) == 0) TAP_Hdd_Create(fileName, ATTR_NORMAL);
  TapFile* file = TAP_Hdd_Fopen(fileName);
  if (file == nullptr) {
    HDD_TAP_PopDir();
    return 0;
  }
  uint32_t length = static_cast<uint32_t>(strlen(INIBuffer));
  uint32_t fileLength = TAP_Hdd_Flen(file);
  uint32_t size = fileLength > length ? fileLength : length;
  // The buffer holds the padded text when it keeps a zero byte behind it; a file as long as the
  // buffer or longer needs a block of its own.
  char* padded = INIBuffer;
  if (size >= BufferSize) {
    padded = static_cast<char*>(TAP_MemAlloc(size));
    if (padded == nullptr) {
      TAP_Hdd_Fclose(file);
      HDD_TAP_PopDir();
      return 0;
    }
    memcpy(padded, INIBuffer, length);
  }
  uint32_t pad = size - length;
  if (pad == 1) {
    padded[length] = '\n';
  } else if (pad >= 2) {
    memset(padded + length, ' ', pad - 2);
    memcpy(padded + size - 2, "\r\n", 2);
  }
  uint32_t written = TAP_Hdd_Fwrite(padded, size, 1, file);
  // The buffer is left as it was: zero bytes behind the text.
  if (padded != INIBuffer)
    TAP_MemFree(padded);
  else
    memset(INIBuffer + length, 0, pad);
  TAP_Hdd_Fclose(file);
  HDD_TAP_PopDir();
  return written == 1 ? 1 : 0;
}
