#include "core/screen.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <mutex>

#include "core/png_file.h"

namespace emu {

namespace {

// Copies count pixels between two buffers that never overlap. memcpy, not std::copy: that is a
// memmove, which AddressSanitizer's runtime copies a byte at a time.
void Rows(uint32_t* to, const uint32_t* from, int64_t count) {
  memcpy(to, from, static_cast<size_t>(count) * sizeof *to);
}

// The pixels of regions deleted, kept for the regions made next in this process: a dialog's region
// is made anew each time it opens, and a fuzz target makes a thousand screens a second, where a
// fresh block of this size is mapped, faulted in and cleared by the system each time.
std::mutex spareLock;
std::vector<std::vector<uint32_t>> spare;
constexpr size_t kSpare = 4;

std::vector<uint32_t> Transparent(size_t count) {
  std::vector<uint32_t> pixels;
  {
    std::lock_guard<std::mutex> hold(spareLock);
    auto best = spare.end();
    for (auto each = spare.begin(); each != spare.end(); ++each)
      if (each->size() >= count && (best == spare.end() || each->size() < best->size()))
        best = each;
    if (best != spare.end()) {
      pixels = std::move(*best);
      spare.erase(best);
    }
  }
  pixels.assign(count, 0);  // in the spare's block, when one was kept
  return pixels;
}

void KeepForLater(std::vector<uint32_t>& pixels) {
  std::lock_guard<std::mutex> hold(spareLock);
  if (spare.size() < kSpare) spare.push_back(std::move(pixels));
}

}  // namespace

Screen::~Screen() {
  for (auto& [number, region] : regions_) KeepForLater(region.pixels);
}

int Screen::Create(int64_t x, int64_t y, int64_t width, int64_t height) {
  if (x < 0 || y < 0 || width <= 0 || height <= 0 || x + width > kWidth || y + height > kHeight)
    return -1;
  for (int number = 0; number < kRegions; number++) {
    if (regions_.count(number) != 0) continue;
    Region& region = regions_[number];
    region = {int(x), int(y), int(width), int(height), Transparent(size_t(width) * size_t(height))};
    order_.push_back(number);
    if (table_ != nullptr) table_[number].width = static_cast<uint16_t>(width);
    return number;
  }
  return -1;
}

bool Screen::Delete(int region) {
  auto found = regions_.find(region);
  if (found == regions_.end()) return false;
  KeepForLater(found->second.pixels);
  regions_.erase(found);
  order_.erase(std::find(order_.begin(), order_.end(), region));
  if (table_ != nullptr) table_[region].width = 0;
  return true;
}

Screen::Region* Screen::Find(int region) {
  auto found = regions_.find(region);
  return found == regions_.end() ? nullptr : &found->second;
}

Screen::Clip Screen::ClipTo(const Region& r, int64_t x, int64_t y, int64_t width, int64_t height) {
  Clip c{std::max<int64_t>(x, 0), std::max<int64_t>(y, 0), std::min<int64_t>(x + width, r.width),
         std::min<int64_t>(y + height, r.height)};
  if (width <= 0 || height <= 0 || c.x0 >= c.x1 || c.y0 >= c.y1) c = {0, 0, 0, 0};
  return c;
}

bool Screen::FillBox(int region, int64_t x, int64_t y, int64_t width, int64_t height,
                     uint32_t colour) {
  Region* r = Find(region);
  if (r == nullptr) return false;
  Clip c = ClipTo(*r, x, y, width, height);
  if (c.y0 == c.y1) return true;
  // A wide box: its first row filled, then copied to the others, one call a row rather than a
  // store a pixel.
  uint32_t* first = r->pixels.data() + c.y0 * r->width + c.x0;
  const int64_t wide = c.x1 - c.x0;
  std::fill(first, first + wide, colour);
  for (int64_t row = c.y0 + 1; row < c.y1; row++) {
    uint32_t* at = r->pixels.data() + row * r->width + c.x0;
    if (wide < 16) {
      std::fill(at, at + wide, colour);
    } else {
      Rows(at, first, wide);
    }
  }
  return true;
}

bool Screen::Draw3dBoxFill(int region, int64_t x, int64_t y, int64_t width, int64_t height,
                           uint32_t topLeft, uint32_t bottomRight, uint32_t fill) {
  if (!FillBox(region, x, y, width, height, fill)) return false;
  if (width <= 0 || height <= 0) return true;
  FillBox(region, x, y, width, 1, topLeft);
  FillBox(region, x, y, 1, height, topLeft);
  FillBox(region, x, y + height - 1, width, 1, bottomRight);
  FillBox(region, x + width - 1, y, 1, height, bottomRight);
  return true;
}

bool Screen::PutPixel(int region, int64_t x, int64_t y, uint32_t colour) {
  return FillBox(region, x, y, 1, 1, colour);
}

bool Screen::SaveBox(int region, int64_t x, int64_t y, int64_t width, int64_t height,
                     uint32_t* out) const {
  auto found = regions_.find(region);
  if (found == regions_.end()) return false;
  const Region& r = found->second;
  std::fill(out, out + width * height, 0u);
  Clip c = ClipTo(r, x, y, width, height);
  for (int64_t row = c.y0; row < c.y1; row++)
    Rows(out + (row - y) * width + (c.x0 - x), r.pixels.data() + row * r.width + c.x0, c.x1 - c.x0);
  return true;
}

bool Screen::RestoreBox(int region, int64_t x, int64_t y, int64_t width, int64_t height,
                        const uint32_t* in, bool skipTransparent) {
  Region* r = Find(region);
  if (r == nullptr) return false;
  Clip c = ClipTo(*r, x, y, width, height);
  for (int64_t row = c.y0; row < c.y1; row++) {
    const uint32_t* from = in + (row - y) * width + (c.x0 - x);
    uint32_t* to = r->pixels.data() + row * r->width + c.x0;
    if (!skipTransparent) {
      Rows(to, from, c.x1 - c.x0);  // a row in one call
      continue;
    }
    for (int64_t column = 0; column < c.x1 - c.x0; column++)
      if ((from[column] >> 24) != 0) to[column] = from[column];
  }
  return true;
}

static uint32_t Over(uint32_t top, uint32_t below) {
  uint32_t a = top >> 24;
  if (a == 0xFF) return top;
  if (a == 0) return below;
  uint32_t out = 0xFF000000;
  for (int shift = 0; shift < 24; shift += 8) {
    uint32_t t = (top >> shift) & 0xFF, b = (below >> shift) & 0xFF;
    out |= ((t * a + b * (255 - a) + 127) / 255) << shift;
  }
  return out;
}

bool Screen::SetBackdrop(const std::vector<uint32_t>& argb, int width, int height) {
  if (width <= 0 || height <= 0 || argb.size() != size_t(width) * size_t(height)) return false;
  backdrop_.resize(size_t(kWidth) * kHeight);
  // Sampled at each screen pixel's centre.
  for (int y = 0; y < kHeight; y++) {
    int from = int((int64_t(y) * 2 + 1) * height / (2 * kHeight));
    for (int x = 0; x < kWidth; x++) {
      int column = int((int64_t(x) * 2 + 1) * width / (2 * kWidth));
      backdrop_[size_t(y) * kWidth + x] =
          Over(argb[size_t(from) * size_t(width) + size_t(column)], kBackground);
    }
  }
  behind_.clear();
  return true;
}

const std::vector<uint32_t>& Screen::Behind() const {
  Video now = video_ ? video_() : Video{};
  if (!now.playing) now = Video{};
  if (!behind_.empty() && now == shown_) return behind_;
  shown_ = now;
  if (!now.playing) {
    behind_.assign(size_t(kWidth) * kHeight, kBackground);
  } else if (!backdrop_.empty()) {
    behind_ = backdrop_;
  } else {
    behind_.resize(size_t(kWidth) * kHeight);
    standIn_.Paint(now, behind_.data(), kWidth, kHeight);
  }
  return behind_;
}

std::vector<uint32_t> Screen::Compose() const {
  std::vector<uint32_t> screen = Behind();
  for (int number : order_) {
    const Region& r = regions_.at(number);
    for (int row = 0; row < r.height; row++) {
      uint32_t* to = &screen[size_t(r.y + row) * kWidth + r.x];
      const uint32_t* from = &r.pixels[size_t(row) * r.width];
      for (int column = 0; column < r.width; column++) to[column] = Over(from[column], to[column]);
    }
  }
  return screen;
}

uint32_t Screen::PixelAt(int x, int y) const {
  if (x < 0 || y < 0 || x >= kWidth || y >= kHeight) return kBackground;
  uint32_t pixel = Behind()[size_t(y) * kWidth + x];
  for (int number : order_) {
    const Region& r = regions_.at(number);
    if (x >= r.x && x < r.x + r.width && y >= r.y && y < r.y + r.height)
      pixel = Over(r.pixels[size_t(y - r.y) * r.width + (x - r.x)], pixel);
  }
  return pixel;
}

bool Screen::Shoot(const std::string& path, std::string* error) {
  return Shoot(path, Compose(), error);
}

bool Screen::Shoot(const std::string& path, const std::vector<uint32_t>& picture,
                   std::string* error) {
  if (auto id = IdOf(path); id && inputs_.count(*id) != 0) {
    *error = "cannot write " + path + ": it is " + inputs_.at(*id);
    return false;
  }
  auto place = places_.find(path);
  if (place != places_.end() && !Replaceable(path, error)) return false;
  if (place == places_.end()) {
    if (!WritePng(path, picture.data(), kWidth, kHeight, error)) return false;
  } else if (!WritePng(place->second, picture.data(), kWidth, kHeight, error)) {
    // Told as the file the script names.
    if (size_t at = error->find(place->second); at != std::string::npos)
      error->replace(at, place->second.size(), path);
    return false;
  }
  shots_.push_back(path);
  return true;
}

void Screen::Unshoot(const std::string& path) {
  auto place = places_.find(path);
  if (place != places_.end()) {
    int fd = open(place->second.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd >= 0) close(fd);
    return;
  }
  struct stat info;
  if (lstat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode)) unlink(path.c_str());
}

bool Screen::Sync(std::string* error) {
  if (shotFolder_.empty()) return true;
  mkdir(shotFolder_.c_str(), 0755);
  char name[32];
  snprintf(name, sizeof name, "/sync-%04d.png", ++syncs_);
  if (Shoot(shotFolder_ + name, error)) {
    if (!shotFolderShown_.empty()) shots_.back() = shotFolderShown_ + name;
    return true;
  }
  syncFailed_ = true;
  return false;
}

}  // namespace emu
