#include "core/golden.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>

#include "core/png_file.h"

namespace emu {

namespace {

std::string FrameOf(const std::string& folder, size_t index) {
  return folder + "/golden-" + std::to_string(index) + ".frame";
}
std::string ReasonOf(const std::string& folder, size_t index) {
  return folder + "/golden-" + std::to_string(index) + ".why";
}

// The golden's name without ".png", for the names beside it.
std::string Stem(const std::string& golden) {
  const std::string png = ".png";
  if (golden.size() > png.size() &&
      golden.compare(golden.size() - png.size(), png.size(), png) == 0)
    return golden.substr(0, golden.size() - png.size());
  return golden;
}

}  // namespace

ScreenComparison CompareScreens(const std::vector<uint32_t>& seen,
                                const std::vector<uint32_t>& golden, int tolerance) {
  ScreenComparison result;
  for (size_t i = 0; i < seen.size() && i < golden.size(); i++) {
    if (seen[i] == golden[i]) continue;
    int most = 0;
    for (int shift = 0; shift < 32; shift += 8) {
      int a = int(seen[i] >> shift & 0xFF), b = int(golden[i] >> shift & 0xFF);
      most = std::max(most, a > b ? a - b : b - a);
    }
    result.most = std::max(result.most, most);
    if (most > tolerance && result.differing++ == 0) result.first = i;
  }
  if (result.differing == 0) return result;
  result.difference.resize(golden.size());
  for (size_t i = 0; i < golden.size(); i++) {
    uint32_t g = golden[i];
    int most = 0;
    for (int shift = 0; shift < 32; shift += 8) {
      int a = int(seen[i] >> shift & 0xFF), b = int(g >> shift & 0xFF);
      most = std::max(most, a > b ? a - b : b - a);
    }
    // A third of the golden's brightness keeps its shapes in view without hiding the red.
    uint32_t grey = ((g >> 16 & 0xFF) * 77 + (g >> 8 & 0xFF) * 150 + (g & 0xFF) * 29) >> 8;
    grey = 0x40 + grey / 3;
    result.difference[i] = most > tolerance ? 0xFFFF0000u : 0xFF000000u | grey * 0x010101u;
  }
  return result;
}

std::string SeenPicture(const std::string& golden) { return Stem(golden) + ".seen.png"; }
std::string DifferencePicture(const std::string& golden) { return Stem(golden) + ".diff.png"; }

namespace {

// A golden picture is a file: reading a FIFO would wait for ever, a device for as long as it gives.
bool IsFile(const std::string& path, std::string* error) {
  struct stat info;
  if (stat(path.c_str(), &info) != 0) {
    *error = "cannot read " + path + ": " + strerror(errno);
    return false;
  }
  if (S_ISREG(info.st_mode)) return true;
  *error = "cannot read " + path + ": it is not a file";
  return false;
}

}  // namespace

bool ReadGolden(const std::string& path, size_t index, std::vector<uint32_t>* argb, int* width,
                int* height, std::string* error) {
#if defined(__mips__)
  if (const char* folder = getenv("TAPEMU_GOLDENS")) {
    std::ifstream why(ReasonOf(folder, index));
    if (why) {
      error->assign(std::istreambuf_iterator<char>(why), std::istreambuf_iterator<char>());
      return false;
    }
    if (ReadFrame(FrameOf(folder, index), argb, width, height, error)) return true;
    *error = "cannot read " + path + ": the PC build made no frame of it";
    return false;
  }
#else
  (void)index;
#endif
  return IsFile(path, error) && ReadPng(path, argb, width, height, error);
}

bool WriteGoldenFrames(const std::vector<std::string>& goldens, const std::string& folder,
                       std::string* error) {
  if (mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) {
    *error = "cannot make " + folder + ": " + strerror(errno);
    return false;
  }
  for (size_t i = 0; i < goldens.size(); i++) {
    if (std::find(goldens.begin(), goldens.begin() + long(i), goldens[i]) !=
        goldens.begin() + long(i))
      continue;  // the frame of its first line serves
    std::vector<uint32_t> pixels;
    int width = 0, height = 0;
    std::string why;
    if (IsFile(goldens[i], &why) && ReadPng(goldens[i], &pixels, &width, &height, &why)) {
      if (!WriteFrame(FrameOf(folder, i), pixels.data(), width, height, error)) return false;
      continue;
    }
    std::ofstream out(ReasonOf(folder, i), std::ios::binary);
    out << why;
    if (!out.flush()) {
      *error = "cannot write " + ReasonOf(folder, i);
      return false;
    }
  }
  return true;
}

}  // namespace emu
