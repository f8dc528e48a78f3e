#include "firmware/firmware.h"
#include "text/text.h"

static int FirstCall = 1;
static int ret = 0;

int isUTFToppy(void) {
  if (FirstCall == 0) return ret;
  // The firmware's converter is never called: that it exists marks a firmware with UTF-8 names.
  ret = FIS_fwAppl_ConvertToValidUTF8Str() != nullptr ? 1 : 0;
  FirstCall = 0;
  return ret;
}
