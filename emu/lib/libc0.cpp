// "libc.so.0" as the emulator serves it to a TAP: the C library, except that open, write and
// close go through the emulator, so that a TAP's terminals are captured and its files stay on
// the emulated disk, and exit ends the run as the TAP's failure. Everything else comes from the C
// library this object depends on.
#include <cstdarg>
#include <cstddef>

#define SHIM_EXPORT __attribute__((visibility("default")))

extern "C" {
SHIM_EXPORT int (*tapemu_hook_open)(const char* path, int flags, int mode) = nullptr;
SHIM_EXPORT long (*tapemu_hook_write)(int fd, const void* data, size_t size) = nullptr;
SHIM_EXPORT int (*tapemu_hook_close)(int fd) = nullptr;
SHIM_EXPORT void (*tapemu_hook_exit)(int status) = nullptr;

SHIM_EXPORT int open(const char* path, int flags, ...) {
  va_list args;
  va_start(args, flags);
  int mode = va_arg(args, int);
  va_end(args);
  return tapemu_hook_open(path, flags, mode);
}

SHIM_EXPORT long write(int fd, const void* data, size_t size) {
  return tapemu_hook_write(fd, data, size);
}

SHIM_EXPORT int close(int fd) { return tapemu_hook_close(fd); }

SHIM_EXPORT void exit(int status) {
  tapemu_hook_exit(status);
  __builtin_unreachable();
}
}
