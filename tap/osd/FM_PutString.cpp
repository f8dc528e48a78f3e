/*
 * Draws text with unscaled channels by passing kFactorOne, as bits rather than a float, to
 * FM_PutStringAA.
 */
#include "osd/osd.h"

void FM_PutString(uint16_t region, uint32_t x, uint32_t y, uint32_t maxX, const char* text,
                  uint32_t foreground, uint32_t background, const FontDescriptor* font,
                  uint8_t truncate, uint8_t align) {
  FM_PutStringAA(region, x, y, maxX, text, foreground, background, font, truncate, align,
                 kFactorOne);
}
