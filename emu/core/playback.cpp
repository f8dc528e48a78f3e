/*
 * Models playback as a block position that moves once per tick. Start takes the length from the
 * disk and builds the open-file record, Advance grows the file and moves the position until it
 * meets the total, and Fill reports the state with a pointer to that record. The pointers lead
 * into this object, so it must stay in place while they are used.
 */
#include "core/playback.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

namespace emu {

static bool EndsWith(const std::string& text, const char* suffix) {
  size_t n = strlen(suffix);
  return text.size() >= n && text.compare(text.size() - n, n, suffix) == 0;
}

uint32_t Playback::Blocks(long long bytes) const {
  // Rounds up: with blocks of 1000 bytes, 1001 bytes make 2 blocks.
  uint64_t blocks = (uint64_t(bytes) + blockSize_ - 1) / blockSize_;
  return blocks < UINT32_MAX ? uint32_t(blocks) : UINT32_MAX;
}

bool Playback::Start(const Disk& disk, const PlayRequest& request, uint32_t tick) {
  long long size = disk.Size(request.path);
  if (size < 0) return false;
  active_ = true;
  path_ = request.path;
  mode_ = EndsWith(path_, ".rec") ? 2 : 6;
  total_ = Blocks(size);
  current_ = request.at < total_ ? request.at : total_;
  rate_ = request.rate;
  grow_ = request.grow;
  withoutFileRecord = request.noRecord;
  startTick_ = tick;

  // For a recording the firmware holds its information file open.
  std::string name = path_.substr(path_.rfind('/') + 1);
  std::string shown = mode_ == 2 ? name + ".inf" : name;
  absolutePath_ = (request.usb ? "/mnt/sda1" : "/mnt/hd") + path_ + (mode_ == 2 ? ".inf" : "");
  record_ = {};
  memcpy(record_.name, shown.data(), std::min(shown.size(), sizeof record_.name));
  entry_ = {};
  // Points into absolutePath_, which must not change before the next Start sets both again.
  entry_.path = absolutePath_.c_str();
  record_.entry = &entry_;
  return true;
}

void Playback::Advance(const Disk& disk, uint32_t tick) {
  if (!active_) return;
  // The recording is still being made, also while its playback starts.
  if (grow_ > 0) {
    total_ = total_ > UINT32_MAX - grow_ ? UINT32_MAX : total_ + grow_;
    uint64_t bytes = uint64_t(total_) * blockSize_;
    disk.Resize(path_, bytes < uint64_t(INT64_MAX) ? static_cast<long long>(bytes) : INT64_MAX);
  }
  if (starting(tick)) return;
  // current_ never exceeds total_, so the subtraction cannot wrap, as adding rate_ first could.
  current_ = total_ - current_ > rate_ ? current_ + rate_ : total_;
  if (current_ >= total_) active_ = false;
}

bool Playback::Seek(uint32_t block, uint32_t tick) {
  (void)tick;
  if (!active_) return false;
  current_ = block < total_ ? block : total_;
  return true;
}

void Playback::Fill(TapPlayInfo* info, uint32_t tick) const {
  memset(info, 0, sizeof *info);
  info->playMode = mode();
  if (!active_) return;
  info->currentBlock = current(tick);
  info->totalBlock = total(tick);
  info->file = withoutFileRecord ? nullptr : const_cast<TapFileRecord*>(&record_);
}

}  // namespace emu
