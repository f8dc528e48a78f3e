#include "firmware/firmware.h"

// The model table is not read yet: no receiver model is known.
int LoadFirmwareDat(const uint8_t** header, const uint8_t** entries, const uint8_t** tableEnd) {
  (void)header;
  (void)entries;
  (void)tableEnd;
  return 0;
}
