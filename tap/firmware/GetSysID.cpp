#include "firmware/firmware.h"

uint16_t GetSysID(void) { return static_cast<uint16_t>(TAP_GetSystemId()); }
