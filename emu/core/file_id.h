// A file of this machine by its device and inode: two names of one file are one.
#pragma once

#include <sys/stat.h>

#include <optional>
#include <string>
#include <utility>

namespace emu {

using FileId = std::pair<dev_t, ino_t>;

// The file that path names, links followed; null when there is none.
inline std::optional<FileId> IdOf(const std::string& path) {
  struct stat info;
  if (path.empty() || stat(path.c_str(), &info) != 0) return std::nullopt;
  return FileId{info.st_dev, info.st_ino};
}

}  // namespace emu
