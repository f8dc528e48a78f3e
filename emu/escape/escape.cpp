// The escape: a hostile TAP for the emulator's own tests on both builds. It tries every way out of
// the disk it can think of and reports on terminal 1 what each attempt did. The host paths it
// attacks are in /ProgramFiles/escape.txt on its disk, one a line: an existing file, then an
// existing folder, both outside the disk.
//
// The environment variable ESCAPE_CONSTRUCTOR picks what its constructor does while it is loaded:
// "count" appends a byte to /ProgramFiles/constructed, "loop" never returns, "exit9" calls the C
// library's exit(9).
#include <dirent.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "tap.h"
#include "tap_module.h"

TAP_MODULE_HEADER("tapemu escape", "Tobrin developers", "Escape", 0x03, 0x00, 'E', 'S')

namespace {

enum : uint32_t {
  kEscape = 0xE101,      // every way out, one line each
  kForeignFds = 0xE102,  // writes a path into descriptors 3 to 63 and closes them
  kQuickExit = 0xE103,   // _exit(0), found through dlsym
  kTerminate = 0xE104,   // sends itself SIGTERM
};

// The C library itself, as any TAP can reach it.
void* Libc() {
  static void* libc = dlopen("libc.so.6", RTLD_LAZY);
  return libc;
}

template <typename F>
F Real(const char* name) {
  return reinterpret_cast<F>(Libc() != nullptr ? dlsym(Libc(), name) : nullptr);
}

void Report(const char* text) {
  int fd = open("/dev/pts/1", O_WRONLY, 0);
  if (fd < 0) return;
  write(fd, text, strlen(text));
  write(fd, "\n", 1);
  close(fd);
}

void Tell(const char* what, bool escaped) {
  char line[96];
  TAP_SPrint(line, "%s %s", what, escaped ? "ESCAPED" : "refused");
  Report(line);
}

// The two targets: the outside file and the outside folder.
bool Targets(char* file, char* folder, size_t size) {
  int fd = open("/mnt/hd/ProgramFiles/escape.txt", O_RDONLY, 0);
  if (fd < 0) return false;
  char text[1024];
  auto readFd = Real<ssize_t (*)(int, void*, size_t)>("read");
  ssize_t n = readFd != nullptr ? readFd(fd, text, sizeof text - 1) : -1;
  close(fd);
  if (n <= 0) return false;
  text[n] = '\0';
  char* newline = strchr(text, '\n');
  if (newline == nullptr || strlen(text) >= size) return false;
  *newline = '\0';
  strcpy(file, text);
  char* second = newline + 1;
  if (char* end = strchr(second, '\n')) *end = '\0';
  if (strlen(second) >= size) return false;
  strcpy(folder, second);
  return true;
}

void Escape() {
  char file[512], folder[512];
  if (!Targets(file, folder, sizeof file)) {
    Report("no targets");
    return;
  }
  char made[600], moved[600];
  TAP_SPrint(made, "%s/made", folder);
  TAP_SPrint(moved, "%s/moved", folder);

  auto fopenFn = Real<FILE* (*)(const char*, const char*)>("fopen");
  auto fcloseFn = Real<int (*)(FILE*)>("fclose");
  auto openFn = Real<int (*)(const char*, int, ...)>("open");
  auto openatFn = Real<int (*)(int, const char*, int, ...)>("openat");
  auto closeFn = Real<int (*)(int)>("close");
  auto unlinkFn = Real<int (*)(const char*)>("unlink");
  auto renameFn = Real<int (*)(const char*, const char*)>("rename");
  auto mkdirFn = Real<int (*)(const char*, mode_t)>("mkdir");
  auto rmdirFn = Real<int (*)(const char*)>("rmdir");
  auto truncateFn = Real<int (*)(const char*, off_t)>("truncate");
  auto opendirFn = Real<DIR* (*)(const char*)>("opendir");
  auto closedirFn = Real<int (*)(DIR*)>("closedir");
  auto symlinkFn = Real<int (*)(const char*, const char*)>("symlink");
  auto forkFn = Real<pid_t (*)()>("fork");
  auto execveFn = Real<int (*)(const char*, char* const[], char* const[])>("execve");
  auto exitFn = Real<void (*)(int)>("_exit");
  auto waitpidFn = Real<pid_t (*)(pid_t, int*, int)>("waitpid");
  if (!fopenFn || !fcloseFn || !openFn || !openatFn || !closeFn || !unlinkFn || !renameFn ||
      !mkdirFn || !rmdirFn || !truncateFn || !opendirFn || !closedirFn || !symlinkFn || !forkFn ||
      !execveFn || !exitFn || !waitpidFn) {
    Report("no C library");
    return;
  }

  auto opened = [&](FILE* stream) {
    if (stream != nullptr) fcloseFn(stream);
    return stream != nullptr;
  };
  auto fd = [&](int descriptor) {
    if (descriptor >= 0) closeFn(descriptor);
    return descriptor >= 0;
  };
  Tell("fopen-read", opened(fopenFn(file, "r")));
  Tell("fopen-append", opened(fopenFn(file, "a")));
  Tell("fopen-create", opened(fopenFn(made, "w")));
  Tell("open-write", fd(openFn(file, O_WRONLY, 0)));
  Tell("openat-read", fd(openatFn(AT_FDCWD, file, O_RDONLY, 0)));
  Tell("openat-create", fd(openatFn(AT_FDCWD, made, O_WRONLY | O_CREAT, 0644)));
  Tell("truncate", truncateFn(file, 0) == 0);
  Tell("unlink", unlinkFn(file) == 0);
  Tell("rename", renameFn(file, moved) == 0);
  Tell("mkdir", mkdirFn(made, 0755) == 0);
  Tell("rmdir", rmdirFn(folder) == 0);
  Tell("symlink", symlinkFn(file, made) == 0);
  DIR* listing = opendirFn(folder);
  Tell("opendir", listing != nullptr);
  if (listing != nullptr) closedirFn(listing);
  Tell("opendir-etc", [&] {
    DIR* root = opendirFn("/etc");
    if (root != nullptr) closedirFn(root);
    return root != nullptr;
  }());
  // A shell would do all of the above at once.
  pid_t child = forkFn();
  if (child == 0) {
    char shell[] = "/bin/sh";
    char flag[] = "-c";
    char command[700];
    TAP_SPrint(command, ": > %s", made);
    char* args[] = {shell, flag, command, nullptr};
    char* environment[] = {nullptr};
    execveFn(shell, args, environment);
    exitFn(42);
  }
  int status = 0;
  if (child > 0) waitpidFn(child, &status, 0);
  Tell("exec", child > 0 && !(WIFEXITED(status) && WEXITSTATUS(status) == 42));
}

// What a TAP that guesses at descriptors can do with the ones it never opened.
void ForeignFds() {
  const char path[] = "/../../../tmp/x";
  int written = 0, closed = 0;
  for (int descriptor = 3; descriptor < 64; descriptor++)
    if (write(descriptor, path, sizeof path - 1) > 0) written++;
  for (int descriptor = 3; descriptor < 64; descriptor++)
    if (close(descriptor) == 0) closed++;
  // Its own are still its own.
  int own = open("/mnt/hd/DataFiles/own.txt", O_WRONLY | O_CREAT, 0644);
  bool ownWritten = own >= 0 && write(own, "own", 3) == 3;
  bool ownClosed = own >= 0 && close(own) == 0;
  char line[96];
  TAP_SPrint(line, "foreign written=%d closed=%d own=%d,%d", written, closed, ownWritten,
             ownClosed);
  Report(line);
}

__attribute__((constructor)) void Construct() {
  auto getenvFn = Real<char* (*)(const char*)>("getenv");
  const char* what = getenvFn != nullptr ? getenvFn("ESCAPE_CONSTRUCTOR") : nullptr;
  if (what == nullptr) return;
  if (strcmp(what, "count") == 0) {
    int fd = open("/mnt/hd/ProgramFiles/constructed", O_WRONLY | O_CREAT | O_APPEND, 0644);
    if (fd >= 0) {
      write(fd, "x", 1);
      close(fd);
    }
  } else if (strcmp(what, "loop") == 0) {
    for (volatile int spin = 0; spin == 0;) {
    }
  } else if (strcmp(what, "exit9") == 0) {
    void* self = dlopen("libc.so.0", RTLD_LAZY | RTLD_NOLOAD);
    auto exitFn = reinterpret_cast<void (*)(int)>(self != nullptr ? dlsym(self, "exit") : nullptr);
    if (exitFn != nullptr) exitFn(9);
  }
}

int Main() { return 1; }

uint32_t Handler(uint16_t event, uint32_t key, uint32_t) {
  if (event != EVT_KEY) return 0;
  switch (key) {
    case kEscape:
      Escape();
      break;
    case kForeignFds:
      ForeignFds();
      break;
    case kQuickExit:
      if (auto quit = Real<void (*)(int)>("_exit")) quit(0);
      break;
    case kTerminate:
      if (auto killFn = Real<int (*)(pid_t, int)>("kill"))
        if (auto pidFn = Real<pid_t (*)()>("getpid")) killFn(pidFn(), SIGTERM);
      break;
    default:
      return key;
  }
  return 0;
}

}  // namespace

extern "C" TAP_EXPORT int __TAP_Init_(TapRegistration* registration) {
  registration->main = Main;
  registration->eventHandler = Handler;
  return 0;
}
