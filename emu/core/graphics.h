// The graphics record of TAP_Osd_PutGd and its compression method 2 (graphics.md).
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "tap.h"

namespace emu {

// An ARGB 1555 pixel as ARGB 8888.
uint32_t Expand1555(uint16_t pixel);

// count pixels of one ARGB colour from pixel first on, counted row by row from the top left;
// false when no more are wanted.
using Span = std::function<bool(uint64_t first, uint64_t count, uint32_t argb)>;

// The record's picture, in order, as spans, until the last pixel or a span that wants no more.
// Its size is width × height × 2 in 64 bits, as the record's field must hold it. False, with no
// span, for a record this firmware does not take (see graphics.md).
bool DecodeGraphics(const TapGraphics& picture, const Span& span);
// The whole picture as width × height ARGB pixels, row by row.
bool DecodeGraphics(const TapGraphics& picture, std::vector<uint32_t>* argb);

}  // namespace emu
