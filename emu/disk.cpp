/*
 * Maps the paths a TAP names onto a host folder and does the file work there. A path is first made
 * absolute and free of ".." as text, then joined to the root folder while its parts are checked
 * for symbolic links, and only then given to a system call. The size and type queries skip the
 * first step, so they need a path that is already normalized.
 */
#include "disk.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <vector>

namespace emu {

Disk::Disk(std::string root) : root_(std::move(root)) {
  while (root_.size() > 1 && root_.back() == '/') root_.pop_back();
}

// Works on the text alone, so nothing has to exist. From folder "/ProgramFiles",
// "../DataFiles/./a//b" becomes "/DataFiles/a/b"; a null or empty name gives no path.
std::optional<std::string> Disk::Normalize(const std::string& folder, const char* name) {
  if (name == nullptr || name[0] == '\0') return std::nullopt;
  std::string whole = name[0] == '/' ? std::string(name) : folder + "/" + name;
  std::vector<std::string> parts;
  size_t at = 0;
  while (at <= whole.size()) {
    size_t end = whole.find('/', at);
    if (end == std::string::npos) end = whole.size();
    std::string part = whole.substr(at, end - at);
    if (part == "..") {
      // At the root ".." is dropped, so "/../../x" becomes "/x" and cannot climb above the disk.
      if (!parts.empty()) parts.pop_back();
    } else if (!part.empty() && part != ".") {
      parts.push_back(part);
    }
    at = end + 1;
  }
  std::string path;
  for (const std::string& part : parts) {
    path += '/';
    path += part;
  }
  return path.empty() ? "/" : path;
}

// Expects a normalized path: the first character is skipped as the leading slash, and ".." would
// be copied as it stands. "/" gives the root folder itself.
std::optional<std::string> Disk::HostPath(const std::string& tapPath) const {
  std::string host = root_;
  size_t at = 1;
  while (at < tapPath.size()) {
    size_t end = tapPath.find('/', at);
    if (end == std::string::npos) end = tapPath.size();
    host += '/';
    host.append(tapPath, at, end - at);
    struct stat info;
    // Checked at each prefix, since a link in the middle would redirect everything after it. A
    // part that does not exist passes, so that files still to be made get a host path.
    if (lstat(host.c_str(), &info) == 0 && S_ISLNK(info.st_mode)) return std::nullopt;
    at = end + 1;
  }
  return host;
}

std::optional<std::string> Disk::Resolve(const std::string& folder, const char* name) const {
  auto path = Normalize(folder, name);
  if (!path) return std::nullopt;
  return HostPath(*path);
}

bool Disk::IsFolder(const std::string& tapPath) const {
  auto host = HostPath(tapPath);
  struct stat info;
  return host && stat(host->c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

bool Disk::IsFile(const std::string& tapPath) const {
  auto host = HostPath(tapPath);
  struct stat info;
  return host && stat(host->c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

// A result of -1 means no regular file, which keeps an empty file's 0 distinct.
long long Disk::Size(const std::string& tapPath) const {
  auto host = HostPath(tapPath);
  struct stat info;
  if (!host || stat(host->c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return -1;
  return info.st_size;
}

bool Disk::MakeFolders(const std::string& tapPath) const {
  auto path = Normalize("/", tapPath.c_str());
  if (!path) return false;
  std::string prefix;
  size_t at = 1;
  while (at < path->size()) {
    size_t end = path->find('/', at);
    if (end == std::string::npos) end = path->size();
    prefix += '/';
    prefix.append(*path, at, end - at);
    auto host = HostPath(prefix);
    if (!host) return false;
    // An existing folder makes mkdir fail too, and is accepted; a file in the way is not.
    if (mkdir(host->c_str(), 0755) != 0 && !IsFolder(prefix)) return false;
    at = end + 1;
  }
  return true;
}

static std::string Parent(const std::string& tapPath) {
  size_t slash = tapPath.rfind('/');
  return slash == 0 || slash == std::string::npos ? "/" : tapPath.substr(0, slash);
}

bool Disk::WriteFile(const std::string& tapPath, const std::string& bytes) const {
  auto path = Normalize("/", tapPath.c_str());
  if (!path || !MakeFolders(Parent(*path))) return false;
  auto host = HostPath(*path);
  if (!host) return false;
  int fd = open(host->c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (fd < 0) return false;
  bool ok = write(fd, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size());
  // The close comes first in the condition so that the descriptor is released even after a failed
  // or short write.
  return close(fd) == 0 && ok;
}

bool Disk::MakeSparseFile(const std::string& tapPath, long long size) const {
  return WriteFile(tapPath, {}) && Resize(tapPath, size);
}

bool Disk::Resize(const std::string& tapPath, long long size) const {
  auto path = Normalize("/", tapPath.c_str());
  auto host = path ? HostPath(*path) : std::nullopt;
  return host && truncate(host->c_str(), size) == 0;
}

bool Disk::Remove(const std::string& tapPath) const {
  auto path = Normalize("/", tapPath.c_str());
  auto host = path && *path != "/" ? HostPath(*path) : std::nullopt;
  std::error_code error;
  // Removing something missing counts 0 and so fails; on an error the count is the largest value,
  // hence the separate check.
  return host && std::filesystem::remove_all(*host, error) > 0 && !error;
}

std::optional<std::string> Disk::ReadFile(const std::string& tapPath) const {
  auto path = Normalize("/", tapPath.c_str());
  if (!path) return std::nullopt;
  auto host = HostPath(*path);
  if (!host || !IsFile(*path)) return std::nullopt;
  int fd = open(host->c_str(), O_RDONLY);
  if (fd < 0) return std::nullopt;
  std::string bytes;
  char buffer[65536];
  ssize_t n;
  while ((n = read(fd, buffer, sizeof buffer)) > 0) bytes.append(buffer, static_cast<size_t>(n));
  close(fd);
  return bytes;
}

}  // namespace emu
