// The names of emu/lib/tap_libc.h in "libc.so.0", for a TAP built with the sanitizers: the emulator
// loads it without deep binding, so its plain open, write and close would reach the C library.
#include <cstdarg>
#include <cstddef>

#define SHIM_EXPORT __attribute__((visibility("default")))

extern "C" {
extern int (*tapemu_hook_open)(const char* path, int flags, int mode);
extern long (*tapemu_hook_write)(int fd, const void* data, size_t size);
extern int (*tapemu_hook_close)(int fd);

SHIM_EXPORT int tapemu_tap_open(const char* path, int flags, ...) {
  va_list args;
  va_start(args, flags);
  int mode = va_arg(args, int);
  va_end(args);
  return tapemu_hook_open(path, flags, mode);
}

SHIM_EXPORT long tapemu_tap_write(int fd, const void* data, size_t size) {
  return tapemu_hook_write(fd, data, size);
}

SHIM_EXPORT int tapemu_tap_close(int fd) { return tapemu_hook_close(fd); }
}
