// Stopping the playback and deleting a file with its side files.
#include <cstring>

#include "app/Tobrin.h"

int TMS_StrEndsWith(const char* str, const char* text) {
  size_t length = strlen(str);
  size_t n = strlen(text);
  if (length < n) return 0;
  return memcmp(str + length - n, text, n) == 0 ? 1 : 0;
}

uint32_t OwnKeysQueued;
int32_t OwnKeysSettled = 1;
uint32_t OwnKeysLapse;

int SendOwnKey(uint32_t key) {
  int queued = TAP_GenerateEvent(EVT_KEY, key, key);
  // A key the firmware refused never comes back.
  if (queued != 0) {
    OwnKeysQueued++;
    OwnKeysLapse = TickAfter(OWN_KEY_LAPSE);
  }
  return queued;
}

void LapseOwnKeys(void) {
  if (TickReached(TAP_GetTick(), OwnKeysLapse)) OwnKeysQueued = 0;
}

int TMS_Hdd_StopTs(void) { return SendOwnKey(KEY_STOP); }

int TMS_Hdd_Delete(const char* name) {
  // Names come from the last-play record (at most 127 characters), so these always fit.
  char inf[256];
  char nav[256];
  TAP_SPrint(inf, "%s.inf", name);
  TAP_SPrint(nav, "%s.nav", name);
  if (TAP_Hdd_Exist(name) != 0) TAP_Hdd_Delete(name);
  if (TMS_StrEndsWith(name, ".rec") != 0 || TMS_StrEndsWith(name, ".mpg") != 0) {
    if (TAP_Hdd_Exist(inf) != 0) TAP_Hdd_Delete(inf);
    if (TAP_Hdd_Exist(nav) != 0) TAP_Hdd_Delete(nav);
  }
  return TAP_Hdd_Exist(name) == 0 ? 1 : 0;
}
