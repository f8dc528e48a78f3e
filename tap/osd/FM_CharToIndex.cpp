/*
 * Closes the gap between the drawable ranges: 0x7E gives 94, 0xA0 gives 95.
 */
#include "osd/osd.h"

uint8_t FM_CharToIndex(uint8_t c) {
  if (c >= 0x20 && c <= 0x7E) return static_cast<uint8_t>(c - 0x20);
  if (c >= 0xA0) return static_cast<uint8_t>(c - 0x41);
  return 0;
}
