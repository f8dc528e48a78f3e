// The graphics record of TAP_Osd_PutGd and its compression method 2 (graphics.md).
#pragma once

#include <cstdint>
#include <vector>

#include "tap.h"

namespace emu {

// An ARGB 1555 pixel as ARGB 8888.
uint32_t Expand1555(uint16_t pixel);

// Expands the record's picture into width × height ARGB pixels, row by row. False, with nothing
// decoded, for a record this firmware does not take (see graphics.md).
bool DecodeGraphics(const TapGraphics& picture, std::vector<uint32_t>* argb);

}  // namespace emu
