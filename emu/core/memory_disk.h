// A disk held in this process's memory: what the fuzz targets run on, thousands of times a second,
// each input on a disk of its own without a host folder made and removed. It answers as the
// host-folder disk does for every call the host makes; files may be sparse (their tail past the
// bytes written reads as zeros). Nothing on it can lead outside, so it has no host paths.
#pragma once

#include <map>
#include <memory>
#include <string>

#include "core/disk.h"

namespace emu {

class MemoryDisk : public Disk {
 public:
  MemoryDisk() : Disk("") {}

  std::optional<std::string> HostPath(const std::string& tapPath) const override;
  // Nothing on it leads outside: only the length of a path can be refused.
  std::string Refusal(const std::string& tapPath) const override { return TooLong(tapPath); }
  bool IsFolder(const std::string& tapPath) const override;
  bool IsFile(const std::string& tapPath) const override;
  long long Size(const std::string& tapPath) const override;
  bool MakeFolders(const std::string& tapPath) const override;
  bool WriteFile(const std::string& tapPath, const std::string& bytes) const override;
  bool Resize(const std::string& tapPath, long long size) const override;
  std::optional<std::string> ReadFile(const std::string& tapPath) const override;
  bool Remove(const std::string& tapPath) const override;

  int Open(const std::string& tapPath, int flags, int mode) override;
  long Read(int handle, void* to, size_t size) override;
  long Write(int handle, const void* from, size_t size) override;
  long long Seek(int handle, long long offset, int whence) override;
  long long Length(int handle) override;
  int Close(int handle) override;
  bool MakeFolder(const std::string& tapPath) override;
  bool Delete(const std::string& tapPath) override;

 private:
  struct Node {
    bool folder = false;
    std::string bytes;   // the file's head as written
    long long size = 0;  // bytes.size() or more: the rest reads as zeros
  };
  struct Handle {
    std::shared_ptr<Node> node;  // kept while open, also when the file is deleted meanwhile
    long long at = 0;
    bool reads = false;
    bool writes = false;
  };

  // The node of a normalized path; null when there is none. The root is a folder always.
  Node* Find(const std::string& tapPath) const;
  bool HasChildren(const std::string& tapPath) const;
  // The open handle, if it allows what is asked (reads, writes); null with errno EBADF.
  Handle* Opened(int handle, bool Handle::*allows = nullptr);

  // Paths in std::less's order, compared byte by byte here rather than by memcmp: every host call
  // with a path looks one up, and a fuzz target's memcmp goes through the fuzzer's hook.
  struct PathOrder {
    bool operator()(const std::string& a, const std::string& b) const {
      size_t n = a.size() < b.size() ? a.size() : b.size();
      for (size_t i = 0; i < n; i++)
        if (a[i] != b[i]) return static_cast<unsigned char>(a[i]) < static_cast<unsigned char>(b[i]);
      return a.size() < b.size();
    }
  };
  // mutable: a disk's contents are not the disk object's own state, as a host folder's are not
  // the host-folder disk's.
  mutable std::map<std::string, std::shared_ptr<Node>, PathOrder> nodes_;
  mutable Node root_{true, {}, 0};
  std::map<int, Handle> handles_;
};

}  // namespace emu
