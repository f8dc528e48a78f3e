// The C library calls a TAP makes itself. Pseudo-terminals are captured (those in --pts open);
// every other path is a path on the emulated disk ("/mnt/hd/..." or relative to the TAP's
// folder). write and close reach only the descriptors the TAP opened so: tapemu's own (the
// trace, the live page's pipes, the result of the run) answer EBADF.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <optional>

#include "core/watch.h"
#include "host.h"

namespace emu {

static constexpr int kTerminalFd = 0x7000;

// N of "/dev/pts/N", N a decimal number; nothing for any other path. Read by hand: a log line
// tries twenty of them, and a fuzz run makes thousands of log lines a second.
static std::optional<int> TerminalNumber(const char* path) {
  if (path == nullptr || strncmp(path, "/dev/pts/", 9) != 0) return std::nullopt;
  const char* digit = path + 9;
  int number = 0;
  for (; *digit >= '0' && *digit <= '9'; digit++) {
    if (number > 9999) return std::nullopt;
    number = number * 10 + (*digit - '0');
  }
  if (digit == path + 9 || *digit != '\0') return std::nullopt;
  return number;
}

int Host::Open(const char* path, int flags, int mode) {
  int fd = -1;
  if (std::optional<int> number = TerminalNumber(path)) {
    if (E().options_.pts.count(*number) != 0) fd = kTerminalFd + *number;
  } else if (path != nullptr) {
    const char* name = strncmp(path, "/mnt/hd/", 8) == 0 ? path + 7 : path;
    auto tapPath =
        name[0] == '/' && name == path ? std::nullopt : Disk::Normalize(E().currentFolder_, name);
    if (tapPath) fd = E().disk().Open(*tapPath, flags, mode);
    if (fd >= 0) E().tapFds_.insert(fd);
  }
  if (fd < 0) errno = ENOENT;
  return RecInt("open", {V::Text(path), V::Number(flags)}, fd);
}

long Host::Write(int fd, const void* data, size_t size) {
  long result;
  int terminal = fd - kTerminalFd;
  if (terminal >= 0 && E().options_.pts.count(terminal) != 0) {
    E().terminals_[terminal].append(static_cast<const char*>(data), size);
    result = long(size);
  } else if (E().tapFds_.count(fd) != 0) {
    Writing(size);
    result = E().disk().Write(fd, data, size);
  } else {
    errno = EBADF;
    result = -1;
  }
  return Rec("write", {V::Number(fd), V::Number(long(size))}, result, V::Number(result));
}

int Host::Close(int fd) {
  int terminal = fd - kTerminalFd;
  int result = -1;
  if (terminal >= 0 && E().options_.pts.count(terminal) != 0) {
    result = 0;
  } else if (E().tapFds_.erase(fd) != 0) {
    result = E().disk().Close(fd);
  } else {
    errno = EBADF;
  }
  return RecInt("close", {V::Number(fd)}, result);
}

int TapOpen(const char* path, int flags, int mode) { return Host::Open(path, flags, mode); }
long TapWrite(int fd, const void* data, size_t size) { return Host::Write(fd, data, size); }
int TapClose(int fd) { return Host::Close(fd); }

void BindLibcShim(void* shim) {
  SetHook(shim, "open", &Host::Open);
  SetHook(shim, "write", &Host::Write);
  SetHook(shim, "close", &Host::Close);
  SetHook(shim, "exit", &TapExited);
}

}  // namespace emu
