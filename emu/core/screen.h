// The receiver's on-screen display: 720 x 576 ARGB, made of the regions TAPs create, composited
// in creation order over the picture behind them: black while nothing plays, else the stand-in
// for the video (video.h) or a picture of one's own.
//
// Drawing replaces a region's pixels (no blending inside a region); only the composition blends
// each region's pixels by their alpha over what lies below. Whatever falls outside a region is
// clipped: no coordinates, however large, reach outside its buffer.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "core/file_id.h"
#include "core/video.h"
#include "tap.h"

namespace emu {

class Screen {
 public:
  static constexpr int kWidth = 720;
  static constexpr int kHeight = 576;
  static constexpr int kRegions = 64;
  static constexpr uint32_t kBackground = 0xFF000000;

  Screen() = default;
  Screen(const Screen&) = delete;
  Screen& operator=(const Screen&) = delete;
  ~Screen();

  struct Region {
    int x = 0, y = 0, width = 0, height = 0;
    std::vector<uint32_t> pixels;  // ARGB, row by row; transparent at creation
  };

  // What plays now, asked for whenever the screen is composed.
  void SetVideoSource(std::function<Video()> source) { video_ = std::move(source); }
  // A picture of one's own, width × height ARGB pixels, shown opaque and scaled to the screen in
  // place of the stand-in while something plays; false for an empty picture.
  bool SetBackdrop(const std::vector<uint32_t>& argb, int width, int height);

  // The firmware's region table, kept up to date with each region's width.
  void SetRegionTable(TapOsdRegionRecord* table) { table_ = table; }

  // A new region; its number, or -1 when it does not fit the screen or no number is free.
  int Create(int64_t x, int64_t y, int64_t width, int64_t height);
  bool Delete(int region);
  Region* Find(int region);
  bool empty() const { return regions_.empty(); }
  // Region numbers in creation order.
  const std::vector<int>& order() const { return order_; }

  // Drawing, in region coordinates; false for a region that does not exist.
  bool FillBox(int region, int64_t x, int64_t y, int64_t width, int64_t height, uint32_t colour);
  // A one-pixel edge, top row and left column in topLeft, then bottom row and right column in
  // bottomRight (so the top right and bottom left corners are bottomRight), the inside in fill.
  bool Draw3dBoxFill(int region, int64_t x, int64_t y, int64_t width, int64_t height,
                     uint32_t topLeft, uint32_t bottomRight, uint32_t fill);
  bool PutPixel(int region, int64_t x, int64_t y, uint32_t colour);
  // Copies the rectangle out into width × height pixels, row by row; 0 where it lies outside the
  // region.
  bool SaveBox(int region, int64_t x, int64_t y, int64_t width, int64_t height,
               uint32_t* out) const;
  // Copies width × height pixels in; those outside the region are dropped. With skipTransparent,
  // pixels of alpha 0 leave the region's pixel as it is.
  bool RestoreBox(int region, int64_t x, int64_t y, int64_t width, int64_t height,
                  const uint32_t* in, bool skipTransparent = false);

  // The whole screen as the viewer sees it, row by row.
  std::vector<uint32_t> Compose() const;
  uint32_t PixelAt(int x, int y) const;

  // With a folder, every Sync writes the composed screen there as a PNG, numbered from 1.
  void SetShotFolder(const std::string& folder) { shotFolder_ = folder; }
  // The folder those screenshots are told in (shots()), when they are written elsewhere.
  void SetShotFolderShown(const std::string& folder) { shotFolderShown_ = folder; }
  // Files no screenshot may replace (the run's inputs), each with what it is ("the script").
  void SetInputs(std::map<FileId, std::string> inputs) { inputs_ = std::move(inputs); }
  // False with a message when the shot cannot be written.
  bool Sync(std::string* error);
  // Whether a Sync's screenshot could not be written.
  bool syncFailed() const { return syncFailed_; }
  // Screenshots written so far, by Sync and by Shoot.
  const std::vector<std::string>& shots() const { return shots_; }
  bool Shoot(const std::string& path, std::string* error);
  // Writes this picture of the screen's size instead of the screen.
  bool Shoot(const std::string& path, const std::vector<uint32_t>& picture, std::string* error);
  // Screenshot files written elsewhere (path: where it goes instead), for tapemu's supervisor to
  // put in place.
  void SetShotPlaces(std::map<std::string, std::string> places) { places_ = std::move(places); }
  // Removes the screenshot file at path that an earlier run left (a regular file only). With a
  // place for it, an empty file there asks the supervisor to remove it.
  void Unshoot(const std::string& path);

 private:
  struct Clip {
    int64_t x0, y0, x1, y1;  // inside the region: [x0, x1) × [y0, y1)
  };
  static Clip ClipTo(const Region& r, int64_t x, int64_t y, int64_t width, int64_t height);
  // The picture behind the regions now, kWidth × kHeight; painted again only when what plays
  // changes.
  const std::vector<uint32_t>& Behind() const;

  std::map<int, Region> regions_;
  std::vector<int> order_;
  TapOsdRegionRecord* table_ = nullptr;
  std::string shotFolder_;
  std::string shotFolderShown_;
  std::map<FileId, std::string> inputs_;
  std::map<std::string, std::string> places_;
  int syncs_ = 0;
  bool syncFailed_ = false;
  std::vector<std::string> shots_;
  std::function<Video()> video_;
  std::vector<uint32_t> backdrop_;  // kWidth × kHeight; empty: the stand-in
  mutable Video shown_;
  mutable std::vector<uint32_t> behind_;
  mutable StandIn standIn_;
};

}  // namespace emu
