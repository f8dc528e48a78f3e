// The hot keys in "tb.ini".
#include "app/Tobrin.h"
#include "ini/ini.h"

// The stop and play-list keys come back to the key branch when the plug-in sends them itself: as
// a hot key either would be taken for a viewer's press. They are refused like a value out of range.
static uint32_t HotKey(const char* name, int32_t fallback) {
  uint32_t key = static_cast<uint32_t>(INIGetInt(name, fallback, 0x10000, 0x10049));
  return key == KEY_STOP || key == KEY_PLAYLIST ? static_cast<uint32_t>(fallback) : key;
}

int LoadINI(void) {
  int location = INIOpenFile("tb.ini", "tb");
  if (location == INI_LOC_NEW) {
    // Found nowhere: the keys in force, with the model's default, make the new file.
    INICloseFile();
    SaveINI();
    return 0;
  }
  // After a failed read the keys take what is legible, or their defaults, and the file is left
  // alone: a second open could succeed and write the defaults over the viewer's keys.
  Startkey = HotKey("Startkey", 0x10049);
  Delkey = HotKey("Delkey", 0x10026);
  INICloseFile();
  if (location != INI_LOC_NONE) SaveINI();
  return 1;
}

void SaveINI(void) {
  int location = INIOpenFile("tb.ini", "tb");
  // A file that exists but cannot be read whole is left alone: saving the part held would lose
  // the viewer's other lines.
  if (location != INI_LOC_NONE) {
    INISetInt("Startkey", static_cast<int32_t>(Startkey));
    INISetInt("Delkey", static_cast<int32_t>(Delkey));
    INISaveFile("tb.ini", location == INI_LOC_NEW ? INI_LOC_CURRENT : location, "tb");
  }
  INICloseFile();
}
