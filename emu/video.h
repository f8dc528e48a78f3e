// The picture behind the on-screen display while something plays. The emulator decodes no video:
// it paints a stand-in that tells the viewer what plays and how far it has got.
#pragma once

#include <cstdint>
#include <string>

namespace emu {

// What plays, as the stand-in shows it.
struct Video {
  bool playing = false;
  std::string path;  // TAP path of the file
  uint32_t current = 0, total = 0;
  bool operator==(const Video&) const = default;
};

// Paints the stand-in for video into width × height ARGB pixels, row by row: a landscape whose
// colours come from the file's path, a sun that crosses the sky as the playback goes from its
// first block to its last, and a caption with the file's name and the block reached.
void PaintStandIn(const Video& video, uint32_t* argb, int width, int height);

}  // namespace emu
