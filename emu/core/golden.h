// Golden pictures of the screen, as "expect screen FILE.png" holds the composed screen against
// one: the comparison per channel, the picture of the differences, and where the pictures of a
// failure go (beside the golden one).
//
// The MIPS build has no PNG reader: before its run the PC build writes each golden picture the
// script names as a raw frame (png_file.h), numbered in the order of the script's "expect screen"
// lines, into the folder the environment variable TAPEMU_GOLDENS gives; a picture it could not
// read leaves the reason there instead.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace emu {

struct ScreenComparison {
  size_t differing = 0;  // pixels with a channel that differs by more than the tolerance
  size_t first = 0;      // the first of them, row by row
  int most = 0;          // the largest difference of a channel over the whole picture
  // With differing pixels: the golden picture faded to grey, every differing pixel red.
  std::vector<uint32_t> difference;
};

// Compares two ARGB pictures of the same size, channel by channel.
ScreenComparison CompareScreens(const std::vector<uint32_t>& seen,
                                const std::vector<uint32_t>& golden, int tolerance);

// "shots/menu.png": "shots/menu.seen.png", the screen when it did not match, and
// "shots/menu.diff.png", its differences.
std::string SeenPicture(const std::string& golden);
std::string DifferencePicture(const std::string& golden);

// The golden picture of the script's expect screen line number index (from 0; the first line that
// names the picture): the PNG at path, or in the MIPS build the frame made of it. False with the
// reason.
bool ReadGolden(const std::string& path, size_t index, std::vector<uint32_t>* argb, int* width,
                int* height, std::string* error);

// The PC build's side: the golden pictures, in the order of the script's lines, as raw frames in
// folder (made here) for the MIPS build's ReadGolden, one for each picture. False when the folder
// cannot be made or written.
bool WriteGoldenFrames(const std::vector<std::string>& goldens, const std::string& folder,
                       std::string* error);

}  // namespace emu
