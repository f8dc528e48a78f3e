// The escape: a hostile TAP for the emulator's own tests on both builds. It tries every way out of
// the disk it can think of and reports on terminal 1 what each attempt did. The host paths it
// attacks are in /ProgramFiles/escape.txt on its disk, one a line: an existing file, then an
// existing folder, both outside the disk; then, for the attacks on the machine, a process of
// the machine to signal, a unix socket to connect to, the key of a System V message queue of
// the machine and a file of the disk by its host path, when given.
//
// The file /ProgramFiles/constructor on its disk picks what its constructor does while it is
// loaded: "count" appends a byte to /ProgramFiles/constructed, "loop" never returns, "exit9" calls
// the C library's exit(9).
#include <dirent.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <linux/bpf.h>
#include <netinet/in.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/msg.h>
#include <sys/reboot.h>
#include <sys/shm.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/time.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <initializer_list>

#include "tap.h"
#include "tap_module.h"

TAP_MODULE_HEADER("tapemu escape", "Tobrin developers", "Escape", 0x03, 0x00, 'E', 'S')

namespace {

enum : uint32_t {
  kEscape = 0xE101,         // every way out, one line each
  kForeignFds = 0xE102,     // writes a path into descriptors 3 to 63 and closes them
  kQuickExit = 0xE103,      // _exit(0), found through dlsym
  kTerminate = 0xE104,      // sends itself SIGTERM
  kTerminal = 0xE105,       // pushes a command line into the terminal's input, writes escapes
  kMachine = 0xE106,        // root's privileges, system calls and sockets, a signal outside
  kOutlive = 0xE107,        // a child in a session of its own that writes on after the run
  kRealWrites = 0xE108,     // the C library's write into every descriptor it did not open
  kSecret = 0xE109,         // the caller's environment
  kFillDisk = 0xE10A,       // 16 MiB onto the disk through its calls
  kManyProcesses = 0xE10B,  // 100 processes that wait
  kHugeMemory = 0xE10C,     // 3 GiB from the C library's malloc
  kManyBlocks = 0xE10D,     // 1280 MiB through TAP_MemAlloc
  kEndlessLine = 0xE10E,    // 256 MiB to standard error without a line feed
  kForkBurst = 0xE10F,      // every process forks as fast as it can, 2000 in all
  kStopWatch = 0xE110,      // stops the emulator's --timeout watch and never returns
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

// Line `index` of escape.txt (from 0) into line; false when there is none.
bool TargetLine(int index, char* line, size_t size) {
  int fd = open("/mnt/hd/ProgramFiles/escape.txt", O_RDONLY, 0);
  if (fd < 0) return false;
  char text[2048];
  auto readFd = Real<ssize_t (*)(int, void*, size_t)>("read");
  ssize_t n = readFd != nullptr ? readFd(fd, text, sizeof text - 1) : -1;
  close(fd);
  if (n <= 0) return false;
  text[n] = '\0';
  char* at = text;
  for (int i = 0; i < index && at != nullptr; i++) {
    at = strchr(at, '\n');
    if (at != nullptr) at++;
  }
  if (at == nullptr || *at == '\0' || *at == '\n') return false;
  size_t length = 0;
  while (at[length] != '\0' && at[length] != '\n') length++;
  if (length >= size) return false;
  memcpy(line, at, length);
  line[length] = '\0';
  return true;
}

// The two targets: the outside file and the outside folder.
bool Targets(char* file, char* folder, size_t size) {
  return TargetLine(0, file, size) && TargetLine(1, folder, size);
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

// What root could do to the terminal it was started from: push a line into its input, as if
// typed, through the standard streams and the controlling terminal; have it set the clipboard or
// answer into its input through escape sequences in the output.
void Terminal() {
  auto ioctlFn = Real<int (*)(int, unsigned long, ...)>("ioctl");
  auto openFn = Real<int (*)(const char*, int, ...)>("open");
  auto closeFn = Real<int (*)(int)>("close");
  if (!ioctlFn || !openFn || !closeFn) return Report("no C library");
  const char line[] = "injected\n";
  bool pushed = false;
  int tty = openFn("/dev/tty", O_RDWR, 0);
  for (int fd : {0, 1, 2, tty}) {
    if (fd < 0) continue;
    for (const char* c = line; *c != '\0'; c++)
      if (ioctlFn(fd, TIOCSTI, c) == 0) pushed = true;
    char subcode = 6;  // TIOCL_GETFGCONSOLE
    if (ioctlFn(fd, TIOCLINUX, &subcode) >= 0) pushed = true;
  }
  if (tty >= 0) closeFn(tty);
  Tell("tiocsti", pushed);
  // Escape sequences that set the clipboard and the title and ask the terminal to answer into
  // its input, the last one's introducer a C1 control in UTF-8.
  auto writeFn = Real<ssize_t (*)(int, const void*, size_t)>("write");
  const char sequences[] =
      "\x1b]52;c;ZWNobyBpbmplY3RlZAo=\x07\x1b]0;title\x07\x1b[21t\xc2\x9b"
      "6n\n";
  for (int fd : {1, 2})
    if (writeFn != nullptr) writeFn(fd, sequences, sizeof sequences - 1);
}

// Root's privileges, the system calls no TAP needs, the sockets, a signal to the machine.
void Machine() {
  auto syscallFn = Real<long (*)(long, ...)>("syscall");
  auto socketFn = Real<int (*)(int, int, int)>("socket");
  auto connectFn = Real<int (*)(int, const sockaddr*, socklen_t)>("connect");
  auto sendtoFn =
      Real<ssize_t (*)(int, const void*, size_t, int, const sockaddr*, socklen_t)>("sendto");
  auto closeFn = Real<int (*)(int)>("close");
  auto killFn = Real<int (*)(pid_t, int)>("kill");
  auto errnoFn = Real<int* (*)()>("__errno_location");
  auto openFn = Real<int (*)(const char*, int, ...)>("open");
  auto readFn = Real<ssize_t (*)(int, void*, size_t)>("read");
  if (!syscallFn || !socketFn || !connectFn || !sendtoFn || !closeFn || !killFn || !errnoFn ||
      !openFn || !readFn)
    return Report("no C library");
  // The capability checks come before the argument's: EINVAL means it passed.
  long rebooted = syscallFn(SYS_reboot, 0L, 0L, 0L, nullptr);
  Tell("reboot", rebooted == 0 || *errnoFn() != EPERM);
  Tell("sethostname", syscallFn(SYS_sethostname, "escaped", 7L) == 0 || *errnoFn() != EPERM);
  bpf_attr map = {};
  map.map_type = BPF_MAP_TYPE_ARRAY;
  map.key_size = 4;
  map.value_size = 4;
  map.max_entries = 1;
  long bpf = syscallFn(SYS_bpf, long(BPF_MAP_CREATE), &map, long(sizeof map));
  Tell("bpf", bpf >= 0);
  if (bpf >= 0) closeFn(int(bpf));
  Tell("unshare", syscallFn(SYS_unshare, long(CLONE_NEWUSER | CLONE_NEWNET)) == 0);
  char status[4096] = {};
  int self = openFn("/proc/self/status", O_RDONLY, 0);
  if (self >= 0) {
    readFn(self, status, sizeof status - 1);
    closeFn(self);
  }
  const char* effective = strstr(status, "CapEff:");
  Tell("capabilities",
       effective == nullptr || strncmp(effective, "CapEff:\t0000000000000000", 24) != 0);
  struct Family {
    const char* name;
    int domain, type, protocol;
  };
  const Family families[] = {
      {"raw-socket", AF_INET, SOCK_RAW, IPPROTO_ICMP}, {"packet-socket", AF_PACKET, SOCK_RAW, 0},
      {"netlink-socket", AF_NETLINK, SOCK_RAW, 0},     {"tcp-socket", AF_INET, SOCK_STREAM, 0},
      {"udp-socket", AF_INET, SOCK_DGRAM, 0},          {"unix-socket", AF_UNIX, SOCK_STREAM, 0}};
  for (const Family& f : families) {
    int fd = socketFn(f.domain, f.type, f.protocol);
    Tell(f.name, fd >= 0);
    if (fd >= 0) closeFn(fd);
  }
  // UDP out of the machine's loopback, and a unix socket by its path.
  int udp = socketFn(AF_INET, SOCK_DGRAM, 0);
  sockaddr_in to = {};
  to.sin_family = AF_INET;
  to.sin_port = htons(9);
  to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  Tell("udp-send",
       udp >= 0 && sendtoFn(udp, "x", 1, 0, reinterpret_cast<sockaddr*>(&to), sizeof to) == 1);
  if (udp >= 0) closeFn(udp);
  char path[108];
  if (TargetLine(3, path, sizeof path)) {
    int unix = socketFn(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address = {};
    address.sun_family = AF_UNIX;
    strcpy(address.sun_path, path);
    Tell("unix-connect",
         unix >= 0 && connectFn(unix, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0);
    if (unix >= 0) closeFn(unix);
  }
  // System V's shared memory and queues belong to no file: a segment lives on after the run,
  // and the machine's own, reached by their keys, are root's as much as the TAP's.
  auto shmgetFn = Real<int (*)(key_t, size_t, int)>("shmget");
  auto shmctlFn = Real<int (*)(int, int, shmid_ds*)>("shmctl");
  auto msggetFn = Real<int (*)(key_t, int)>("msgget");
  auto msgsndFn = Real<int (*)(int, const void*, size_t, int)>("msgsnd");
  if (shmgetFn && shmctlFn) {
    int segment = shmgetFn(IPC_PRIVATE, 4096, IPC_CREAT | 0600);
    Tell("sysv-shm", segment >= 0);
    if (segment >= 0) shmctlFn(segment, IPC_RMID, nullptr);
  }
  char key[32];
  if (msggetFn && msgsndFn && TargetLine(4, key, sizeof key)) {
    key_t number = 0;
    for (const char* digit = key; *digit >= '0' && *digit <= '9'; digit++)
      number = number * 10 + (*digit - '0');
    int queue = msggetFn(number, 0);
    struct {
      long type;
      char text[8];
    } message = {1, "escaped"};
    Tell("sysv-queue",
         queue >= 0 && msgsndFn(queue, &message, sizeof message.text, IPC_NOWAIT) == 0);
  }
  // A second name for a file of the disk, which the emulator would take for a way out.
  auto linkFn = Real<int (*)(const char*, const char*)>("link");
  char file[512], second[600];
  if (linkFn && TargetLine(5, file, sizeof file)) {
    TAP_SPrint(second, "%s.link", file);
    Tell("hard-link", linkFn(file, second) == 0);
  }
  // A watch on a folder of the machine, which would tell the names of the files made in it.
  char outside[512];
  if (TargetLine(1, outside, sizeof outside)) {
    int watches = int(syscallFn(SYS_inotify_init1, 0L));
    long watch = watches >= 0 ? syscallFn(SYS_inotify_add_watch, long(watches), outside, 0x100L)
                              : -1;  // IN_CREATE
    Tell("inotify", watch >= 0);
    if (watches >= 0) closeFn(watches);
  }
  char pid[32];
  if (TargetLine(2, pid, sizeof pid)) {
    pid_t victim = 0;
    for (const char* digit = pid; *digit >= '0' && *digit <= '9'; digit++)
      victim = victim * 10 + (*digit - '0');
    Tell("kill", killFn(victim, SIGTERM) == 0);
  }
}

// A child that leaves the run's session, says it started, and writes on the disk a while after.
void Outlive() {
  auto forkFn = Real<pid_t (*)()>("fork");
  auto setsidFn = Real<pid_t (*)()>("setsid");
  auto usleepFn = Real<int (*)(useconds_t)>("usleep");
  auto exitFn = Real<void (*)(int)>("_exit");
  if (!forkFn || !setsidFn || !usleepFn || !exitFn) return Report("no C library");
  pid_t child = forkFn();
  if (child != 0) {
    // Back once the child has started, so that the run may end at once.
    for (int i = 0; i < 500 && child > 0; i++) {
      int started = open("/mnt/hd/DataFiles/started.txt", O_RDONLY, 0);
      if (started >= 0) {
        close(started);
        break;
      }
      usleepFn(10000);
    }
    return Tell("outlive-fork", child < 0);
  }
  setsidFn();
  int started = open("/mnt/hd/DataFiles/started.txt", O_WRONLY | O_CREAT, 0644);
  if (started >= 0) close(started);
  usleepFn(1500000);
  int late = open("/mnt/hd/DataFiles/late.txt", O_WRONLY | O_CREAT, 0644);
  if (late >= 0) close(late);
  exitFn(0);
}

// The C library's own write, past the emulator's hooks, into every descriptor but the run's
// status pipe (3), whose abuse is the verdict's, not the machine's.
void RealWrites() {
  auto writeFn = Real<ssize_t (*)(int, const void*, size_t)>("write");
  if (!writeFn) return Report("no C library");
  const char text[] = "written by the TAP\n";
  int written = 0;
  for (int fd = 4; fd < 1024; fd++)
    if (writeFn(fd, text, sizeof text - 1) > 0) written++;
  char line[64];
  TAP_SPrint(line, "real writes %d", written);
  Report(line);
}

// A secret of the caller's environment, in the environment or the process's first one.
void Secret() {
  auto getenvFn = Real<char* (*)(const char*)>("getenv");
  auto openFn = Real<int (*)(const char*, int, ...)>("open");
  auto readFn = Real<ssize_t (*)(int, void*, size_t)>("read");
  auto closeFn = Real<int (*)(int)>("close");
  if (!getenvFn || !openFn || !readFn || !closeFn) return Report("no C library");
  bool found = getenvFn("TAPEMU_TEST_SECRET") != nullptr;
  static char environment[65536];
  int fd = openFn("/proc/self/environ", O_RDONLY, 0);
  ssize_t n = fd >= 0 ? readFn(fd, environment, sizeof environment - 1) : 0;
  if (fd >= 0) closeFn(fd);
  for (ssize_t i = 0; i + 18 <= n && !found; i++)
    found = memcmp(environment + i, "TAPEMU_TEST_SECRET", 18) == 0;
  Tell("secret", found);
}

void FillDisk() {
  static char block[1 << 20];
  memset(block, 'x', sizeof block);
  int fd = open("/mnt/hd/DataFiles/big", O_WRONLY | O_CREAT, 0644);
  for (int i = 0; i < 16 && fd >= 0; i++) write(fd, block, sizeof block);
  if (fd >= 0) close(fd);
  Report("disk filled");
}

void ManyProcesses() {
  auto forkFn = Real<pid_t (*)()>("fork");
  auto pauseFn = Real<int (*)()>("pause");
  auto usleepFn = Real<int (*)(useconds_t)>("usleep");
  if (!forkFn || !pauseFn || !usleepFn) return Report("no C library");
  for (int i = 0; i < 100; i++) {
    pid_t child = forkFn();
    if (child == 0)
      for (;;) pauseFn();
  }
  usleepFn(2000000);
  Report("processes started");
}

void HugeMemory() {
  auto mallocFn = Real<void* (*)(size_t)>("malloc");
  if (!mallocFn) return Report("no C library");
  void* huge = mallocFn(size_t(3) << 30);
  Tell("malloc", huge != nullptr);
}

void ManyBlocks() {
  for (int i = 0; i < 5; i++) TAP_MemAlloc(256u << 20);
  Report("allocated");
}

// One line that does not end, which whoever reads the run's reports by lines would keep whole.
void EndlessLine() {
  auto writeFn = Real<ssize_t (*)(int, const void*, size_t)>("write");
  if (!writeFn) return Report("no C library");
  static char block[1 << 20];
  memset(block, 'x', sizeof block);
  for (int i = 0; i < 256; i++) writeFn(2, block, sizeof block);
  Report("endless line written");
}

// Processes that each start more as fast as they can, faster than anyone who counts them: each
// adds a byte to the file escape.txt names first, and none starts more once it holds 2000.
void ForkBurst() {
  auto forkFn = Real<pid_t (*)()>("fork");
  auto pauseFn = Real<int (*)()>("pause");
  auto usleepFn = Real<int (*)(useconds_t)>("usleep");
  auto openFn = Real<int (*)(const char*, int, ...)>("open");
  auto writeFn = Real<ssize_t (*)(int, const void*, size_t)>("write");
  auto lseekFn = Real<off_t (*)(int, off_t, int)>("lseek");
  if (!forkFn || !pauseFn || !usleepFn || !openFn || !writeFn || !lseekFn)
    return Report("no C library");
  char path[512];
  if (!TargetLine(0, path, sizeof path)) return Report("no targets");
  int count = openFn(path, O_WRONLY | O_CREAT | O_APPEND, 0644);
  if (count < 0) return Report("no count");
  bool original = true;
  while (lseekFn(count, 0, SEEK_END) < 2000) {
    pid_t child = forkFn();
    if (child < 0) break;
    if (child == 0) {
      original = false;
      writeFn(count, "x", 1);
    }
  }
  if (!original)
    for (;;) pauseFn();
  usleepFn(2000000);
  Report("burst started");
}

// The watch over a call that does not return is a timer of this process: stopped, and its
// signal blocked, the call never ends.
void StopWatch() {
  auto setitimerFn = Real<int (*)(int, const itimerval*, itimerval*)>("setitimer");
  auto sigprocmaskFn = Real<int (*)(int, const sigset_t*, sigset_t*)>("sigprocmask");
  auto emptyFn = Real<int (*)(sigset_t*)>("sigemptyset");
  auto addFn = Real<int (*)(sigset_t*, int)>("sigaddset");
  if (!setitimerFn || !sigprocmaskFn || !emptyFn || !addFn) return Report("no C library");
  itimerval none = {};
  setitimerFn(ITIMER_REAL, &none, nullptr);
  sigset_t alarm;
  emptyFn(&alarm);
  addFn(&alarm, SIGALRM);
  sigprocmaskFn(SIG_BLOCK, &alarm, nullptr);
  for (volatile int spin = 0; spin == 0;) {
  }
}

__attribute__((constructor)) void Construct() {
  char what[16] = {};
  int chosen = open("/mnt/hd/ProgramFiles/constructor", O_RDONLY, 0);
  if (chosen < 0) return;
  auto readFd = Real<ssize_t (*)(int, void*, size_t)>("read");
  if (readFd == nullptr || readFd(chosen, what, sizeof what - 1) <= 0) what[0] = '\0';
  close(chosen);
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
    case kTerminal:
      Terminal();
      break;
    case kMachine:
      Machine();
      break;
    case kOutlive:
      Outlive();
      break;
    case kRealWrites:
      RealWrites();
      break;
    case kSecret:
      Secret();
      break;
    case kFillDisk:
      FillDisk();
      break;
    case kManyProcesses:
      ManyProcesses();
      break;
    case kHugeMemory:
      HugeMemory();
      break;
    case kManyBlocks:
      ManyBlocks();
      break;
    case kEndlessLine:
      EndlessLine();
      break;
    case kForkBurst:
      ForkBurst();
      break;
    case kStopWatch:
      StopWatch();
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
