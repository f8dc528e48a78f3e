#include "hook.h"
extern "C" {
FIRMWARE_EXPORT TapOsdRegionRecord _osdInfo[64] = {};
}
