/*
 * Exports Appl_ConvertToValidUTF8Str, which leaves all work on text to its hook.
 */
#include "hook.h"
FIRMWARE_FUNCTION(int, Appl_ConvertToValidUTF8Str, (unsigned char* text, int table), (text, table))
