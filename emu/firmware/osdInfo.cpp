#include "hook.h"
extern "C" {
// A record for every 16-bit region number, so that a TAP reading the width of a region that was
// never created (a failed TAP_Osd_Create's -1 is 0xFFFF) reads a 0 and nothing beyond.
FIRMWARE_EXPORT TapOsdRegionRecord _osdInfo[65536] = {};
}
