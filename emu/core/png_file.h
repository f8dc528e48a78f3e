// Screenshots as PNG files.
//
// The host build writes them with libpng. The MIPS build, which runs under qemu without a mipsel
// libpng, writes each frame raw beside the PNG's path (PATH.frame) and names PATH in the list
// file that the environment variable TAPEMU_FRAMES gives; the host tapemu, which started it,
// turns every listed frame into its PNG once the MIPS run has ended (ConvertFrames).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace emu {

// The widest and highest picture read: a backdrop, or a frame, of 64 MiB at most.
constexpr uint32_t kMaxPictureSide = 4096;

// width × height ARGB pixels, row by row, as an RGBA PNG at path. A file there is replaced only
// by a whole picture; a folder, device or FIFO there is refused. On failure, what stood at path
// is left as it was.
bool WritePng(const std::string& path, const uint32_t* argb, int width, int height,
              std::string* error);

// What stands at path may be replaced by a picture: nothing, or a file. False with a message.
bool Replaceable(const std::string& path, std::string* error);

#if !defined(__mips__)
// bytes as the file at path, written beside it and renamed over it: a failure leaves what was
// there; a folder, device or FIFO there is refused.
bool ReplaceFile(const std::string& path, const std::string& bytes, std::string* error);
#endif

// Reads a PNG of at most kMaxPictureSide × kMaxPictureSide as ARGB pixels. The MIPS build reads a
// raw frame instead, which the host tapemu made from the PNG before it started the MIPS run.
bool ReadPng(const std::string& path, std::vector<uint32_t>* argb, int* width, int* height,
             std::string* error);

// Raw frames: "TAPFRAME", width and height as 32-bit little-endian, then the pixels as 32-bit
// little-endian ARGB.
bool WriteFrame(const std::string& path, const uint32_t* argb, int width, int height,
                std::string* error);
bool ReadFrame(const std::string& path, std::vector<uint32_t>* argb, int* width, int* height,
               std::string* error);

// The host side of the MIPS build's frames: converts every frame named in the list file, removes
// the raw frames and the list. False when a PNG could not be written; messages go to stderr.
bool ConvertFrames(const std::string& listFile);

}  // namespace emu
