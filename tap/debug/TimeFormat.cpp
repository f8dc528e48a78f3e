#include "debug/debug.h"
#include "tap.h"

// The longest text, "2038-04-22 255:255:255" (a 16-bit date ends in 2038, hour, minute and
// second are bytes), leaves room for the space the log appends.
char sTimeStamp[25];

char* TimeFormat(uint32_t dateTime, uint32_t sec, int format) {
  uint16_t year = 0;
  uint8_t month = 0, day = 0, weekDay = 0;
  uint16_t mjd = uint16_t(dateTime >> 16);
  TAP_ExtractMjd(mjd, &year, &month, &day, &weekDay);
  if (mjd == 0) {
    year = 0;
    month = 0;
    day = 0;
  }
  int hour = int(dateTime >> 8 & 0xFF), minute = int(dateTime & 0xFF), second = int(sec & 0xFF);
  switch (format) {
    case 1:
      TAP_SPrint(sTimeStamp, "%02d:%02d", hour, minute);
      break;
    case 2:
      TAP_SPrint(sTimeStamp, "%02d:%02d:%02d", hour, minute, second);
      break;
    case 3:
      TAP_SPrint(sTimeStamp, "%02d-%02d-%02d", year, month, day);
      break;
    case 4:
      TAP_SPrint(sTimeStamp, "%04d-%02d-%02d %02d:%02d", year, month, day, hour, minute);
      break;
    case 5:
      TAP_SPrint(sTimeStamp, "%04d-%02d-%02d %02d:%02d:%02d", year, month, day, hour, minute,
                 second);
      break;
    case 6:
      TAP_SPrint(sTimeStamp, "%04d%02d%02d_%02d%02d", year, month, day, hour, minute);
      break;
    default:
      sTimeStamp[0] = '\0';
      break;
  }
  return sTimeStamp;
}
