// The picture behind the on-screen display while something plays. The emulator decodes no video:
// it paints a stand-in that tells the viewer what plays and how far it has got.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace emu {

// What plays, as the stand-in shows it.
struct Video {
  bool playing = false;
  std::string path;  // TAP path of the file
  uint32_t current = 0, total = 0;
  bool operator==(const Video&) const = default;
};

// Paints the stand-in for video: a landscape whose colours come from the file's path, a sun that
// crosses the sky as the playback goes from its first block to its last, and a caption with the
// file's name and the block reached. The landscape of the last file and size is kept, so that the
// next frame of the same file costs only the sun and the caption. Integer arithmetic throughout:
// every build paints the same pixels.
class StandIn {
 public:
  struct Colour {
    int32_t r, g, b;  // 0 to 255 << 8
  };
  // Into width × height ARGB pixels, row by row.
  void Paint(const Video& video, uint32_t* argb, int width, int height);

 private:
  void Build(const std::string& path, int width, int height);
  // The pixel (x, y) of the landscape with the sky there in the given colour.
  Colour Land(int x, int y, Colour sky) const;
  void PaintSun(const Video& video, uint32_t* argb);

  std::string path_;
  int width_ = 0, height_ = 0;
  Colour hills_{}, groundTop_{}, groundBottom_{};
  std::vector<Colour> sky_;  // per row
  // Per column: the top edge of the far hills and of the near ground, in 1/256 rows; the first
  // row something covers the sky on, and the first on which no sky shows through.
  std::vector<int32_t> far_, near_, coverFrom_, skyTo_;
  std::vector<uint32_t> landscape_;  // without the sun and the caption
  std::vector<int32_t> glowX_, glowY_;
};

}  // namespace emu
