// The emulator behind emu/lib/tap_libc.h, for the plug-in's code linked into this process.
#include <cstdarg>

#include "emulator.h"

extern "C" int tapemu_tap_open(const char* path, int flags, ...) {
  va_list args;
  va_start(args, flags);
  int mode = va_arg(args, int);
  va_end(args);
  return emu::TapOpen(path, flags, mode);
}

extern "C" long tapemu_tap_write(int fd, const void* data, size_t size) {
  return emu::TapWrite(fd, data, size);
}

extern "C" int tapemu_tap_close(int fd) { return emu::TapClose(fd); }
