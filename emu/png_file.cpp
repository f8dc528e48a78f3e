/*
 * Writes and reads 32-bit ARGB pictures as PNG files through libpng, with a detour for the MIPS
 * build, which does without that library. There WritePng stores the raw pixels in a ".frame" file
 * and adds the wanted PNG path to the list named by TAPEMU_FRAMES. ConvertFrames in the other
 * build later goes through that list and makes the PNG files. WriteFrame and ConvertFrames must
 * therefore agree on the 16-byte header and the byte order.
 */
#include "png_file.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>

#if !defined(__mips__)
#include <png.h>
#endif

namespace emu {

namespace {

// Eight characters with no terminating zero, so it is copied and compared by length.
const char kFrameMagic[8] = {'T', 'A', 'P', 'F', 'R', 'A', 'M', 'E'};

// A raw frame: the magic, width and height as 32-bit little-endian, then the pixels as 32-bit
// little-endian ARGB.
[[maybe_unused]] bool WriteFrame(const std::string& path, const uint32_t* argb, int width,
                                 int height, std::string* error) {
  FILE* file = fopen(path.c_str(), "wb");
  if (file == nullptr) {
    *error = "cannot write " + path + ": " + strerror(errno);
    return false;
  }
  uint8_t header[16];
  memcpy(header, kFrameMagic, 8);
  // Shifts fix the byte order whatever the machine's own is: a width of 720 (0x2D0) is stored as
  // D0 02 00 00.
  for (int i = 0; i < 4; i++) {
    header[8 + i] = uint8_t(uint32_t(width) >> (8 * i));
    header[12 + i] = uint8_t(uint32_t(height) >> (8 * i));
  }
  bool ok = fwrite(header, 1, sizeof header, file) == sizeof header;
  for (size_t i = 0; ok && i < size_t(width) * height; i++) {
    uint8_t pixel[4] = {uint8_t(argb[i]), uint8_t(argb[i] >> 8), uint8_t(argb[i] >> 16),
                        uint8_t(argb[i] >> 24)};
    ok = fwrite(pixel, 1, 4, file) == 4;
  }
  // Buffered data may reach the disk only here, so a failed close counts as a failed write. The
  // file is closed after an earlier error too.
  if (fclose(file) != 0) ok = false;
  if (!ok) *error = "cannot write " + path;
  return ok;
}

}  // namespace

#if defined(__mips__)

bool WritePng(const std::string& path, const uint32_t* argb, int width, int height,
              std::string* error) {
  if (!WriteFrame(path + ".frame", argb, width, height, error)) return false;
  const char* list = getenv("TAPEMU_FRAMES");
  // Without the variable the frame is still written, but no list names it.
  if (list == nullptr) return true;
  // Appending lets each picture add its own line.
  FILE* file = fopen(list, "a");
  if (file == nullptr) {
    *error = std::string("cannot write the frame list ") + list;
    return false;
  }
  fprintf(file, "%s\n", path.c_str());
  fclose(file);
  return true;
}

bool ReadPng(const std::string&, std::vector<uint32_t>*, int*, int*, std::string* error) {
  *error = "no PNG reader in the MIPS build";
  return false;
}

int ConvertFrames(const std::string&) { return 0; }

#else

// In memory, PNG_FORMAT_BGRA on a little-endian machine is exactly a 32-bit ARGB pixel.
static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__);

bool WritePng(const std::string& path, const uint32_t* argb, int width, int height,
              std::string* error) {
  png_image image = {};
  image.version = PNG_IMAGE_VERSION;
  image.width = uint32_t(width);
  image.height = uint32_t(height);
  image.format = PNG_FORMAT_BGRA;
  // The row stride of 0 tells libpng that the rows follow each other without gaps.
  if (png_image_write_to_file(&image, path.c_str(), 0, argb, 0, nullptr) == 0) {
    *error = "cannot write " + path + ": " + image.message;
    return false;
  }
  return true;
}

bool ReadPng(const std::string& path, std::vector<uint32_t>* argb, int* width, int* height,
             std::string* error) {
  png_image image = {};
  image.version = PNG_IMAGE_VERSION;
  if (png_image_begin_read_from_file(&image, path.c_str()) == 0) {
    *error = "cannot read " + path + ": " + image.message;
    return false;
  }
  // The format is set between the two libpng calls: the first has found the size, the second
  // converts whatever the file holds to this layout.
  image.format = PNG_FORMAT_BGRA;
  argb->assign(size_t(image.width) * image.height, 0);
  if (png_image_finish_read(&image, nullptr, argb->data(), 0, nullptr) == 0) {
    *error = "cannot read " + path + ": " + image.message;
    png_image_free(&image);
    return false;
  }
  *width = int(image.width);
  *height = int(image.height);
  return true;
}

// Returns how many PNG files were written. A bad frame is reported on stderr and the rest go on.
int ConvertFrames(const std::string& listFile) {
  std::ifstream list(listFile);
  std::string path;
  int written = 0;
  while (std::getline(list, path)) {
    std::string frame = path + ".frame";
    std::ifstream in(frame, std::ios::binary);
    char header[16] = {};
    in.read(header, sizeof header);
    // Starts at the highest byte, undoing the header's order: D0 02 00 00 gives 720 again.
    auto word = [&](int at) {
      uint32_t v = 0;
      for (int i = 3; i >= 0; i--) v = v << 8 | uint8_t(header[at + i]);
      return v;
    };
    uint32_t width = word(8), height = word(12);
    std::vector<uint32_t> pixels;
    // A short header leaves the stream failed. The limit of 8192 a side keeps a damaged header
    // from asking for more than 256 MiB of pixels.
    bool ok = in && memcmp(header, kFrameMagic, 8) == 0 && width > 0 && height > 0 &&
              width <= 8192 && height <= 8192;
    if (ok) {
      pixels.resize(size_t(width) * height);
      // The bytes can go straight into the integers because the assertion above demands a
      // little-endian machine.
      in.read(reinterpret_cast<char*>(pixels.data()), std::streamsize(pixels.size() * 4));
      ok = bool(in);
    }
    // Stands for a frame that could not be read; WritePng replaces it if writing is what fails.
    std::string error = "bad frame " + frame;
    if (ok && WritePng(path, pixels.data(), int(width), int(height), &error)) {
      written++;
      // The raw frame goes only once its PNG exists; a frame that failed stays on the disk.
      remove(frame.c_str());
    } else {
      fprintf(stderr, "tapemu: %s\n", error.c_str());
    }
  }
  remove(listFile.c_str());
  return written;
}

#endif

}  // namespace emu
