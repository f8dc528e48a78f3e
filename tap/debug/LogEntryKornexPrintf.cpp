#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "debug/debug.h"
#include "hdd/hdd.h"
#include "tap.h"

void LogEntryKornexPrintf(int echo, const char* format, ...) {
  if (format == nullptr) return;
  char message[512];
  va_list args;
  va_start(args, format);
  vsnprintf(message, sizeof message, format, args);
  va_end(args);

  HDD_TAP_PushDir();
  if (HDD_ChangeDir("/ProgramFiles/Settings") == 0) {
    HDD_ChangeDir("/ProgramFiles");
    if (TAP_Hdd_Exist("Settings") == 0) TAP_Hdd_Create("Settings", ATTR_FOLDER);
    HDD_ChangeDir("Settings");
  }

  uint8_t second = 0;
  uint32_t now = Now(&second);
  char* timestamp = TimeFormat(now, second, 5);
  strcat(timestamp, " ");

  if (TAP_Hdd_Exist("Kornex.log") == 0) TAP_Hdd_Create("Kornex.log", ATTR_NORMAL);
  TapFile* file = TAP_Hdd_Fopen("Kornex.log");
  if (file != nullptr) {
    TAP_Hdd_Fseek(file, 0, 2);
    TAP_Hdd_Fwrite(timestamp, uint32_t(strlen(timestamp)), 1, file);
    TAP_Hdd_Fwrite(message, uint32_t(strlen(message)), 1, file);
    TAP_Hdd_Fwrite("\r\n", 2, 1, file);
    TAP_Hdd_Fclose(file);
  }

  // Fits puffer: at most 24 characters of time stamp and 511 of message.
  if (echo != 0) {
    TAP_SPrint(puffer, "%s KORNEX - %s\n", timestamp, message);
    PrintNet(puffer);
  }
  HDD_TAP_PopDir();
}
