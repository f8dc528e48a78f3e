// Files and folders on the disk: the TAP_Hdd_ calls beside playback.
#include <fcntl.h>

#include <algorithm>
#include <cstdio>

#include "core/watch.h"
#include "host.h"

struct TapFile {
  int fd;
};

namespace emu {

std::set<TapFile*>& Host::Files() {
  static std::set<TapFile*> files;
  return files;
}

int Host::TAP_Hdd_ChangeDir(const char* path) {
  int32_t success = E().options_.chdirSuccess;
  auto folder = Path(path);
  bool ok = !Fails("TAP_Hdd_ChangeDir") && folder && E().disk().IsFolder(*folder);
  if (ok) E().SetCurrentFolder(*folder);
  return RecInt("TAP_Hdd_ChangeDir", {V::Text(path)}, ok ? success : success ^ 1);
}

int Host::TAP_Hdd_Exist(const char* name) {
  auto path = Path(name);
  bool exists = path && (E().disk().IsFile(*path) || E().disk().IsFolder(*path));
  return RecInt("TAP_Hdd_Exist", {V::Text(name)}, exists ? 1 : 0);
}

// 0 when created.
int Host::TAP_Hdd_Create(const char* name, uint32_t attr) {
  auto path = Path(name);
  bool made = false;
  if (!Fails("TAP_Hdd_Create") && path) {
    if (attr == ATTR_FOLDER) {
      made = E().disk().MakeFolder(*path);
    } else if (int handle = E().disk().Open(*path, O_WRONLY | O_CREAT | O_EXCL, 0644);
               handle >= 0) {
      made = E().disk().Close(handle) == 0;
    }
  }
  int result = made ? 0 : 1;
  return RecInt("TAP_Hdd_Create", {V::Text(name), V::Number(attr)}, result);
}

// 0 when removed.
int Host::TAP_Hdd_Delete(const char* name) {
  auto path = Path(name);
  bool removed = !Fails("TAP_Hdd_Delete") && path && E().disk().Delete(*path);
  return RecInt("TAP_Hdd_Delete", {V::Text(name)}, removed ? 0 : 1);
}

TapFile* Host::TAP_Hdd_Fopen(const char* name) {
  auto path = Path(name);
  TapFile* file = nullptr;
  if (!Fails("TAP_Hdd_Fopen") && path && E().disk().IsFile(*path)) {
    int fd = E().disk().Open(*path, O_RDWR, 0);
    if (fd >= 0) file = new TapFile{fd};
  }
  if (file != nullptr) Files().insert(file);
  return Rec("TAP_Hdd_Fopen", {V::Text(name)}, file, V::Pointer(file));
}

bool Host::IsOpen(TapFile* file) { return file != nullptr && Files().count(file) != 0; }

void Host::TAP_Hdd_Fclose(TapFile* file) {
  if (IsOpen(file)) {
    E().disk().Close(file->fd);
    Files().erase(file);
    delete file;
  }
  RecVoid("TAP_Hdd_Fclose", {V::Pointer(file)});
}

uint32_t Host::TAP_Hdd_Flen(TapFile* file) {
  long long size = IsOpen(file) ? E().disk().Length(file->fd) : -1;
  uint32_t length = size >= 0 ? uint32_t(size) : 0;
  return RecU32("TAP_Hdd_Flen", {V::Pointer(file)}, length);
}

uint32_t Host::TAP_Hdd_Fseek(TapFile* file, int32_t offset, int whence) {
  long long at =
      !Fails("TAP_Hdd_Fseek") && IsOpen(file) ? E().disk().Seek(file->fd, offset, whence) : -1;
  return RecU32("TAP_Hdd_Fseek", {V::Pointer(file), V::Number(offset), V::Number(whence)},
                at < 0 ? 0xFFFFFFFFu : uint32_t(at));
}

// size × count reaches beyond 32 bits, and the buffer may be shorter than it claims where the file
// ends first: the bytes move 64 KiB at a time (qemu refuses a transfer into a buffer that is not
// all there), so that both builds move the same.
static size_t Chunk(uint64_t left) { return size_t(std::min<uint64_t>(left, 1u << 16)); }

// Whole items only: a partial item at the end counts as not moved.
uint32_t Host::TAP_Hdd_Fread(void* buf, uint32_t size, uint32_t count, TapFile* file) {
  uint32_t items = 0;
  if (!Fails("TAP_Hdd_Fread") && IsOpen(file) && buf != nullptr && size > 0) {
    uint64_t want = uint64_t(size) * count, got = 0;
    long n;
    while (got < want &&
           (n = E().disk().Read(file->fd, static_cast<char*>(buf) + got, Chunk(want - got))) > 0)
      got += uint64_t(n);
    items = uint32_t(got / size);
  }
  return RecU32("TAP_Hdd_Fread",
                {V::Pointer(buf), V::Number(size), V::Number(count), V::Pointer(file)}, items);
}

void Host::Writing(uint64_t size) {
  uint64_t bound = E().options_.maxWritten;
  if (bound == 0) return;
  E().tapWritten_ += size;
  if (E().tapWritten_ <= bound) return;
  char what[80];
  snprintf(what, sizeof what, "wrote more than %llu MiB to the disk",
           static_cast<unsigned long long>(bound >> 20));
  TapOverBound(what);
}

uint32_t Host::TAP_Hdd_Fwrite(const void* buf, uint32_t size, uint32_t count, TapFile* file) {
  uint32_t items = 0;
  if (!Fails("TAP_Hdd_Fwrite") && IsOpen(file) && buf != nullptr && size > 0) {
    uint64_t want = uint64_t(size) * count, done = 0;
    Writing(want);
    long n;
    while (done < want && (n = E().disk().Write(file->fd, static_cast<const char*>(buf) + done,
                                                Chunk(want - done))) > 0)
      done += uint64_t(n);
    items = uint32_t(done / size);
  }
  return RecU32("TAP_Hdd_Fwrite",
                {V::Pointer(buf), V::Number(size), V::Number(count), V::Pointer(file)}, items);
}

}  // namespace emu
