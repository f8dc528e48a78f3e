/*
 * Looks up the width in the firmware's table, with region as the index.
 */
#include "firmware/firmware.h"
#include "osd/osd.h"
#include "tap.h"

uint32_t GetOSDRegionWidth(uint16_t region) {
  auto* table = static_cast<const TapOsdRegionRecord*>(FIS_vOsdMap());
  return table == nullptr ? 0 : table[region].width;
}
