// The receiver's disk: a host folder that stands for "/mnt/hd". TAP paths are absolute from the
// disk's root ("/DataFiles/x.rec") or relative to a current folder; no path, however it is
// written (".." components, absolute names, symbolic links or hard links on the host), leads
// outside the root. The disk of the fuzz targets is held in memory instead (core/memory_disk.h).
#pragma once

#include <cstddef>
#include <optional>
#include <string>

namespace emu {

// Makes a host folder with its parents when missing; why this process cannot write in it, or
// empty when it can.
std::string PrepareFolder(const std::string& folder);

// The folders of a receiver's new disk.
inline constexpr const char* kReceiverFolders[] = {"/ProgramFiles", "/DataFiles", "/MediaFiles"};

// Makes the host folder root, and in it the receiver's folders, where missing.
void MakeReceiverFolders(const std::string& root);

class Disk {
 public:
  explicit Disk(std::string root);
  virtual ~Disk() = default;
  Disk(const Disk&) = delete;
  Disk& operator=(const Disk&) = delete;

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
  virtual std::optional<std::string> HostPath(const std::string& tapPath) const;
  // Why HostPath gives null; empty when it gives a path.
  virtual std::string Refusal(const std::string& tapPath) const;
  // Both steps at once.
  std::optional<std::string> Resolve(const std::string& folder, const char* name) const;

  virtual bool IsFolder(const std::string& tapPath) const;
  virtual bool IsFile(const std::string& tapPath) const;
  // Size in bytes of a file; -1 when missing.
  virtual long long Size(const std::string& tapPath) const;

  // For scenario set-up: create a folder with its parents / a file of these bytes.
  virtual bool MakeFolders(const std::string& tapPath) const;
  virtual bool WriteFile(const std::string& tapPath, const std::string& bytes) const;
  // A file of size bytes, sparse, with its parent folders.
  bool MakeSparseFile(const std::string& tapPath, long long size) const;
  // Grows or cuts a file to size bytes; what it holds below size stays.
  virtual bool Resize(const std::string& tapPath, long long size) const;
  virtual std::optional<std::string> ReadFile(const std::string& tapPath) const;
  // Removes a file, or a folder with everything in it; false when there is none.
  virtual bool Remove(const std::string& tapPath) const;

  // The host calls' files and folders (core/disk_files.cpp). Open takes open(2)'s flags and gives
  // a handle, or -1; Read, Write, Seek and Close answer as read(2), write(2), lseek(2) and
  // close(2) do. Delete removes a file or an empty folder, as remove(3) does.
  virtual int Open(const std::string& tapPath, int flags, int mode);
  virtual long Read(int handle, void* to, size_t size);
  virtual long Write(int handle, const void* from, size_t size);
  virtual long long Seek(int handle, long long offset, int whence);
  // Size in bytes of an open file; -1 for no file.
  virtual long long Length(int handle);
  virtual int Close(int handle);
  virtual bool MakeFolder(const std::string& tapPath);
  virtual bool Delete(const std::string& tapPath);

 private:
  std::string Check(const std::string& tapPath, std::string* host) const;

  std::string root_;
};

}  // namespace emu
