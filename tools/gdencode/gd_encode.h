// Compression method 2 of the TAP_Osd_PutGd graphics record (emu/core/graphics.md), the encoding
// side.
#pragma once

#include <cstdint>
#include <vector>

namespace gdencode {

// An ARGB 8888 pixel as ARGB 1555: alpha 128 and more is opaque; each channel is rounded to the
// nearest of the 32 levels that expand back to (v << 3) | (v >> 2).
uint16_t To1555(uint32_t argb);

// width × height ARGB pixels, row by row, as compressed pixel data: runs of equal pixels where
// two or more repeat, literals between them.
std::vector<uint8_t> Encode(const uint32_t* argb, int width, int height);

}  // namespace gdencode
