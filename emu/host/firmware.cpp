// The firmware functions a TAP looks up by name, each served through the hook of its own
// shared object (firmware/).
#include <algorithm>
#include <cstring>

#include "host.h"
#include "le.h"

namespace emu {

// The media folder record: the first word 0xBACAED31 marks a record the TAP prepared; once
// ApplHdd_SelectFolder has filled it, the second word is the folder's number in the firmware's
// list of folders and the third that number's complement, the fourth 0.
static constexpr uint32_t kMediaRecord = 0xBACAED31;

std::optional<std::string> Host::MediaFolder(const void* record) {
  if (record == nullptr) return std::nullopt;
  auto* bytes = static_cast<const uint8_t*>(record);
  uint32_t number = ReadLE32(bytes + 4);
  if (ReadLE32(bytes) != kMediaRecord || ReadLE32(bytes + 8) != ~number ||
      number >= E().mediaFolders_.size())
    return std::nullopt;
  return E().mediaFolders_[number];
}

// 0 when a playback of name in the folder of the media folder record starts; start is the
// first block.
int Host::StartPlaybackMedia(const char* name, unsigned int start, bool a, bool b) {
  auto folder = MediaFolder(*E().mediaFolderVariable_);
  auto path = folder && name != nullptr ? Disk::Normalize(*folder, name) : std::nullopt;
  PlayRequest request;
  request.at = start;
  request.rate = E().options_.rate;
  if (path) request.path = *path;
  bool ok = path && E().disk().IsFile(*path) && E().Play(request);
  return RecInt("Appl_StartPlaybackMedia",
                {V::Text(name), V::Number(start), V::Number(a), V::Number(b)}, ok ? 0 : 1);
}

int Host::SaveWorkFolder() {
  E().savedWorkFolder_ = E().workFolder_;
  return RecInt("ApplHdd_SaveWorkFolder", {}, 0);
}

int Host::RestoreWorkFolder() {
  E().workFolder_ = E().savedWorkFolder_;
  return RecInt("ApplHdd_RestoreWorkFolder", {}, 0);
}

// 0 when the record names a folder.
int Host::SetWorkFolder(void* record) {
  auto folder = MediaFolder(record);
  if (folder) E().workFolder_ = *folder;
  return RecInt("ApplHdd_SetWorkFolder", {V::Pointer(record)}, folder ? 0 : 1);
}

// Fills a prepared record for path, "mnt/hd" followed by a TAP path. 0 when filled; 1 for a
// record without the mark, 2 for a path outside the disk, 3 for a folder that does not exist.
int Host::SelectFolder(void* record, const char* path) {
  int result = 1;
  auto* bytes = static_cast<uint8_t*>(record);
  if (bytes != nullptr && ReadLE32(bytes) == kMediaRecord) {
    result = 2;
    const char* prefix = "mnt/hd";
    if (path != nullptr && strncmp(path, prefix, 6) == 0 && (path[6] == '\0' || path[6] == '/')) {
      auto folder = Disk::Normalize("/", path[6] == '\0' ? "/" : path + 6);
      result = 3;
      if (folder && E().disk().IsFolder(*folder)) {
        auto& folders = E().mediaFolders_;
        auto known = std::find(folders.begin(), folders.end(), *folder);
        uint32_t number = uint32_t(known - folders.begin());
        if (known == folders.end()) folders.push_back(*folder);
        WriteLE32(bytes + 4, number);
        WriteLE32(bytes + 8, ~number);
        WriteLE32(bytes + 12, 0);
        result = 0;
      }
    }
  }
  return RecInt("ApplHdd_SelectFolder", {V::Pointer(record), V::Text(path)}, result);
}

int Host::ConvertToValidUTF8Str(unsigned char* text, int table) {
  return RecInt("Appl_ConvertToValidUTF8Str", {V::Pointer(text), V::Number(table)}, 0);
}

void BindFirmwareHook(void* object, const char* name) {
  if (strcmp(name, "Appl_StartPlaybackMedia") == 0)
    SetHook(object, name, &Host::StartPlaybackMedia);
  if (strcmp(name, "ApplHdd_SaveWorkFolder") == 0) SetHook(object, name, &Host::SaveWorkFolder);
  if (strcmp(name, "ApplHdd_RestoreWorkFolder") == 0)
    SetHook(object, name, &Host::RestoreWorkFolder);
  if (strcmp(name, "ApplHdd_SetWorkFolder") == 0) SetHook(object, name, &Host::SetWorkFolder);
  if (strcmp(name, "ApplHdd_SelectFolder") == 0) SetHook(object, name, &Host::SelectFolder);
  if (strcmp(name, "Appl_ConvertToValidUTF8Str") == 0)
    SetHook(object, name, &Host::ConvertToValidUTF8Str);
}

}  // namespace emu
