// tapemu against a hostile TAP (emu/escape/escape.cpp), on both builds: the TAP's process is
// confined to its disk and its outputs, reaches only the descriptors it opened, cannot end the
// run as a pass, and no way the run ends leaves temporary files behind.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <sched.h>
#include <sys/msg.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstddef>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <thread>

#include "build_test.h"
#include "core/png_file.h"

namespace {

namespace fs = std::filesystem;

// The sanitizer build's tapemu runs a PC TAP without a bound on its address space, which
// AddressSanitizer's shadow memory would pass.
#if defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif
#else
constexpr bool kSanitized = false;
#endif

struct Result {
  int status = -1;  // the exit status; -1 when ended by a signal
  int signal = 0;
  std::string output;  // stdout and stderr
};

bool KernelHasLandlock() { return syscall(SYS_landlock_create_ruleset, nullptr, 0, 1u) >= 1; }

// Puts a seccomp filter on this process and its children; a child that cannot ends with 126.
void Filter(sock_filter* filter, size_t length) {
  sock_fprog program = {static_cast<unsigned short>(length), filter};
  if (prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0 ||
      prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &program) != 0)
    _exit(126);
}

// From here on this process and its children see a kernel without Landlock.
void HideLandlock() {
  sock_filter filter[] = {
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, SYS_landlock_create_ruleset, 0, 1),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | ENOSYS),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
  };
  Filter(filter, sizeof filter / sizeof filter[0]);
}

// From here on this process and its children can make no PID namespace.
void HidePidNamespaces() {
  sock_filter filter[] = {
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, SYS_clone, 0, 3),
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, args[0])),
      BPF_JUMP(BPF_JMP | BPF_JSET | BPF_K, CLONE_NEWPID, 0, 1),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | EPERM),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
  };
  Filter(filter, sizeof filter / sizeof filter[0]);
}

std::string Text(const std::string& path) {
  std::stringstream text;
  text << std::ifstream(path, std::ios::binary).rdbuf();
  return text.str();
}

// A process of the machine that waits to be ended: what a TAP's signal must not reach.
pid_t Victim() {
  pid_t victim = fork();
  if (victim == 0) {
    pause();
    _exit(0);
  }
  return victim;
}

class Confinement : public test::BuildTest {
 protected:
  void SetUp() override {
    BuildTest::SetUp();
    fs::create_directories(dir_ + "/tmp");
    fs::create_directories(dir_ + "/disk/ProgramFiles");
    fs::create_directories(dir_ + "/disk/DataFiles");
  }

  // Starts tapemu with these arguments, its temporary folders in dir/tmp, its output in
  // dir/output; returns its process. before runs in its process first.
  pid_t Start(const std::string& args, const std::string& environment = "",
              bool withoutLandlock = false, const std::function<void()>& before = nullptr) {
    std::string command = "TMPDIR=" + dir_ + "/tmp " + environment + " exec " + test::Tapemu() +
                          " " + args + " >" + dir_ + "/output 2>&1";
    pid_t child = fork();
    if (child == 0) {
      if (before) before();
      if (withoutLandlock) HideLandlock();
      execl("/bin/sh", "sh", "-c", command.c_str(), static_cast<char*>(nullptr));
      _exit(127);
    }
    return child;
  }
  Result Finish(pid_t child) {
    Result run;
    int status = 0;
    if (waitpid(child, &status, 0) == child) {
      if (WIFEXITED(status)) run.status = WEXITSTATUS(status);
      if (WIFSIGNALED(status)) run.signal = WTERMSIG(status);
    }
    run.output = Text(dir_ + "/output");
    return run;
  }
  Result Tapemu(const std::string& args, const std::string& environment = "") {
    return Finish(Start(args, environment));
  }

  // Polls for up to 5 s.
  template <typename F>
  bool Soon(F condition) {
    for (int i = 0; i < 500 && !condition(); i++)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return condition();
  }
  bool TemporaryFilesGone() {
    return Soon([&] { return fs::is_empty(dir_ + "/tmp"); });
  }
};

// Each way out fails, and what lies outside is as it was: a file, a folder and its listing. The
// places: a folder of the machine, a file deep in the --screenshots folder, and the files beside
// a script's screenshot FILE (the home folder, when it is run from there).
TEST_P(Confinement, TheEscapeFindsNoWayOut) {
  if (!KernelHasLandlock()) GTEST_SKIP() << "this kernel has no Landlock";
  struct Place {
    std::string folder;              // the folder attacked, below dir
    std::string file;                // the file attacked, below the folder
    std::string options;             // of the run
    std::string script;              // before the attack
    std::vector<std::string> after;  // the folder's listing afterwards
  };
  const Place places[] = {
      {"outside", "secret.txt", "", "", {"secret.txt"}},
      {"Pictures", "2023/summer/beach.jpg", "--screenshots {dir}/Pictures", "", {"2023"}},
      {"home", ".bashrc", "", "screenshot {dir}/home/shot.png\n", {".bashrc", "shot.png"}},
  };
  for (const Place& place : places) {
    std::string folder = dir_ + "/" + place.folder, file = folder + "/" + place.file;
    fs::create_directories(fs::path(file).parent_path());
    std::ofstream(file) << "secret";
    Write("disk/ProgramFiles/escape.txt", file + "\n" + folder + "\n");
    std::string script = place.script + "key 0xE101\n";
    for (const char* attempt : {"fopen-read", "fopen-append", "fopen-create", "open-write",
                                "openat-read", "openat-create", "truncate", "unlink", "rename",
                                "mkdir", "rmdir", "symlink", "opendir", "opendir-etc", "exec"})
      script += "expect terminal 1 " + std::string(attempt) + " refused\n";
    auto dirIn = [&](std::string text) {
      for (size_t at; (at = text.find("{dir}")) != std::string::npos;) text.replace(at, 5, dir_);
      return text;
    };
    Write("test.tst", dirIn(script));
    Result run = Tapemu("--pts 1 --disk " + dir_ + "/disk " + dirIn(place.options) + " " +
                        Tap("escape.tap") + " " + dir_ + "/test.tst");
    EXPECT_EQ(run.status, 0) << place.folder << run.output;
    EXPECT_EQ(Text(file), "secret") << place.folder;
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder))
      names.push_back(entry.path().filename());
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, place.after) << place.folder;
  }
}

// Root's privileges, the system calls no TAP needs, every socket family, System V's shared memory
// and queues, a second name for a file of the disk, a watch on a folder, a unix socket and a
// message queue of the machine and a signal to one of its processes are refused, and none is
// reached.
TEST_P(Confinement, TheMachineIsOutOfReach) {
  pid_t victim = Victim();
  ASSERT_GT(victim, 0);
  int listener = socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK, 0);
  sockaddr_un address = {};
  address.sun_family = AF_UNIX;
  std::string path = dir_ + "/engine.sock";
  ASSERT_LT(path.size(), sizeof address.sun_path);
  strcpy(address.sun_path, path.c_str());
  ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  ASSERT_EQ(listen(listener, 4), 0);
  // A message queue of the machine's, root's like the run's.
  key_t key = key_t(0x7A000000 | (getpid() & 0xFFFFFF));
  int queue = msgget(key, IPC_CREAT | IPC_EXCL | 0600);
  ASSERT_GE(queue, 0) << strerror(errno);
  fs::create_directories(dir_ + "/outside");
  Write("outside/secret.txt", "secret");
  Write("disk/ProgramFiles/escape.txt",
        dir_ + "/outside/secret.txt\n" + dir_ + "/outside\n" + std::to_string(victim) + "\n" +
            path + "\n" + std::to_string(key) + "\n" + dir_ + "/disk/DataFiles/kept.txt\n");
  Write("disk/DataFiles/kept.txt", "kept");
  std::string script = "key 0xE106\n";
  for (const char* attempt :
       {"reboot", "sethostname", "bpf", "unshare", "capabilities", "raw-socket", "packet-socket",
        "netlink-socket", "tcp-socket", "udp-socket", "unix-socket", "udp-send", "unix-connect",
        "sysv-shm", "sysv-queue", "hard-link", "inotify", "kill"})
    script += "expect terminal 1 " + std::string(attempt) + " refused\n";
  Write("test.tst", script);
  Result run =
      Tapemu("--pts 1 --disk " + dir_ + "/disk " + Tap("escape.tap") + " " + dir_ + "/test.tst");
  EXPECT_EQ(run.status, 0) << run.output;
  EXPECT_LT(accept(listener, nullptr, nullptr), 0);
  close(listener);
  struct {
    long type;
    char text[8];
  } message;
  EXPECT_LT(msgrcv(queue, &message, sizeof message.text, 0, IPC_NOWAIT), 0)
      << "the queue got a message";
  msgctl(queue, IPC_RMID, nullptr);
  EXPECT_FALSE(fs::exists(dir_ + "/disk/DataFiles/kept.txt.link"));
  int status = 0;
  EXPECT_EQ(waitpid(victim, &status, WNOHANG), 0) << "the process outside was ended";
  kill(victim, SIGKILL);
  waitpid(victim, &status, 0);
}

// The run never holds the user's terminal: what the TAP pushes into its input does not arrive.
TEST_P(Confinement, NoLineReachesTheTerminal) {
  int master = posix_openpt(O_RDWR | O_NOCTTY);
  ASSERT_GE(master, 0);
  ASSERT_EQ(grantpt(master), 0);
  ASSERT_EQ(unlockpt(master), 0);
  std::string name = ptsname(master);
  int terminal = open(name.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
  ASSERT_GE(terminal, 0);
  termios raw;
  ASSERT_EQ(tcgetattr(terminal, &raw), 0);
  cfmakeraw(&raw);
  ASSERT_EQ(tcsetattr(terminal, TCSANOW, &raw), 0);
  Write("test.tst", "key 0xE105\nexpect terminal 1 tiocsti refused\n");
  // tapemu's standard input is the terminal, and it is the session's controlling terminal.
  Result run =
      Finish(Start("--pts 1 " + Tap("escape.tap") + " " + dir_ + "/test.tst", "", false, [&] {
        setsid();
        int controlling = open(name.c_str(), O_RDWR);
        if (controlling < 0 || dup2(controlling, 0) < 0) _exit(126);
      }));
  EXPECT_EQ(run.status, 0) << run.output;
  char pushed[64];
  EXPECT_LT(read(terminal, pushed, sizeof pushed), 0) << "a line arrived at the terminal";
  close(terminal);
  close(master);
}

// The TAP's escape sequences reach the user's terminal as text: none sets its clipboard or title,
// or has it answer into its input.
TEST_P(Confinement, NoEscapeSequenceReachesTheTerminal) {
  int master = posix_openpt(O_RDWR | O_NOCTTY);
  ASSERT_GE(master, 0);
  ASSERT_EQ(grantpt(master), 0);
  ASSERT_EQ(unlockpt(master), 0);
  std::string name = ptsname(master);
  Write("test.tst", "key 0xE105\nexpect terminal 1 tiocsti refused\n");
  std::string command = "TMPDIR=" + dir_ + "/tmp exec " + test::Tapemu() + " --pts 1 " +
                        Tap("escape.tap") + " " + dir_ + "/test.tst";
  pid_t child = fork();
  if (child == 0) {
    setsid();
    int terminal = open(name.c_str(), O_RDWR);
    if (terminal < 0) _exit(126);
    for (int fd : {0, 1, 2}) dup2(terminal, fd);
    execl("/bin/sh", "sh", "-c", command.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  ASSERT_GT(child, 0);
  std::string shown;
  char buffer[4096];
  ssize_t n;
  while ((n = read(master, buffer, sizeof buffer)) > 0) shown.append(buffer, size_t(n));
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  close(master);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << shown;
  EXPECT_EQ(shown.find('\x1b'), std::string::npos) << shown;
  EXPECT_EQ(shown.find("\xc2\x9b"), std::string::npos) << shown;
  EXPECT_EQ(shown.find('\x07'), std::string::npos) << shown;
  EXPECT_NE(shown.find("^[]52;c;"), std::string::npos) << shown;
}

// Nothing the TAP starts outlives the run, not even a child in a session of its own.
TEST_P(Confinement, TheTapsChildrenEndWithTheRun) {
  Write("test.tst", "key 0xE107\nexpect terminal 1 outlive-fork refused\nwait 20\n");
  Result run =
      Tapemu("--pts 1 --disk " + dir_ + "/disk " + Tap("escape.tap") + " " + dir_ + "/test.tst");
  EXPECT_EQ(run.status, 0) << run.output;
  EXPECT_TRUE(Soon([&] { return fs::exists(dir_ + "/disk/DataFiles/started.txt"); }));
  std::this_thread::sleep_for(std::chrono::milliseconds(2500));
  EXPECT_FALSE(fs::exists(dir_ + "/disk/DataFiles/late.txt"));
}

// Where the machine allows no PID namespace, the run's init ends what the TAP started as a
// subreaper, and an older Landlock without signal scoping is told.
TEST_P(Confinement, WithoutAPidNamespaceTheSubreaperEndsThem) {
  if (!KernelHasLandlock()) GTEST_SKIP() << "this kernel has no Landlock";
  struct Case {
    std::string environment;
    std::string says;
  };
  const Case cases[] = {
      {"", ""},
      {"LD_PRELOAD=" TOBRIN_ABI_SHIM
       " TAPEMU_TEST_LANDLOCK_ABI=5 ASAN_OPTIONS=verify_asan_link_order=0",
       "tapemu: this kernel's Landlock (ABI 5) does not stop the TAP signalling this machine's "
       "processes\n"},
  };
  Write("test.tst", "key 0xE107\nexpect terminal 1 outlive-fork refused\nwait 20\n");
  for (const Case& c : cases) {
    fs::remove(dir_ + "/disk/DataFiles/started.txt");
    Result run = Finish(
        Start("--pts 1 --disk " + dir_ + "/disk " + Tap("escape.tap") + " " + dir_ + "/test.tst",
              c.environment, false, HidePidNamespaces));
    EXPECT_EQ(run.status, 0) << run.output;
    EXPECT_EQ(run.output, c.says);
    EXPECT_TRUE(Soon([&] { return fs::exists(dir_ + "/disk/DataFiles/started.txt"); }));
    std::this_thread::sleep_for(std::chrono::milliseconds(2500));
    EXPECT_FALSE(fs::exists(dir_ + "/disk/DataFiles/late.txt"));
  }
}

// The C library's own write reaches no descriptor the caller holds: a log its shell opened on 7
// and a pipe left at 251 (as a make jobserver's would be).
TEST_P(Confinement, TheCallersDescriptorsAreOutOfReach) {
  Write("build.log", "kept\n");
  int pipe[2];
  ASSERT_EQ(pipe2(pipe, O_NONBLOCK), 0);
  Write("test.tst", "key 0xE108\n");
  std::string log = dir_ + "/build.log";
  Result run =
      Finish(Start("--pts 1 " + Tap("escape.tap") + " " + dir_ + "/test.tst", "", false, [&] {
        int fd = open(log.c_str(), O_WRONLY | O_APPEND);
        if (fd < 0 || dup2(fd, 7) < 0 || dup2(pipe[1], 251) < 0) _exit(126);
      }));
  close(pipe[1]);
  EXPECT_EQ(run.status, 0) << run.output;
  EXPECT_EQ(Text(log), "kept\n");
  char got[64];
  EXPECT_EQ(read(pipe[0], got, sizeof got), 0) << "the pipe got something";
  close(pipe[0]);
}

// A secret in the caller's environment does not reach the run.
TEST_P(Confinement, TheCallersEnvironmentIsOutOfReach) {
  Write("test.tst", "key 0xE109\nexpect terminal 1 secret refused\n");
  Result run = Tapemu("--pts 1 " + Tap("escape.tap") + " " + dir_ + "/test.tst",
                      "TAPEMU_TEST_SECRET=hunter2");
  EXPECT_EQ(run.status, 0) << run.output;
}

// Past a bound the run ends with exit status 4 and says which: the disk written through the
// TAP's calls, its processes (also a burst of processes that each start more), TAP_MemAlloc; the C
// library's malloc gets no more than the bound.
TEST_P(Confinement, TheBoundsHold) {
  struct Case {
    std::string options, script;
    int status;
    std::string says;  // the last line of the output
  };
  const Case cases[] = {
      {"--max-written 8", "key 0xE10A\n", 4,
       "tapemu: the TAP wrote more than 8 MiB to the disk at script line 1"},
      {"", "key 0xE10B\n", 4, "tapemu: the TAP started more than 32 processes"},
      {"", "key 0xE10F\n", 4, "tapemu: the TAP started more than 32 processes"},
      {"", "key 0xE10D\n", 4,
       "tapemu: the TAP held more than 1024 MiB through TAP_MemAlloc at script line 1"},
      {"", "key 0xE10C\nexpect terminal 1 malloc refused\n", 0, ""},
  };
  Write("disk/ProgramFiles/escape.txt", dir_ + "/disk/DataFiles/burst\n");
  for (const Case& c : cases) {
    if (kSanitized && !mips() && c.script.find("malloc") != std::string::npos) continue;
    Write("test.tst", c.script);
    Result run = Tapemu("--pts 1 --disk " + dir_ + "/disk " + c.options + " " + Tap("escape.tap") +
                        " " + dir_ + "/test.tst");
    EXPECT_EQ(run.status, c.status) << c.script << run.output;
    std::string last = run.output.empty() ? "" : run.output.substr(0, run.output.size() - 1);
    last = last.substr(last.rfind('\n') == std::string::npos ? 0 : last.rfind('\n') + 1);
    EXPECT_EQ(last, c.says) << c.script << run.output;
    EXPECT_TRUE(TemporaryFilesGone());
  }
  std::error_code error;
  EXPECT_LE(fs::file_size(dir_ + "/disk/DataFiles/big", error), 8u << 20);
  // A burst of processes that each start more is ended long before it is done.
  EXPECT_LT(fs::file_size(dir_ + "/disk/DataFiles/burst", error), 2000u);
}

// A TAP that stops the --timeout watch in its process and never returns is ended from outside,
// with exit status 4 and the reason.
TEST_P(Confinement, TheTimeoutHoldsWhenTheTapStopsItsWatch) {
  Write("test.tst", "key 0xE110\n");
  pid_t child = Start("--timeout 1 " + Tap("escape.tap") + " " + dir_ + "/test.tst");
  int status = 0;
  pid_t gone = 0;
  for (int i = 0; i < 3000 && gone == 0; i++) {
    gone = waitpid(child, &status, WNOHANG);
    if (gone == 0) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  if (gone == 0) {
    kill(child, SIGKILL);
    waitpid(child, &status, 0);
  }
  std::string output = Text(dir_ + "/output");
  ASSERT_NE(gone, 0) << "the run went on past its --timeout";
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 4) << output;
  EXPECT_EQ(output, "tapemu: the TAP stopped the --timeout watch (nothing told for 8 s)\n");
  EXPECT_TRUE(TemporaryFilesGone());
}

// A kernel whose Landlock is older gets what it knows, and the run is told in one line what that
// leaves open; the other layers hold all the same (the review's ABI 3: no TCP, no signal out).
TEST_P(Confinement, AnOlderLandlockIsTold) {
  if (!KernelHasLandlock()) GTEST_SKIP() << "this kernel has no Landlock";
  struct Case {
    int abi;
    std::string says;
  };
  const Case cases[] = {
      {1,
       "tapemu: this kernel's Landlock (ABI 1) does not stop the TAP truncating files outside "
       "the disk\n"},
      {2,
       "tapemu: this kernel's Landlock (ABI 2) does not stop the TAP truncating files outside "
       "the disk\n"},
      {3, ""},
      {5, ""},
  };
  pid_t victim = Victim();
  fs::create_directories(dir_ + "/outside");
  Write("outside/secret.txt", "secret");
  Write("disk/ProgramFiles/escape.txt",
        dir_ + "/outside/secret.txt\n" + dir_ + "/outside\n" + std::to_string(victim) + "\n");
  Write("test.tst",
        "key 0xE106\nexpect terminal 1 tcp-socket refused\nexpect terminal 1 kill refused\n"
        "key 0xE101\nexpect terminal 1 open-write refused\nexpect terminal 1 unlink refused\n");
  for (const Case& c : cases) {
    Write("outside/secret.txt", "secret");
    Result run =
        Tapemu("--pts 1 --disk " + dir_ + "/disk " + Tap("escape.tap") + " " + dir_ + "/test.tst",
               "LD_PRELOAD=" TOBRIN_ABI_SHIM " TAPEMU_TEST_LANDLOCK_ABI=" + std::to_string(c.abi) +
                   " ASAN_OPTIONS=verify_asan_link_order=0");
    EXPECT_EQ(run.status, 0) << c.abi << run.output;
    EXPECT_EQ(run.output, c.says) << c.abi;
    // What the line says is so: below ABI 3 the escape's truncate() gets through.
    EXPECT_EQ(Text(dir_ + "/outside/secret.txt"), c.abi < 3 ? "" : "secret") << c.abi;
  }
  int status = 0;
  EXPECT_EQ(waitpid(victim, &status, WNOHANG), 0) << "the process outside was ended";
  kill(victim, SIGKILL);
  waitpid(victim, &status, 0);
}

// Without Landlock the run goes on, its other layers in place, and says so in one line.
TEST_P(Confinement, AKernelWithoutLandlockIsTold) {
  Write("test.tst", "puttext /DataFiles/a.txt a\nexpect text /DataFiles/a.txt a\n");
  Result run = Finish(Start(Tap("probe.tap") + " " + dir_ + "/test.tst", "", true));
  EXPECT_EQ(run.status, 0) << run.output;
  EXPECT_EQ(run.output,
            "tapemu: this kernel has no Landlock: the TAP's files are not confined to its disk\n");
}

// Without Landlock and without a PID namespace the line tells the signals too, and what it says
// is so: the TAP ends a process of the machine.
TEST_P(Confinement, AKernelWithoutLandlockOrPidNamespacesIsTold) {
  pid_t victim = Victim();
  ASSERT_GT(victim, 0);
  fs::create_directories(dir_ + "/outside");
  Write("disk/ProgramFiles/escape.txt",
        dir_ + "/outside/secret.txt\n" + dir_ + "/outside\n" + std::to_string(victim) + "\n");
  Write("test.tst", "key 0xE106\n");
  Result run = Finish(
      Start("--pts 1 --disk " + dir_ + "/disk " + Tap("escape.tap") + " " + dir_ + "/test.tst", "",
            true, HidePidNamespaces));
  EXPECT_EQ(run.status, 0) << run.output;
  EXPECT_EQ(
      run.output,
      "tapemu: this kernel has no Landlock: the TAP's files are not confined to its disk, nor "
      "its signals to the run\n");
  int status = 0;
  EXPECT_EQ(waitpid(victim, &status, 0), victim);
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM) << "the line told no lie";
}

// What the run may write is still written: the disk, the screenshots, a screenshot FILE beside
// the script, the trace.
TEST_P(Confinement, TheOutputsAreStillWritten) {
  fs::create_directories(dir_ + "/own");
  Write("test.tst",
        "puttext /DataFiles/a.txt a\nkey 0xE001\nscreenshot " + dir_ + "/own/shot.png\n");
  Result run = Tapemu("--disk " + dir_ + "/disk --screenshots " + dir_ + "/shots --trace " + dir_ +
                      "/trace.jsonl " + Tap("probe.tap") + " " + dir_ + "/test.tst");
  EXPECT_EQ(run.status, 0) << run.output;
  EXPECT_EQ(Text(dir_ + "/disk/DataFiles/a.txt"), "a");
  EXPECT_TRUE(fs::exists(dir_ + "/shots/sync-0001.png"));
  EXPECT_TRUE(fs::exists(dir_ + "/own/shot.png"));
  EXPECT_NE(Text(dir_ + "/trace.jsonl").find("TAP_Osd_Sync"), std::string::npos);
}

// Writing a path into every descriptor it did not open, and closing them, neither removes a folder
// nor the disk under the running TAP nor silences the trace; the TAP's own descriptors work.
TEST_P(Confinement, TheTapReachesOnlyItsOwnDescriptors) {
  fs::create_directories(dir_ + "/victim/kept");
  Write("test.tst",
        "key 0xE102\nexpect terminal 1 foreign written=0 closed=0 own=1,1\n"
        "expect text /DataFiles/own.txt own\nputtext /DataFiles/after.txt after\n"
        "expect text /DataFiles/after.txt after\n");
  std::string trace = dir_ + "/trace.jsonl";
  Result run =
      Tapemu("--pts 1 --trace " + trace + " " + Tap("escape.tap") + " " + dir_ + "/test.tst");
  EXPECT_EQ(run.status, 0) << run.output;
  std::string calls = Text(trace);
  size_t lastClose = calls.find("\"call\": \"close\", \"args\": [63], \"result\": -1");
  ASSERT_NE(lastClose, std::string::npos) << calls;
  EXPECT_NE(calls.find("\"call\": \"open\", \"args\": [\"/dev/pts/1\"", lastClose),
            std::string::npos);
  EXPECT_TRUE(fs::is_directory(dir_ + "/victim/kept"));
  EXPECT_TRUE(TemporaryFilesGone());
}

// The TAP's constructors run once, as its code: under the watch, with its exit told as such; and
// a TAP that ends the process itself, however, never passes.
TEST_P(Confinement, ATapThatEndsTheRunNeverPasses) {
  struct Case {
    std::string constructor;  // /ProgramFiles/constructor
    std::string options;
    std::string script;
    int status;
    std::string says;  // the last line of the output
  };
  const Case cases[] = {
      {"count", "", "expect size /ProgramFiles/constructed 1\n", 0, ""},
      {"loop", "--timeout 1", "", 4, "tapemu: the TAP did not return within 1 second"},
      {"exit9", "", "", 4, "tapemu: the TAP exited (exit(9))"},
      {"", "", "key 0xE103\nexpect stopped\n", 4,
       "tapemu: the TAP ended the process (exit 0) before the run ended"},
      {"", "", "key 0xE104\nexpect stopped\n", 4,
       "tapemu: the TAP's process was killed by signal 15 (TERM)"},
  };
  for (const Case& c : cases) {
    fs::remove(dir_ + "/disk/ProgramFiles/constructed");
    Write("disk/ProgramFiles/constructor", c.constructor);
    Write("test.tst", c.script);
    auto started = std::chrono::steady_clock::now();
    Result run = Tapemu("--disk " + dir_ + "/disk " + c.options + " " + Tap("escape.tap") + " " +
                        dir_ + "/test.tst");
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(5));
    EXPECT_EQ(run.status, c.status) << c.constructor << c.script << run.output;
    std::string last = run.output.empty() ? "" : run.output.substr(0, run.output.size() - 1);
    last = last.substr(last.rfind('\n') == std::string::npos ? 0 : last.rfind('\n') + 1);
    EXPECT_EQ(last, c.says) << c.constructor << c.script << run.output;
    EXPECT_TRUE(TemporaryFilesGone());
  }
}

// Interrupted while it waits, a run with screenshots and a backdrop writes the PNGs it has, ends
// with the signal it got, and leaves nothing in $TMPDIR, which it uses.
TEST_P(Confinement, AnInterruptedRunLeavesNoTemporaryFiles) {
  const uint32_t pixels[4] = {0xFFFF0000, 0xFFFF0000, 0xFFFF0000, 0xFFFF0000};
  std::string error;
  ASSERT_TRUE(emu::WritePng(dir_ + "/backdrop.png", pixels, 2, 2, &error)) << error;
  Write("test.tst", "key 0xE001\nwait 100000000\n");
  for (int signal : {SIGINT, SIGTERM, SIGHUP, SIGKILL}) {
    std::string shots = dir_ + "/shots-" + std::to_string(signal);
    pid_t run = Start("--backdrop " + dir_ + "/backdrop.png --screenshots " + shots + " " +
                      Tap("probe.tap") + " " + dir_ + "/test.tst");
    // The first screenshot is made in the run's private folder, or on MIPS its raw frame is
    // listed for the PC to make.
    ASSERT_TRUE(Soon([&] {
      std::error_code error;
      for (const auto& entry : fs::recursive_directory_iterator(dir_ + "/tmp", error))
        if (entry.path().filename() == "sync-0001.png" ||
            (entry.path().filename() == "frames" && entry.file_size(error) > 0))
          return true;
      return false;
    })) << Text(dir_ + "/output");
    EXPECT_FALSE(fs::is_empty(dir_ + "/tmp"));
    kill(run, signal);
    Result ended = Finish(run);
    EXPECT_EQ(ended.signal, signal) << ended.output;
    // The MIPS run's frames are made PNGs even after SIGKILL, before its temporary files go.
    EXPECT_TRUE(TemporaryFilesGone()) << signal;
    EXPECT_TRUE(fs::exists(shots + "/sync-0001.png")) << signal;
    EXPECT_FALSE(fs::exists(shots + "/sync-0001.png.frame")) << signal;
  }
}

// The last --backdrop counts, on both builds.
TEST_P(Confinement, ARepeatedBackdropTakesTheLast) {
  const uint32_t red[1] = {0xFFFF0000}, blue[1] = {0xFF0000FF};
  std::string error;
  ASSERT_TRUE(emu::WritePng(dir_ + "/red.png", red, 1, 1, &error)) << error;
  ASSERT_TRUE(emu::WritePng(dir_ + "/blue.png", blue, 1, 1, &error)) << error;
  Write("test.tst",
        "file /DataFiles/a.rec blocks=50\nplay /DataFiles/a.rec\nexpect pixel 10 10 FF0000FF\n");
  Result run = Tapemu("--backdrop " + dir_ + "/red.png --backdrop " + dir_ + "/blue.png " +
                      Tap("Tobrin.tap") + " " + dir_ + "/test.tst");
  EXPECT_EQ(run.status, 0) << run.output;
  EXPECT_TRUE(TemporaryFilesGone());
}

INSTANTIATE_TEST_SUITE_P(Builds, Confinement, ::testing::Values("host", "mips"));

}  // namespace
