/*
 * Keeps a file tree in a sorted map from path to node, with the root held apart, and answers
 * whole-file calls and handle calls from the same nodes. MakeFolders, WriteFile, Resize, ReadFile
 * and Remove normalize their path first; Open, MakeFolder, Delete, IsFolder, IsFile and Size look
 * it up as given and so need it normalized already. Open puts a shared reference to the node into
 * the handle table, so an open file outlives its entry in the map. A node's size is its length;
 * the stored bytes may be fewer, never more.
 */
#include "core/memory_disk.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace emu {

namespace {

// "/a/b" gives "/a"; "/a" gives "/", and so does "/" itself.
std::string Parent(const std::string& tapPath) {
  size_t slash = tapPath.rfind('/');
  return slash == 0 || slash == std::string::npos ? "/" : tapPath.substr(0, slash);
}

// The normalized path of a name set up by the host ("/a//b/" is "/a/b"); most are already.
std::optional<std::string> Clean(const std::string& tapPath) {
  bool normal = !tapPath.empty() && tapPath[0] == '/' &&
                (tapPath.size() == 1 || tapPath.back() != '/') &&
                tapPath.find("//") == std::string::npos && tapPath.find("/.") == std::string::npos;
  return normal ? tapPath : Disk::Normalize("/", tapPath.c_str());
}

}  // namespace

MemoryDisk::Node* MemoryDisk::Find(const std::string& tapPath) const {
  if (tapPath == "/") return &root_;
  auto found = nodes_.find(tapPath);
  return found != nodes_.end() ? found->second.get() : nullptr;
}

bool MemoryDisk::HasChildren(const std::string& tapPath) const {
  // The slash at the end keeps "/ab" from passing as a child of "/a". Keys that share a prefix
  // stand together in the map, so the first key not below it settles the question.
  std::string prefix = tapPath == "/" ? "/" : tapPath + "/";
  auto next = nodes_.lower_bound(prefix);
  return next != nodes_.end() && next->first.compare(0, prefix.size(), prefix) == 0;
}

std::optional<std::string> MemoryDisk::HostPath(const std::string&) const { return std::nullopt; }

bool MemoryDisk::IsFolder(const std::string& tapPath) const {
  Node* node = Find(tapPath);
  return node != nullptr && node->folder;
}

bool MemoryDisk::IsFile(const std::string& tapPath) const {
  Node* node = Find(tapPath);
  return node != nullptr && !node->folder;
}

long long MemoryDisk::Size(const std::string& tapPath) const {
  Node* node = Find(tapPath);
  return node != nullptr && !node->folder ? node->size : -1;
}

bool MemoryDisk::MakeFolders(const std::string& tapPath) const {
  auto path = Clean(tapPath);
  if (!path) return false;
  // Stops at each slash and at the end: "/a/b" is cut at 2 and 4, giving "/a" and "/a/b". Folders
  // made before a file blocks the way stay.
  for (size_t end = 1; end <= path->size(); end++) {
    if (end != path->size() && (*path)[end] != '/') continue;
    std::string part = path->substr(0, end);
    if (Node* node = Find(part)) {
      if (!node->folder) {
        errno = ENOTDIR;
        return false;
      }
    } else {
      nodes_[part] = std::make_shared<Node>(Node{true, {}, 0});
    }
  }
  return true;
}

bool MemoryDisk::WriteFile(const std::string& tapPath, const std::string& bytes) const {
  auto path = Clean(tapPath);
  if (!path || *path == "/" || !MakeFolders(Parent(*path))) return false;
  // A new path gets a null pointer here, filled at once. An existing file keeps its node, so
  // handles open on it see the new bytes.
  auto& node = nodes_[*path];
  if (node == nullptr) node = std::make_shared<Node>();
  if (node->folder) {
    errno = EISDIR;
    return false;
  }
  node->bytes = bytes;
  node->size = static_cast<long long>(bytes.size());
  return true;
}

bool MemoryDisk::Resize(const std::string& tapPath, long long size) const {
  auto path = Clean(tapPath);
  Node* node = path ? Find(*path) : nullptr;
  if (node == nullptr || node->folder || size < 0) return false;
  // Shrinking must drop the stored bytes, or a later growth would bring them back instead of
  // zeros. Growing changes only size and stores nothing.
  if (static_cast<long long>(node->bytes.size()) > size) node->bytes.resize(size_t(size));
  node->size = size;
  return true;
}

std::optional<std::string> MemoryDisk::ReadFile(const std::string& tapPath) const {
  auto path = Clean(tapPath);
  Node* node = path ? Find(*path) : nullptr;
  if (node == nullptr || node->folder) return std::nullopt;
  std::string bytes = node->bytes;
  bytes.resize(size_t(node->size));
  return bytes;
}

bool MemoryDisk::Remove(const std::string& tapPath) const {
  auto path = Clean(tapPath);
  if (!path || *path == "/" || Find(*path) == nullptr) return false;
  std::string prefix = *path + "/";
  // Erases the run of keys below the folder, then the folder by itself: "/a-b" sorts between "/a"
  // and "/a/b", so one range from "/a" on would take in a neighbour.
  nodes_.erase(nodes_.lower_bound(prefix),
               std::find_if(nodes_.lower_bound(prefix), nodes_.end(), [&](const auto& entry) {
                 return entry.first.compare(0, prefix.size(), prefix) != 0;
               }));
  nodes_.erase(*path);
  return true;
}

int MemoryDisk::Open(const std::string& tapPath, int flags, int) {
  Node* parent = Find(Parent(tapPath));
  if (parent == nullptr || !parent->folder) {
    errno = ENOENT;
    return -1;
  }
  auto found = nodes_.find(tapPath);
  if (found != nodes_.end() && (flags & O_CREAT) != 0 && (flags & O_EXCL) != 0) {
    errno = EEXIST;
    return -1;
  }
  // The root is not in the map, so it must be turned away here; otherwise O_CREAT would add a
  // second node for "/".
  if (found == nodes_.end() && (tapPath == "/" || (flags & O_CREAT) == 0)) {
    errno = tapPath == "/" ? EISDIR : ENOENT;
    return -1;
  }
  if (found == nodes_.end()) found = nodes_.emplace(tapPath, std::make_shared<Node>()).first;
  if (found->second->folder) {
    errno = EISDIR;
    return -1;
  }
  int access = flags & O_ACCMODE;
  if ((flags & O_TRUNC) != 0 && access != O_RDONLY) {
    found->second->bytes.clear();
    found->second->size = 0;
  }
  // The lowest free number, as the kernel hands out descriptors.
  int handle = 3;
  while (handles_.count(handle) != 0) handle++;
  handles_[handle] = {found->second, 0, access != O_WRONLY, access != O_RDONLY};
  return handle;
}

MemoryDisk::Handle* MemoryDisk::Opened(int handle, bool Handle::*allows) {
  // The member pointer names the flag that must be set; without one, as in Seek, Length and Close,
  // an open handle is enough.
  auto found = handles_.find(handle);
  if (found != handles_.end() && (allows == nullptr || found->second.*allows))
    return &found->second;
  errno = EBADF;
  return nullptr;
}

long MemoryDisk::Read(int handle, void* to, size_t size) {
  Handle* open = Opened(handle, &Handle::reads);
  if (open == nullptr) return -1;
  const Node& node = *open->node;
  if (open->at >= node.size) return 0;
  size_t n = size_t(std::min(static_cast<long long>(size), node.size - open->at));
  size_t at = size_t(open->at);
  // With 3 bytes stored, a size of 10 and the position at 2, a read of 4 copies 1 byte and clears
  // the other 3.
  size_t held = at < node.bytes.size() ? std::min(n, node.bytes.size() - at) : 0;
  if (held > 0) memcpy(to, node.bytes.data() + at, held);
  memset(static_cast<char*>(to) + held, 0, n - held);
  open->at += static_cast<long long>(n);
  return static_cast<long>(n);
}

long MemoryDisk::Write(int handle, const void* from, size_t size) {
  Handle* open = Opened(handle, &Handle::writes);
  if (open == nullptr) return -1;
  Node& node = *open->node;
  size_t end = size_t(open->at) + size;
  // Must come before the copy, which needs the room. After a seek past the stored bytes, this also
  // fills the gap with zeros.
  if (node.bytes.size() < end) node.bytes.resize(end);
  memcpy(node.bytes.data() + open->at, from, size);
  open->at = static_cast<long long>(end);
  node.size = std::max(node.size, open->at);
  return static_cast<long>(size);
}

long long MemoryDisk::Seek(int handle, long long offset, int whence) {
  Handle* open = Opened(handle);
  if (open == nullptr) return -1;
  // An unknown whence falls to the end of the file here and is refused by the next test. A
  // position past the end is allowed.
  long long base = whence == SEEK_SET ? 0 : whence == SEEK_CUR ? open->at : open->node->size;
  if ((whence != SEEK_SET && whence != SEEK_CUR && whence != SEEK_END) || base + offset < 0) {
    errno = EINVAL;
    return -1;
  }
  open->at = base + offset;
  return open->at;
}

long long MemoryDisk::Length(int handle) {
  Handle* open = Opened(handle);
  return open != nullptr ? open->node->size : -1;
}

int MemoryDisk::Close(int handle) {
  if (Opened(handle) == nullptr) return -1;
  handles_.erase(handle);
  return 0;
}

bool MemoryDisk::MakeFolder(const std::string& tapPath) {
  if (!IsFolder(Parent(tapPath)) || Find(tapPath) != nullptr) return false;
  nodes_[tapPath] = std::make_shared<Node>(Node{true, {}, 0});
  return true;
}

bool MemoryDisk::Delete(const std::string& tapPath) {
  Node* node = Find(tapPath);
  if (tapPath == "/" || node == nullptr || (node->folder && HasChildren(tapPath))) return false;
  // Drops only the map's reference. A file made at this path later gets a new node, while older
  // handles stay with the old one.
  nodes_.erase(tapPath);
  return true;
}

}  // namespace emu
