// The receiver's disk: a host folder that stands for "/mnt/hd". TAP paths are absolute from the
// disk's root ("/DataFiles/x.rec") or relative to a current folder; no path, however it is
// written (".." components, absolute names, symbolic links or hard links on the host), leads
// outside the root.
#pragma once

#include <optional>
#include <string>

namespace emu {

// Makes a host folder with its parents when missing; why this process cannot write in it, or
// empty when it can.
std::string PrepareFolder(const std::string& folder);

class Disk {
 public:
  explicit Disk(std::string root);

  const std::string& root() const { return root_; }

  // The TAP path that name stands for, seen from folder: "/a/b", or "/" for the root. ".."
  // stops at the root. Null for an empty name.
  static std::optional<std::string> Normalize(const std::string& folder, const char* name);

  // The longest TAP path, and the longest name in it: with a root of less than kMaxRoot bytes,
  // every host path stays within the system's limit.
  static constexpr size_t kMaxPath = 2048;
  static constexpr size_t kMaxName = 255;
  static constexpr size_t kMaxRoot = 2000;
  // Why a normalized TAP path is beyond those limits; empty when it is not.
  static std::string TooLong(const std::string& tapPath);

  // The host path of a normalized TAP path; null when it is too long, when any part of it on the
  // host is a symbolic link, or when it is a file with more than one link or a device, FIFO or
  // socket. Costs as much as the path is long.
  std::optional<std::string> HostPath(const std::string& tapPath) const;
  // Why HostPath gives null; empty when it gives a path.
  std::string Refusal(const std::string& tapPath) const;
  // Both steps at once.
  std::optional<std::string> Resolve(const std::string& folder, const char* name) const;

  bool IsFolder(const std::string& tapPath) const;
  bool IsFile(const std::string& tapPath) const;
  // Size in bytes of a file; -1 when missing.
  long long Size(const std::string& tapPath) const;

  // For scenario set-up: create a folder with its parents / a file of these bytes.
  bool MakeFolders(const std::string& tapPath) const;
  bool WriteFile(const std::string& tapPath, const std::string& bytes) const;
  // A file of size bytes, sparse, with its parent folders.
  bool MakeSparseFile(const std::string& tapPath, long long size) const;
  // Grows or cuts a file to size bytes; what it holds below size stays.
  bool Resize(const std::string& tapPath, long long size) const;
  std::optional<std::string> ReadFile(const std::string& tapPath) const;
  // Removes a file, or a folder with everything in it; false when there is none.
  bool Remove(const std::string& tapPath) const;

 private:
  std::string Check(const std::string& tapPath, std::string* host) const;

  std::string root_;
};

}  // namespace emu
