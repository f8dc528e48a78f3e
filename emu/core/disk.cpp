#include "core/disk.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string_view>
#include <vector>

namespace emu {

void MakeReceiverFolders(const std::string& root) {
  mkdir(root.c_str(), 0755);
  for (const char* folder : kReceiverFolders) mkdir((root + folder).c_str(), 0755);
}

std::string PrepareFolder(const std::string& folder) {
  struct stat info;
  if (stat(folder.c_str(), &info) == 0 && !S_ISDIR(info.st_mode))
    return folder + " is not a folder";
  std::error_code made;
  std::filesystem::create_directories(folder, made);
  if (made) return "cannot make " + folder + ": " + made.message();
  // Written, not read: a confined run may make files in an output folder but not read them.
  std::string probe;
  int fd = -1;
  for (int i = 0; i < 100 && fd < 0 && (i == 0 || errno == EEXIST); i++) {
    probe = folder + "/.tapemu-" + std::to_string(getpid()) + "-" + std::to_string(i);
    fd = open(probe.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  }
  if (fd < 0) return "cannot write in " + folder + ": " + strerror(errno);
  close(fd);
  unlink(probe.c_str());
  return "";
}

Disk::Disk(std::string root) : root_(std::move(root)) {
  while (root_.size() > 1 && root_.back() == '/') root_.pop_back();
}

std::optional<std::string> Disk::Normalize(const std::string& folder, const char* name) {
  if (name == nullptr || name[0] == '\0') return std::nullopt;
  // Built in one string, each part after a '/': every host call with a name comes here.
  std::string path;
  auto walk = [&path](std::string_view text) {
    size_t at = 0;
    while (at <= text.size()) {
      size_t end = std::min(text.find('/', at), text.size());
      std::string_view part = text.substr(at, end - at);
      if (part == "..") {
        size_t last = path.rfind('/');
        path.resize(last == std::string::npos ? 0 : last);
      } else if (!part.empty() && part != ".") {
        path += '/';
        path += part;
      }
      at = end + 1;
    }
  };
  if (name[0] != '/') walk(folder);
  walk(name);
  return path.empty() ? "/" : path;
}

namespace {

// The parts of a normalized TAP path: "/a/b" gives "a" and "b".
std::vector<std::string> Parts(const std::string& tapPath) {
  std::vector<std::string> parts;
  size_t at = 1;
  while (at < tapPath.size()) {
    size_t end = tapPath.find('/', at);
    if (end == std::string::npos) end = tapPath.size();
    parts.push_back(tapPath.substr(at, end - at));
    at = end + 1;
  }
  return parts;
}

// A folder held open while a path is walked part by part: each step looks up one name in the
// last folder, so that a walk costs as much as the path is long.
class Walk {
 public:
  explicit Walk(const std::string& root)
      : fd_(open(root.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC)) {}
  ~Walk() {
    if (fd_ >= 0) close(fd_);
  }
  Walk(const Walk&) = delete;
  Walk& operator=(const Walk&) = delete;

  bool opened() const { return fd_ >= 0; }
  // The entry name in the folder reached; false when it does not exist.
  bool Look(const std::string& name, struct stat* info) const {
    return fstatat(fd_, name.c_str(), info, AT_SYMLINK_NOFOLLOW) == 0;
  }
  bool MakeFolder(const std::string& name) const {
    return mkdirat(fd_, name.c_str(), 0755) == 0 || errno == EEXIST;
  }
  // Steps into the folder name, never through a link.
  bool Enter(const std::string& name) {
    int next = openat(fd_, name.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (next < 0) return false;
    close(fd_);
    fd_ = next;
    return true;
  }

 private:
  int fd_;
};

}  // namespace

std::string Disk::TooLong(const std::string& tapPath) {
  size_t longest = 0;
  for (const std::string& part : Parts(tapPath)) longest = std::max(longest, part.size());
  if (tapPath.size() <= kMaxPath && longest <= kMaxName) return "";
  return "a path of " + std::to_string(tapPath.size()) + " bytes" +
         (longest > kMaxName ? " with a name of " + std::to_string(longest) + " bytes" : "") +
         ": the most is " + std::to_string(kMaxPath) + " bytes, " + std::to_string(kMaxName) +
         " in one name";
}

// A symbolic link, or a file with a second hard link (which may stand outside the disk), ends
// the path; so does a device, FIFO or socket, which the TAP's open would reach or wait on.
std::string Disk::Check(const std::string& tapPath, std::string* host) const {
  if (root_.empty()) return "there is no disk";
  if (std::string why = TooLong(tapPath); !why.empty()) return why;
  *host = root_;
  Walk walk(root_);
  bool checking = walk.opened();
  for (const std::string& part : Parts(tapPath)) {
    *host += '/';
    *host += part;
    struct stat info;
    if (!checking) continue;
    if (!walk.Look(part, &info)) {
      checking = false;  // nothing exists below a missing part
    } else if (S_ISLNK(info.st_mode) || (S_ISREG(info.st_mode) && info.st_nlink > 1)) {
      return "a symbolic link or a second hard link leads outside the disk";
    } else if (!S_ISREG(info.st_mode) && !S_ISDIR(info.st_mode)) {
      return "a device, FIFO or socket stands there, not a file or folder";
    } else if (!S_ISDIR(info.st_mode) || !walk.Enter(part)) {
      checking = false;
    }
  }
  return "";
}

std::optional<std::string> Disk::HostPath(const std::string& tapPath) const {
  std::string host;
  if (!Check(tapPath, &host).empty()) return std::nullopt;
  return host;
}

std::string Disk::Refusal(const std::string& tapPath) const {
  std::string host;
  return Check(tapPath, &host);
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

long long Disk::Size(const std::string& tapPath) const {
  auto host = HostPath(tapPath);
  struct stat info;
  if (!host || stat(host->c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return -1;
  return info.st_size;
}

bool Disk::MakeFolders(const std::string& tapPath) const {
  auto path = Normalize("/", tapPath.c_str());
  if (!path) return false;
  Walk walk(root_);
  if (!walk.opened()) return false;
  for (const std::string& part : Parts(*path)) {
    struct stat info;
    if (walk.Look(part, &info) && !S_ISDIR(info.st_mode)) {
      errno = ENOTDIR;
      return false;
    }
    if (!walk.MakeFolder(part) || !walk.Enter(part)) return false;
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
