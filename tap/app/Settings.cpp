// The hot keys in "tb.ini".
#include <cstring>

#include "app/Tobrin.h"

int LoadINI(void) {
  if (TAP_Hdd_Exist("tb.ini") == 0) SaveINI();
  return 0;
}

void SaveINI(void) {
  char text[64];
  TAP_SPrint(text, "Startkey=%d\r\nDelkey=%d\r\n", static_cast<int>(Startkey),
             static_cast<int>(Delkey));
  TAP_Hdd_Delete("tb.ini");
  TAP_Hdd_Create("tb.ini", ATTR_NORMAL);
  TapFile* file = TAP_Hdd_Fopen("tb.ini");
  if (file == nullptr) return;
  TAP_Hdd_Fwrite(text, strlen(text), 1, file);
  TAP_Hdd_Fclose(file);
}
