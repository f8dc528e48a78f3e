// What the receiver plays: one recording or media file at a time, advancing block by block.
#pragma once

#include <cstdint>
#include <string>

#include "core/disk.h"
#include "tap.h"

namespace emu {

struct PlayRequest {
  std::string path;       // TAP path of an existing file
  uint32_t at = 0;        // first block
  uint32_t rate = 1;      // blocks per tick
  uint32_t grow = 0;      // blocks the file grows by per tick (a recording still being made)
  bool usb = false;       // the firmware names it as a file on a USB drive
  bool noRecord = false;  // the play information points to no open-file record
};

class Playback {
 public:
  Playback(uint32_t blockSize, uint32_t startDelay) : blockSize_(blockSize), delay_(startDelay) {}

  // Starts path, replacing any playback under way. A name ending ".rec" plays as a recording
  // (mode 2), anything else as a media file (mode 6). The open-file record's name field holds
  // the name (a recording's with ".inf"); a name as long as the field or longer fills it, with
  // no terminator. False when the file does not exist.
  bool Start(const Disk& disk, const PlayRequest& request, uint32_t tick);
  void Stop() { active_ = false; }
  // One tick: advance, grow, end at the total.
  void Advance(const Disk& disk, uint32_t tick);
  // Moves the position; false when nothing plays.
  bool Seek(uint32_t block, uint32_t tick);

  bool active() const { return active_; }
  const std::string& path() const { return path_; }
  uint8_t mode() const { return active_ ? mode_ : 0; }
  // As the play information reports them: 0 while the playback is still starting, the total
  // too unless lengthWhileStarting.
  uint32_t current(uint32_t tick) const { return starting(tick) ? 0 : current_; }
  uint32_t total(uint32_t tick) const {
    return starting(tick) && !lengthWhileStarting ? 0 : total_;
  }
  void Fill(TapPlayInfo* info, uint32_t tick) const;

  // The play information points to no open-file record: set by Start from the request, and by
  // a test that takes the record away while the file plays.
  bool withoutFileRecord = false;
  // Every playback reports its length from its start on, its position only after the delay, as
  // a firmware may that knows the file's size before it has found the first block.
  bool lengthWhileStarting = false;

 private:
  bool starting(uint32_t tick) const { return tick - startTick_ < delay_; }
  uint32_t Blocks(long long bytes) const;

  uint32_t blockSize_;
  uint32_t delay_;
  bool active_ = false;
  std::string path_;
  uint8_t mode_ = 0;
  uint32_t current_ = 0;
  uint32_t total_ = 0;
  uint32_t rate_ = 1;
  uint32_t grow_ = 0;
  uint32_t startTick_ = 0;
  std::string absolutePath_;
  TapFileEntry entry_ = {};
  TapFileRecord record_ = {};
};

}  // namespace emu
