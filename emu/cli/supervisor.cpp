#include "cli/supervisor.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>

#include "core/png_file.h"
#include "core/watch.h"
#include "le.h"
#include "live/live.h"
#include "script/script.h"

namespace emu {

namespace {


const char kModelTablePath[] = "/ProgramFiles/Settings/FirmwareTMS.dat";

}  // namespace

// The user's --disk: a folder tapemu can use, short enough for the paths on the disk. Empty, or
// what is wrong with it.
std::string PrepareDisk(const std::string& disk) {
  std::string error = PrepareFolder(disk);
  if (error.empty() && std::filesystem::absolute(disk).string().size() >= Disk::kMaxRoot)
    error = "the folder's path has " + std::to_string(Disk::kMaxRoot) +
            " bytes or more, which leaves too little for the paths on the disk";
  return error;
}

// A fresh temporary folder (MakeTemporaryFolder) that goes once tapemu has ended, however it ends
// (a crash, exit() or a kill included): a child process makes it, tells its name, and waits for
// the end of this process to remove it. It knows its one folder from its start and takes nothing
// from anyone. Before it removes the folder it calls lastly with it, when given. Empty, with the
// reason in *error, when none can be made.
std::string MakeRemovedFolder(std::string* error,
                              const std::function<void(const std::string&)>& lastly) {
  int name[2];
  if (pipe2(name, O_CLOEXEC) != 0) {
    *error = strerror(errno);
    return "";
  }
  pid_t parent = getpid();
  fflush(nullptr);
  pid_t child = fork();
  if (child == 0) {
    for (int signal : {SIGINT, SIGTERM, SIGHUP, SIGPIPE}) ::signal(signal, SIG_IGN);
    // Out of the run's process group too: the live page's server kills that group whole.
    setpgid(0, 0);
    std::string folder = MakeTemporaryFolder();
    std::string told = folder.empty() ? std::string("!") + strerror(errno) : folder;
    if (write(name[1], told.data(), told.size()) < 0 || folder.empty()) _exit(0);
    int null = open("/dev/null", O_RDWR);
    for (int fd : {0, 1, 2}) dup2(null, fd);
    close_range(3, ~0u, 0);
    int end = int(syscall(SYS_pidfd_open, parent, 0));
    pollfd ended = {end, POLLIN, 0};
    while (getppid() == parent) {
      if (end < 0 || (poll(&ended, 1, -1) < 0 && errno != EINTR)) usleep(50000);
    }
    // What the run's process still writes as it is killed lands a moment later.
    if (lastly) {
      usleep(100000);
      lastly(folder);
    }
    std::error_code failed;
    for (int i = 0; i < 40 && std::filesystem::exists(folder, failed); i++) {
      std::filesystem::remove_all(folder, failed);
      usleep(50000);
    }
    _exit(0);
  }
  close(name[1]);
  std::string told;
  char buffer[256];
  ssize_t n;
  while (child > 0 && (n = read(name[0], buffer, sizeof buffer)) != 0) {
    if (n > 0) told.append(buffer, size_t(n));
    if (n < 0 && errno != EINTR) break;
  }
  close(name[0]);
  if (child < 0 || told.empty() || told[0] == '!') {
    *error = child < 0 ? strerror(errno) : told.empty() ? "no folder made" : told.substr(1);
    return "";
  }
  return told;
}

#if !defined(__mips__)
namespace {

std::string ExecutableFolder() {
  std::error_code error;
  auto path = std::filesystem::read_symlink("/proc/self/exe", error);
  return error ? "." : path.parent_path().string();
}

// The folder a host path lies in ("." for a bare name).
std::string FolderOf(const std::string& path) {
  std::string folder = std::filesystem::path(path).parent_path().string();
  return folder.empty() ? "." : folder;
}

// The host files that the script's screenshot commands name.
std::vector<std::string> ScriptShots(const Command& command) {
  struct stat info;
  std::ifstream in(command.script, std::ios::binary);
  if (command.script.empty() || stat(command.script.c_str(), &info) != 0 ||
      !S_ISREG(info.st_mode) || !in)
    return {};
  return ScreenshotFiles(
      std::string{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()});
}

// What every run of a TAP may read and write, in either build.
Confinement RunConfinement(const Command& command, const std::string& libDir) {
  Confinement c;
  c.disk = {command.options.disk};
  if (!command.options.screenshots.empty()) c.outputFolders.push_back(command.options.screenshots);
  c.readable = {command.tapFile,  libDir + "/libtap.so",
                libDir + "/lib",  libDir + "/firmware",
                "/lib",           "/lib64",
                "/usr/lib",       "/usr/lib64",
                "/usr/local/lib", "/etc/ld.so.cache",
                "/proc/self",     "/dev/null"};
  c.outputFiles = {"/dev/null"};
  if (!command.script.empty()) c.readable.push_back(command.script);
  struct stat info;
  for (const std::string& file : ScriptShots(command))
    if (stat(FolderOf(file).c_str(), &info) == 0 && S_ISDIR(info.st_mode))
      c.outputFolders.push_back(FolderOf(file));
  return c;
}

uint16_t ElfMachine(const std::string& path) {
  uint8_t header[20] = {};
  int fd = open(path.c_str(), O_RDONLY);
  if (fd < 0) return 0;
  ssize_t n = read(fd, header, sizeof header);
  close(fd);
  if (n < 20 || memcmp(header,
                       "\x7f"
                       "ELF",
                       4) != 0)
    return 0;
  return ReadLE16(header + 18);
}

// The program's path on $PATH; empty when it is not there.
std::string OnPath(const std::string& program) {
  const char* path = getenv("PATH");
  std::string folders = path != nullptr ? path : "/usr/bin:/bin";
  size_t at = 0;
  while (at <= folders.size()) {
    size_t end = folders.find(':', at);
    if (end == std::string::npos) end = folders.size();
    std::string folder = folders.substr(at, end - at);
    std::string file = (folder.empty() ? "." : folder) + "/" + program;
    if (access(file.c_str(), X_OK) == 0) return file;
    at = end + 1;
  }
  return "";
}

// The files below folder that its symbolic links lead to (the sysroot's lib and libtap.so): a
// confined process reads a file where it lies, not where the link is.
void AddLinkTargets(const std::string& folder, std::vector<std::string>* paths) {
  std::error_code error;
  for (auto it = std::filesystem::recursive_directory_iterator(folder, error);
       !error && it != std::filesystem::recursive_directory_iterator(); it.increment(error)) {
    if (it.depth() > 4) it.disable_recursion_pending();
    if (it->is_symlink(error)) paths->push_back(std::filesystem::canonical(it->path(), error));
  }
}

// The confined run writes the frame list, so a TAP could name any path in it: only the PNGs this
// run makes stay listed, those of --screenshots and of the script's screenshot commands.
void KeepOwnFrames(const std::string& listFile, const Command& command) {
  std::vector<std::string> shots = ScriptShots(command);
  std::string sync = command.options.screenshots + "/sync-";
  std::string kept, path;
  std::ifstream list(listFile);
  while (std::getline(list, path)) {
    std::string number = path.size() > sync.size() + 4 && path.compare(0, sync.size(), sync) == 0
                             ? path.substr(sync.size(), path.size() - sync.size() - 4)
                             : "";
    bool synced = !command.options.screenshots.empty() && !number.empty() &&
                  number.find_first_not_of("0123456789") == std::string::npos &&
                  path.compare(path.size() - 4, 4, ".png") == 0;
    if (synced || std::find(shots.begin(), shots.end(), path) != shots.end()) kept += path + "\n";
  }
  std::ofstream(listFile, std::ios::trunc) << kept;
}

volatile sig_atomic_t forwarded = 0;  // the signal that ended the run from outside
volatile pid_t runner = -1;

void Forward(int signal) {
  forwarded = signal;
  if (runner > 0) kill(runner, signal);
}

// How the MIPS build runs: under qemu, in the MIPS build's folder, with the same arguments.
struct Mips {
  std::string qemu;
  std::string emulator;
  std::string sysroot;
  std::string frames;  // the list of its screenshots' raw frames (png_file.h)
  std::vector<std::string> args;
};

}  // namespace
#endif

// The files a run reads, which none of its outputs may replace.
std::map<FileId, std::string> Inputs(const Command& command) {
  std::string backdrop = command.backdrop;
#if defined(__mips__)
  // This build reads the picture as the raw frame that the PC front end made of it (PrepareMips).
  if (const char* picture = getenv("TAPEMU_BACKDROP")) backdrop = picture;
#endif
  std::map<FileId, std::string> inputs;
  for (const auto& [path, what] : {std::pair{command.tapFile, "the TAP file"},
                                   {command.script, "the script"},
                                   {backdrop, "the --backdrop picture"}})
    if (auto id = IdOf(path)) inputs.emplace(*id, what);
  return inputs;
}

namespace {

// A run whose trace or screenshots were not all written has not passed, whatever it showed.
int Outputs(Emulator& emulator, const Options& options, int status) {
  bool lost = false;
  if (!emulator.trace().fileError().empty()) {
    fprintf(stderr, "tapemu: --trace: cannot write %s: %s\n", options.trace.c_str(),
            emulator.trace().fileError().c_str());
    lost = true;
  }
  if (emulator.screen().syncFailed()) {
    fprintf(stderr, "tapemu: --screenshots: not every screenshot in %s was written\n",
            options.screenshots.c_str());
    lost = true;
  }
  return lost && status == kPassed ? kUsage : status;
}

}  // namespace

// Runs the TAP in this process, on the disk its caller prepared; returns the exit status. Confined
// first when confinement is given (the PC build: a MIPS run is confined by the PC front end before
// qemu starts).
int RunTap(Command& command, const Confinement* confinement) {
  std::string error;
  WatchTap(command.timeout);

  Emulator emulator(command.options);
  if (!emulator.setupError().empty()) {
    fprintf(stderr, "tapemu: %s\n", emulator.setupError().c_str());
    return kUsage;
  }
  emulator.screen().SetInputs(Inputs(command));
  // Written once, when the TAP has loaded: a file that is no TAP leaves the disk as it was.
  bool modelsWritten = command.models.empty(), modelsFailed = false;
  emulator.beforeStart = [&]() -> std::string {
    if (modelsWritten) return "";
    modelsWritten = true;
    if (emulator.disk().WriteFile(kModelTablePath, EncodeModelTable(command.models))) return "";
    modelsFailed = true;
    return std::string("cannot write ") + kModelTablePath + " on the disk";
  };
  if (!command.backdrop.empty()) {
    std::vector<uint32_t> pixels;
    int width = 0, height = 0;
    if (!ReadPng(command.backdrop, &pixels, &width, &height, &error)) {
      fprintf(stderr, "tapemu: --backdrop: %s\n", error.c_str());
      return kUsage;
    }
    emulator.screen().SetBackdrop(pixels, width, height);
  }
  if (confinement != nullptr && Confine(*confinement, &error) == Confined::kFailed) {
    fprintf(stderr, "tapemu: %s\n", error.c_str());
    return kInternal;
  }
  if (!emulator.Load(command.tapFile, &error)) {
    fprintf(stderr, "tapemu: %s\n", error.c_str());
    return modelsFailed ? kUsage : kNotLoaded;
  }
  if (command.liveChild) return RunLive(emulator, 3, 4);
  int status = kPassed;
  if (!command.script.empty()) {
    ScriptOptions script;
    script.narrate = command.narrate;
    // Narration and the TAP's own output interleave in order.
    if (command.narrate) setvbuf(stdout, nullptr, _IOLBF, 0);
    status = RunScript(emulator, command.script, script);
  }
  return Outputs(emulator, command.options, status);
}

#if !defined(__mips__)
namespace {

// Finds the MIPS build and what it runs in; false with the message told.
bool FindMips(const Command& command, Mips* mips) {
  std::string folder =
      getenv("TAPEMU_MIPS_DIR")
          ? getenv("TAPEMU_MIPS_DIR")
          : std::filesystem::path(ExecutableFolder()).parent_path().string() + "/mips";
  mips->qemu = OnPath("qemu-mipsel-static");
  mips->emulator = folder + "/tapemu";
  mips->sysroot = folder + "/sysroot";
  std::string missing;
  if (mips->qemu.empty()) {
    missing = "qemu-mipsel-static (Debian package qemu-user-static)";
  } else if (access(mips->emulator.c_str(), X_OK) != 0) {
    missing = "the MIPS build of tapemu, " + mips->emulator;
  } else if (access((mips->sysroot + "/lib").c_str(), R_OK) != 0) {
    missing = "the MIPS build's sysroot, " + mips->sysroot;
  }
  if (missing.empty()) return true;
  fprintf(stderr, "tapemu: cannot run the MIPS TAP %s: missing %s\n", command.tapFile.c_str(),
          missing.c_str());
  return false;
}

// Makes ready what the MIPS run finds on the host, in the run's temporary folder: its disk when
// none is given, the backdrop as a raw frame (the MIPS build has no PNG reader), the frame list.
// Returns an exit status, kPassed when all is ready.
int PrepareMips(Command& command, char** argv, const std::string& temporary, Mips* mips,
                Confinement* c) {
  std::string error;
  if (!command.options.screenshots.empty()) {
    error = PrepareFolder(command.options.screenshots);
    if (!error.empty()) {
      fprintf(stderr, "tapemu: --screenshots: %s\n", error.c_str());
      return kUsage;
    }
  }
  std::string backdrop;
  if (!command.backdrop.empty()) {
    backdrop = temporary + "/backdrop.frame";
    std::vector<uint32_t> pixels;
    int width = 0, height = 0;
    if (!ReadPng(command.backdrop, &pixels, &width, &height, &error) ||
        !WriteFrame(backdrop, pixels.data(), width, height, &error)) {
      fprintf(stderr, "tapemu: --backdrop: %s\n", error.c_str());
      return kUsage;
    }
    c->readable.push_back(backdrop);
  }
  mips->frames = temporary + "/frames";
  int list = open(mips->frames.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
  if (list < 0) {
    fprintf(stderr, "tapemu: cannot make a frame list in %s: %s\n", temporary.c_str(),
            strerror(errno));
    return kNotLoaded;
  }
  close(list);
  c->outputFiles.push_back(mips->frames);
  // The MIPS build opens the trace itself: it is made here, so that it may write just that file.
  if (!command.options.trace.empty()) {
    int trace = open(command.options.trace.c_str(),
                     O_WRONLY | O_CREAT | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0644);
    if (trace >= 0) {
      close(trace);
      c->outputFiles.push_back(command.options.trace);
    }
  }
  c->programs = {mips->qemu};
  std::string folder = FolderOf(mips->emulator);
  c->readable.insert(c->readable.end(), {mips->emulator, mips->sysroot, folder + "/libtap.so",
                                         folder + "/lib", folder + "/firmware"});
  AddLinkTargets(mips->sysroot, &c->readable);

  mips->args = {"qemu-mipsel-static", "-L", mips->sysroot, mips->emulator};
  bool hasDisk = false;
  for (char** arg = argv + 1; *arg != nullptr; arg++) {
    mips->args.push_back(*arg);
    if (arg[1] == nullptr) continue;
    if (strcmp(*arg, "--disk") == 0) hasDisk = true;
    // Every --backdrop given names the one frame: the last one is the one that counts.
    if (strcmp(*arg, "--backdrop") == 0) {
      mips->args.push_back(backdrop);
      arg++;
    }
  }
  if (!hasDisk) mips->args.insert(mips->args.begin() + 4, {"--disk", command.options.disk});
  return kPassed;
}

}  // namespace

// The run of a TAP, in a child process confined before the TAP's code first runs: tapemu itself
// for a PC TAP, qemu with the MIPS build for a MIPS TAP. This process stays outside the
// confinement: it removes the temporary folder (through a Reaper), makes the MIPS build's frames
// PNGs, and tells how the run ended. SIGINT, SIGTERM and SIGHUP go on to the run; once it has
// ended and its PNGs are written, this process ends with the same signal.
int Supervise(Command& command, char** argv) {
  bool mipsTap = ElfMachine(command.tapFile) == 8;
  Mips mips;
  if (mipsTap && !FindMips(command, &mips)) return kNotLoaded;
  std::string error;
  if (!command.options.disk.empty()) {
    error = PrepareDisk(command.options.disk);
    if (!error.empty()) {
      fprintf(stderr, "tapemu: --disk: %s\n", error.c_str());
      return kUsage;
    }
  }
  std::string temporary;
  if (mipsTap || command.options.disk.empty()) {
    // A MIPS run's frames left when this process is killed are made PNGs all the same: this
    // process removes the list once it has made them itself.
    auto frames = [&command, mipsTap](const std::string& folder) {
      std::string list = folder + "/frames";
      if (!mipsTap || access(list.c_str(), F_OK) != 0) return;
      KeepOwnFrames(list, command);
      ConvertFrames(list);
    };
    temporary = MakeRemovedFolder(&error, frames);
    if (temporary.empty()) {
      fprintf(stderr, "tapemu: cannot make a temporary folder: %s\n", error.c_str());
      return kUsage;
    }
  }
  if (command.options.disk.empty()) {
    if (mipsTap) {
      command.options.disk = temporary + "/disk";
      for (const char* folder : {"", "/ProgramFiles", "/DataFiles", "/MediaFiles"})
        mkdir((command.options.disk + folder).c_str(), 0755);
    } else {
      command.options.disk = temporary;
      command.options.removeDisk = true;
    }
  }
  std::string libDir = ExecutableFolder();
  Confinement confinement = RunConfinement(command, libDir);
  if (mipsTap) {
    int status = PrepareMips(command, argv, temporary, &mips, &confinement);
    if (status != kPassed) return status;
  }

  int result[2];
  if (pipe2(result, O_CLOEXEC) != 0) {
    fprintf(stderr, "tapemu: cannot start the run: %s\n", strerror(errno));
    return kInternal;
  }
  sigset_t ending, before;
  sigemptyset(&ending);
  for (int signal : {SIGINT, SIGTERM, SIGHUP}) sigaddset(&ending, signal);
  sigprocmask(SIG_BLOCK, &ending, &before);
  fflush(nullptr);
  pid_t parent = getpid();
  pid_t child = fork();
  if (child == 0) {
    // The run ends with this process, however this one ends.
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (getppid() != parent) _exit(kCrashed);
    sigprocmask(SIG_SETMASK, &before, nullptr);
    close(result[0]);
    TellResultOn(result[1]);
    if (!mipsTap) {
      int status = RunTap(command, &confinement);
      TellResult(status);
      exit(status);
    }
    if (Confine(confinement, &error) == Confined::kFailed) {
      fprintf(stderr, "tapemu: %s\n", error.c_str());
      TellResult(kInternal);
      _exit(kInternal);
    }
    // The one descriptor the MIPS build inherits beside its standard ones (and the live page's).
    int tell = fcntl(result[1], F_DUPFD, 10);
    setenv("TAPEMU_RESULT", std::to_string(tell).c_str(), 1);
    setenv("TAPEMU_FRAMES", mips.frames.c_str(), 1);
    if (!command.backdrop.empty()) setenv("TAPEMU_BACKDROP", command.backdrop.c_str(), 1);
    std::vector<char*> args;
    for (std::string& arg : mips.args) args.push_back(arg.data());
    args.push_back(nullptr);
    execv(mips.qemu.c_str(), args.data());
    fprintf(stderr, "tapemu: cannot run the MIPS emulator %s under qemu-mipsel-static: %s\n",
            mips.emulator.c_str(), strerror(errno));
    TellResult(kNotLoaded);
    _exit(kNotLoaded);
  }
  close(result[1]);
  runner = child;
  struct sigaction forward = {};
  forward.sa_handler = Forward;
  for (int signal : {SIGINT, SIGTERM, SIGHUP}) sigaction(signal, &forward, nullptr);
  sigprocmask(SIG_SETMASK, &before, nullptr);
  if (child < 0) {
    fprintf(stderr, "tapemu: cannot start the run: %s\n", strerror(errno));
    return kInternal;
  }
  if (command.liveChild) {
    close(3);
    close(4);
  }
  int status = 0;
  while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  runner = -1;
  char told = 0;
  fcntl(result[0], F_SETFL, O_NONBLOCK);
  bool wasTold = read(result[0], &told, 1) == 1;
  close(result[0]);
  bool shotsWritten = true;
  if (mipsTap) {
    KeepOwnFrames(mips.frames, command);
    shotsWritten = ConvertFrames(mips.frames);
  }
  if (forwarded != 0) {
    signal(forwarded, SIG_DFL);
    raise(forwarded);
  }
  // A screenshot that could not be made turns a pass into a failed output.
  if (WIFEXITED(status) && wasTold && WEXITSTATUS(status) == told)
    return told == kPassed && !shotsWritten ? int(kUsage) : told;
  if (WIFEXITED(status)) {
    fprintf(stderr, "tapemu: the TAP ended the process (exit %d) before the run ended\n",
            WEXITSTATUS(status));
  } else {
    fprintf(stderr, "tapemu: the TAP's process was killed by signal %d (%s)\n", WTERMSIG(status),
            sigabbrev_np(WTERMSIG(status)) != nullptr ? sigabbrev_np(WTERMSIG(status)) : "?");
  }
  return kCrashed;
}
#endif

}  // namespace emu
