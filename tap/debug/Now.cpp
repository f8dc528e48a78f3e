#include "debug/debug.h"
#include "tap.h"

uint32_t Now(uint8_t* sec) {
  uint16_t mjd = 0;
  uint8_t hour = 0, minute = 0, second = 0;
  TAP_GetTime(&mjd, &hour, &minute, sec != nullptr ? sec : &second);
  return uint32_t(mjd) << 16 | uint32_t(hour) << 8 | minute;
}
