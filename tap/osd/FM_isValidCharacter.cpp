/*
 * Rejects the two control ranges, 0x00 to 0x1F and 0x7F to 0x9F.
 */
#include "osd/osd.h"

bool FM_isValidCharacter(uint8_t c) { return (c >= 0x20 && c <= 0x7E) || c >= 0xA0; }
