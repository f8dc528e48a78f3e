#include "core/png_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>

#if !defined(__mips__)
#include <png.h>
#endif

namespace emu {

const char kFrameMagic[8] = {'T', 'A', 'P', 'F', 'R', 'A', 'M', 'E'};

bool Replaceable(const std::string& path, std::string* error) {
  struct stat info;
  if (stat(path.c_str(), &info) != 0 || S_ISREG(info.st_mode)) return true;
  *error =
      "cannot write " + path + ": " +
      (S_ISDIR(info.st_mode) ? "it is a folder" : "it is a device, FIFO or socket, not a file");
  return false;
}

bool WriteFrame(const std::string& path, const uint32_t* argb, int width, int height,
                std::string* error) {
  FILE* file = fopen(path.c_str(), "wb");
  if (file == nullptr) {
    *error = "cannot write " + path + ": " + strerror(errno);
    return false;
  }
  uint8_t header[16];
  memcpy(header, kFrameMagic, 8);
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
  if (fclose(file) != 0) ok = false;
  if (!ok) *error = "cannot write " + path;
  return ok;
}

bool ReadFrame(const std::string& path, std::vector<uint32_t>* argb, int* width, int* height,
               std::string* error) {
  std::ifstream in(path, std::ios::binary);
  uint8_t header[16] = {};
  in.read(reinterpret_cast<char*>(header), sizeof header);
  auto word = [&](int at) {
    return uint32_t(header[at]) | uint32_t(header[at + 1]) << 8 | uint32_t(header[at + 2]) << 16 |
           uint32_t(header[at + 3]) << 24;
  };
  uint32_t w = word(8), h = word(12);
  bool ok = in && memcmp(header, kFrameMagic, 8) == 0 && w > 0 && h > 0 && w <= kMaxPictureSide &&
            h <= kMaxPictureSide;
  if (ok) {
    std::vector<uint8_t> bytes(size_t(w) * h * 4);
    in.read(reinterpret_cast<char*>(bytes.data()), std::streamsize(bytes.size()));
    ok = bool(in);
    argb->resize(size_t(w) * h);
    for (size_t i = 0; ok && i < argb->size(); i++)
      (*argb)[i] = uint32_t(bytes[4 * i]) | uint32_t(bytes[4 * i + 1]) << 8 |
                   uint32_t(bytes[4 * i + 2]) << 16 | uint32_t(bytes[4 * i + 3]) << 24;
  }
  if (!ok) {
    *error = "bad frame " + path;
    return false;
  }
  *width = int(w);
  *height = int(h);
  return true;
}

#if defined(__mips__)

bool WritePng(const std::string& path, const uint32_t* argb, int width, int height,
              std::string* error) {
  if (!Replaceable(path, error)) return false;
  if (!WriteFrame(path + ".frame", argb, width, height, error)) {
    *error = "cannot write " + path + ": " + strerror(errno);
    remove((path + ".frame").c_str());
    return false;
  }
  const char* list = getenv("TAPEMU_FRAMES");
  if (list == nullptr) return true;
  FILE* file = fopen(list, "a");
  if (file == nullptr) {
    *error = std::string("cannot write the frame list ") + list;
    return false;
  }
  fprintf(file, "%s\n", path.c_str());
  fclose(file);
  return true;
}

bool ReadPng(const std::string& path, std::vector<uint32_t>* argb, int* width, int* height,
             std::string* error) {
  return ReadFrame(path, argb, width, height, error);
}

bool ConvertFrames(const std::string&) { return true; }

#else

// In memory, PNG_FORMAT_BGRA on a little-endian machine is exactly a 32-bit ARGB pixel.
static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__);

// The picture goes to a new file beside path, which then takes path's place (ReplaceFile).
bool WritePng(const std::string& path, const uint32_t* argb, int width, int height,
              std::string* error) {
  if (!Replaceable(path, error)) return false;
  png_image image = {};
  image.version = PNG_IMAGE_VERSION;
  image.width = uint32_t(width);
  image.height = uint32_t(height);
  image.format = PNG_FORMAT_BGRA;
  png_alloc_size_t size = 0;
  std::string bytes;
  if (png_image_write_get_memory_size(image, size, 0, argb, 0, nullptr) != 0) {
    bytes.resize(size);
    if (png_image_write_to_memory(&image, bytes.data(), &size, 0, argb, 0, nullptr) == 0) size = 0;
  }
  if (size == 0) {
    *error = "cannot write " + path + ": " + image.message;
    return false;
  }
  bytes.resize(size);
  return ReplaceFile(path, bytes, error);
}

bool ReplaceFile(const std::string& path, const std::string& bytes, std::string* error) {
  if (!Replaceable(path, error)) return false;
  // A link at path keeps pointing where it did: the file it names is the one replaced.
  std::string target = path;
  if (char* real = realpath(path.c_str(), nullptr)) {
    target = real;
    free(real);
  }
  std::string folder = std::filesystem::path(target).parent_path().string();
  // Opened for writing only (mkstemp would ask to read too): a confined run may make files in a
  // screenshot's folder but not read them.
  std::string temporary;
  int fd = -1;
  for (int attempt = 0; fd < 0 && attempt < 100; attempt++) {
    static unsigned serial = 0;
    temporary = (folder.empty() ? "." : folder) + "/.tapemu-shot-" + std::to_string(getpid()) +
                "-" + std::to_string(++serial);
    fd = open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0 && errno != EEXIST) break;
  }
  bool ok = fd >= 0;
  size_t size = bytes.size();
  for (size_t done = 0; ok && done < size;) {
    ssize_t n = write(fd, bytes.data() + done, size - done);
    ok = n > 0 || (n < 0 && errno == EINTR);
    if (n > 0) done += size_t(n);
  }
  mode_t mask = umask(0);
  umask(mask);
  ok = ok && fchmod(fd, 0666 & ~mask) == 0;
  if (fd >= 0 && close(fd) != 0) ok = false;
  ok = ok && rename(temporary.c_str(), target.c_str()) == 0;
  if (!ok) {
    *error = "cannot write " + path + ": " + strerror(errno);
    if (fd >= 0) unlink(temporary.c_str());
  }
  return ok;
}

bool ReadPng(const std::string& path, std::vector<uint32_t>* argb, int* width, int* height,
             std::string* error) {
  png_image image = {};
  image.version = PNG_IMAGE_VERSION;
  if (png_image_begin_read_from_file(&image, path.c_str()) == 0) {
    *error = "cannot read " + path + ": " + image.message;
    return false;
  }
  if (image.width > kMaxPictureSide || image.height > kMaxPictureSide) {
    *error = path + " is " + std::to_string(image.width) + " x " + std::to_string(image.height) +
             " pixels: the most is " + std::to_string(kMaxPictureSide) + " x " +
             std::to_string(kMaxPictureSide);
    png_image_free(&image);
    return false;
  }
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

bool ConvertFrames(const std::string& listFile) {
  std::ifstream list(listFile);
  std::string path;
  bool all = true;
  while (std::getline(list, path)) {
    std::string frame = path + ".frame";
    std::vector<uint32_t> pixels;
    int width = 0, height = 0;
    std::string error;
    if (ReadFrame(frame, &pixels, &width, &height, &error) &&
        WritePng(path, pixels.data(), width, height, &error)) {
      remove(frame.c_str());
    } else {
      fprintf(stderr, "tapemu: %s\n", error.c_str());
      all = false;
    }
  }
  remove(listFile.c_str());
  return all;
}

#endif

}  // namespace emu
