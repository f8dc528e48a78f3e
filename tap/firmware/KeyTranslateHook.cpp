#include "firmware/firmware.h"

// Remote type 2 sends other codes for these keys than the ones the key commands expect.
static const uint32_t KeyPairs[][2] = {
    {0x10024, 0x10048}, {0x10025, 0x10045}, {0x10026, 0x10046}, {0x1003E, 0x10049},
    {0x1003F, 0x10047}, {0x10045, 0x10044}, {0x10047, 0x1003F}, {0x10048, 0x10024},
    {0x10049, 0x10025}, {0x1004A, 0x10026},
};

uint32_t KeyTranslateHook(uint16_t event, uint32_t param1, uint32_t param2) {
  if (event != EVT_KEY) return Original_TAP_EventHandler(event, param1, param2);
  uint32_t key = param1 & 0x1FFFF;
  uint32_t flags = param1 & 0xFFFE0000;
  if (RemoteType == 2) {
    for (const auto& pair : KeyPairs) {
      if (pair[0] == key) {
        key = pair[1];
        break;
      }
    }
  }
  if (Original_TAP_EventHandler(EVT_KEY, flags | key, param2) == 0) return 0;
  return param1;
}
