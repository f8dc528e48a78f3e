#include <cstring>

#include "hdd/hdd.h"
#include "ini/ini.h"

char* INIBuffer = nullptr;
uint32_t BufferSize = 0;

int INIOpenFile(const char* fileName, const char* appName) {
  INICloseFile();  // one file at a time: one still open is given up
  HDD_TAP_PushDir();
  int location = INILocateFile(fileName, appName);
  if (location == INI_LOC_NONE) {
    HDD_TAP_PopDir();
    BufferSize = 512;
    INIBuffer = static_cast<char*>(TAP_MemAlloc(BufferSize));
    if (INIBuffer == nullptr) {
      BufferSize = 0;
      return INI_LOC_NONE;
    }
    memset(INIBuffer, 0, BufferSize);
    return INI_LOC_NEW;
  }

  TapFile* file = TAP_Hdd_Fopen(fileName);
  if (file == nullptr) {
    HDD_TAP_PopDir();
    return INI_LOC_NONE;
  }
  uint32_t length = TAP_Hdd_Flen(file);
  uint32_t readResult = 0;
  bool whole = false;
  // Room for the text, "\r\n" and the terminator; a length so large that the size would wrap
  // counts as out of memory.
  if (length <= UINT32_MAX - 1024) {
    BufferSize = (length / 512 + 2) * 512;
    INIBuffer = static_cast<char*>(TAP_MemAlloc(BufferSize));
  }
  if (INIBuffer != nullptr) {
    memset(INIBuffer, 0, BufferSize);
    readResult = TAP_Hdd_Fread(INIBuffer, length, 1, file);
    size_t textLength = strlen(INIBuffer);
    // A zero byte ends the text: anything but zero bytes behind it is not held and would be lost.
    whole = true;
    for (size_t i = textLength; i < length && whole; i++) whole = INIBuffer[i] == '\0';
    if (textLength != 0 && INIBuffer[textLength - 1] != '\r' && INIBuffer[textLength - 1] != '\n')
      strcat(INIBuffer, "\r\n");
  } else {
    BufferSize = 0;
  }
  TAP_Hdd_Fclose(file);
  // An empty file has nothing to read; a read that failed also leaves the text empty, and stays a
  // failure.
  if (INIBuffer != nullptr && INIBuffer[0] == '\0') {
    strcat(INIBuffer, "\r\n");
    if (length == 0) readResult = 1;
  }
  HDD_TAP_PopDir();
  return INIBuffer != nullptr && readResult != 0 && whole ? location : INI_LOC_NONE;
}
