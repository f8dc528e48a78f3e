#include "ini/ini.h"

void INICloseFile(void) {
  if (INIBuffer == nullptr) return;
  TAP_MemFree(INIBuffer);
  INIBuffer = nullptr;
  BufferSize = 0;
}
