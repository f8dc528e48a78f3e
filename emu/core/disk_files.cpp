// The host calls' files and folders on a host folder: each call is the host's own, on the path
// inside the disk.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>

#include "core/disk.h"

namespace emu {

int Disk::Open(const std::string& tapPath, int flags, int mode) {
  auto host = HostPath(tapPath);
  return host ? open(host->c_str(), flags, mode) : -1;
}

long Disk::Read(int handle, void* to, size_t size) { return read(handle, to, size); }

long Disk::Write(int handle, const void* from, size_t size) { return write(handle, from, size); }

long long Disk::Seek(int handle, long long offset, int whence) {
  return lseek(handle, offset, whence);
}

long long Disk::Length(int handle) {
  struct stat info;
  return fstat(handle, &info) == 0 ? info.st_size : -1;
}

int Disk::Close(int handle) { return close(handle); }

bool Disk::MakeFolder(const std::string& tapPath) {
  auto host = HostPath(tapPath);
  return host && mkdir(host->c_str(), 0755) == 0;
}

bool Disk::Delete(const std::string& tapPath) {
  auto host = tapPath != "/" ? HostPath(tapPath) : std::nullopt;
  return host && remove(host->c_str()) == 0;
}

}  // namespace emu
