#include "cli/supervisor.h"

#include <dirent.h>
#include <elf.h>
#include <fcntl.h>
#include <poll.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>

#include "cli/confine.h"
#include "cli/goldens.h"
#include "core/png_file.h"
#include "core/runtime_folders.h"
#include "core/terminal_text.h"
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
  struct stat info;
  bool missing = stat(disk.c_str(), &info) != 0 && errno == ENOENT;
  std::string error = PrepareFolder(disk);
  // A disk made here is a receiver's new disk, with its folders: a TAP starts in one of them.
  if (error.empty() && missing) MakeReceiverFolders(disk);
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
namespace {

// Where the confined run writes its outputs in its private folder, for the supervisor to put
// in place: the --screenshots PNGs, each script screenshot by its place in the script, the trace.
std::string ShotsIn(const std::string& outputs) { return outputs + "/shots"; }
std::string ScriptShotIn(const std::string& outputs, size_t index) {
  return outputs + "/shot-" + std::to_string(index) + ".png";
}
std::string TraceIn(const std::string& outputs) { return outputs + "/trace"; }

// The host files that the script's screenshot commands name.
std::vector<std::string> ScriptShots(const Command& command) {
  struct stat info;
  std::string text;
  // A script from standard input is a file here (RunCommand): read again from its start.
  if (command.script.empty() ||
      (command.script == "-" ? fstat(STDIN_FILENO, &info) : stat(command.script.c_str(), &info)) !=
          0 ||
      !S_ISREG(info.st_mode) || !ReadScript(command.script, &text).empty())
    return {};
  return ScreenshotFiles(text, command.script, command.updateGoldens);
}

}  // namespace

std::optional<FileId> scriptInput;

// The files a run reads, which none of its outputs may replace.
std::map<FileId, std::string> Inputs(const Command& command) {
  std::map<FileId, std::string> inputs;
  for (const auto& [path, what] : {std::pair{command.tapFile, "the TAP file"},
                                   {command.script, "the script"},
                                   {command.backdrop, "the --backdrop picture"}})
    if (auto id = path == "-" ? scriptInput : IdOf(path)) inputs.emplace(*id, what);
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

// Runs the TAP in this process, on the disk its caller prepared; returns the exit status. With
// command.outputs, the screenshots and the trace go to that private folder.
int RunTap(Command& command) {
  std::string error;
  WatchTap(command.timeout);
  // The live page shows a crash in a short line of its own.
  if (!command.liveChild)
    PlaceCrashes(command.options.trace.empty()
                     ? "; --trace FILE records the host calls that led there"
                     : "; the --trace file holds the host calls that led there");

  std::map<std::string, std::string> places;
  const std::string shownShots = command.options.screenshots;
  if (!command.outputs.empty()) {
    if (!command.options.screenshots.empty())
      command.options.screenshots = ShotsIn(command.outputs);
    if (!command.options.trace.empty()) command.options.trace = TraceIn(command.outputs);
    std::vector<std::string> shots = ScriptShots(command);
    for (size_t i = 0; i < shots.size(); i++)
      places.emplace(shots[i], ScriptShotIn(command.outputs, i));
  }
  Emulator emulator(command.options);
  if (!emulator.setupError().empty()) {
    fprintf(stderr, "tapemu: %s\n", emulator.setupError().c_str());
    return kUsage;
  }
  emulator.screen().SetInputs(Inputs(command));
  emulator.screen().SetShotPlaces(std::move(places));
  // Told by the names the supervisor gives them.
  if (!command.outputs.empty()) emulator.screen().SetShotFolderShown(shownShots);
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
    std::string picture = command.backdrop;
#if defined(__mips__)
    // This build reads the picture as the raw frame that the supervisor made of it.
    if (const char* frame = getenv("TAPEMU_BACKDROP")) picture = frame;
#endif
    if (!ReadPng(picture, &pixels, &width, &height, &error)) {
      fprintf(stderr, "tapemu: --backdrop: %s\n", error.c_str());
      return kUsage;
    }
    emulator.screen().SetBackdrop(pixels, width, height);
  }
  if (!emulator.Load(command.tapFile, &error)) {
    fprintf(stderr, "tapemu: %s\n", error.c_str());
    TellRecord(modelsFailed ? kUsage : kNotLoaded, 0, error.c_str());
    return modelsFailed ? kUsage : kNotLoaded;
  }
  if (command.liveChild) return RunLive(emulator, 3, 4);
  int status = kPassed;
  if (!command.script.empty()) {
    ScriptOptions script;
    script.narrate = command.narrate;
    script.updateGoldens = command.updateGoldens;
    script.keepGoing = command.keepGoing;
    // Narration and the TAP's own output interleave in order.
    if (command.narrate) setvbuf(stdout, nullptr, _IOLBF, 0);
    status = RunScript(emulator, command.script, script);
  }
  return Outputs(emulator, command.options, status);
}

#if !defined(__mips__)
namespace {

// The folder a host path lies in ("." for a bare name).
std::string FolderOf(const std::string& path) {
  std::string folder = std::filesystem::path(path).parent_path().string();
  return folder.empty() ? "." : folder;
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

// How the MIPS build runs: under qemu, in the MIPS build's folder, with the same arguments.
struct Mips {
  std::string qemu;
  std::string emulator;
  std::string sysroot;
};

constexpr char kMipsFolderHint[] = " (TAPEMU_MIPS_DIR names the folder of the MIPS build)";

// Finds the MIPS build and what it runs in; false with the message told.
bool FindMips(const Command& command, Mips* mips) {
  std::string folder = MipsFolder();
  mips->qemu = OnPath("qemu-mipsel-static");
  mips->emulator = folder + "/tapemu";
  mips->sysroot = folder + "/sysroot";
  std::string missing;
  if (mips->qemu.empty()) {
    missing = "qemu-mipsel-static (Debian package qemu-user-static)";
  } else if (access(mips->emulator.c_str(), X_OK) != 0) {
    missing = "the MIPS build of tapemu, " + mips->emulator + kMipsFolderHint;
  } else if (access((mips->sysroot + "/lib").c_str(), R_OK) != 0) {
    missing = "the MIPS build's sysroot, " + mips->sysroot + kMipsFolderHint;
  }
  if (missing.empty()) return true;
  fprintf(stderr, "tapemu: cannot run the MIPS TAP %s: missing %s\n", command.tapFile.c_str(),
          missing.c_str());
  return false;
}

// The most processes the run may have at once, the TAP's children included, and the address
// space each may take (qemu reserves the MIPS guest's 4 GiB beside its own).
constexpr int kMaxProcesses = 32;
constexpr uint64_t kMaxMemory = 2ull << 30;
constexpr uint64_t kMaxMipsMemory = 8ull << 30;

// The program interpreter a dynamically linked program names (its loader, which the exec opens
// as it opens the program); empty for none.
std::string Interpreter(const std::string& program) {
  std::ifstream file(program, std::ios::binary);
  Elf64_Ehdr header;
  if (!file.read(reinterpret_cast<char*>(&header), sizeof header) ||
      memcmp(header.e_ident, ELFMAG, SELFMAG) != 0 || header.e_ident[EI_CLASS] != ELFCLASS64)
    return "";
  for (int i = 0; i < header.e_phnum && i < 64; i++) {
    Elf64_Phdr segment;
    file.seekg(std::streamoff(header.e_phoff + uint64_t(i) * header.e_phentsize));
    if (!file.read(reinterpret_cast<char*>(&segment), sizeof segment)) return "";
    if (segment.p_type != PT_INTERP || segment.p_filesz == 0 || segment.p_filesz > 4096) continue;
    std::string path(segment.p_filesz, '\0');
    file.seekg(std::streamoff(segment.p_offset));
    if (!file.read(path.data(), std::streamsize(path.size()))) return "";
    return path.c_str();
  }
  return "";
}

// What every run of a TAP may read and write, in either build.
Confinement RunConfinement(const Command& command, const std::string& libDir,
                           const std::string& outputs) {
  Confinement c;
  c.disk = {command.options.disk};
  c.outputFolders = {outputs};
  if (!command.options.screenshots.empty()) c.outputFolders.push_back(ShotsIn(outputs));
  c.readable = {command.tapFile,  libDir + "/libtap.so",
                libDir + "/lib",  libDir + "/firmware",
                "/lib",           "/lib64",
                "/usr/lib",       "/usr/lib64",
                "/usr/local/lib", "/etc/ld.so.cache",
                "/etc/localtime", "/proc/self",
                "/dev/null"};
  c.outputFiles = {"/dev/null"};
  // A script from standard input is read through the descriptor: no file named "-" is granted.
  if (!command.script.empty() && command.script != "-") c.readable.push_back(command.script);
  if (!command.backdrop.empty()) c.readable.push_back(command.backdrop);
  GrantGoldens(command, &c);
  return c;
}

// The MIPS run writes the frame list, so a TAP could name any path in it: only the frames of the
// run's own outputs stay listed.
void KeepOwnFrames(const std::string& listFile, const Command& command,
                   const std::string& outputs) {
  size_t shots = ScriptShots(command).size();
  std::string sync = ShotsIn(outputs) + "/sync-";
  std::string kept, path;
  std::ifstream list(listFile);
  while (std::getline(list, path)) {
    std::string number = path.size() > sync.size() + 4 && path.compare(0, sync.size(), sync) == 0
                             ? path.substr(sync.size(), path.size() - sync.size() - 4)
                             : "";
    bool synced = !command.options.screenshots.empty() && !number.empty() &&
                  number.find_first_not_of("0123456789") == std::string::npos &&
                  path.compare(path.size() - 4, 4, ".png") == 0;
    bool scripted = false;
    for (size_t i = 0; i < shots && !scripted; i++) scripted = path == ScriptShotIn(outputs, i);
    if (synced || scripted) kept += path + "\n";
  }
  std::ofstream(listFile, std::ios::trunc) << kept;
}

// The most this process reads of one output the run left: a screenshot is a few hundred KiB, the
// longest trace of a test a few MiB.
constexpr off_t kMaxOutput = off_t(1) << 30;

// The bytes of a regular file the run left in its private folder (no link followed); false when
// there is none, or one too large (told in *error).
bool TakeOutput(const std::string& path, std::string* bytes, std::string* error) {
  int fd = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return false;
  struct stat info;
  bool regular = fstat(fd, &info) == 0 && S_ISREG(info.st_mode);
  if (regular && info.st_size > kMaxOutput) {
    *error = "the run's output is larger than " + std::to_string(kMaxOutput >> 20) + " MiB";
    regular = false;
  }
  char buffer[65536];
  ssize_t n = 0;
  while (regular && bytes->size() <= size_t(kMaxOutput) &&
         (n = read(fd, buffer, sizeof buffer)) != 0) {
    if (n > 0) bytes->append(buffer, size_t(n));
    if (n < 0 && errno != EINTR) regular = false;
  }
  close(fd);
  unlink(path.c_str());
  return regular && bytes->size() <= size_t(kMaxOutput);
}

// Puts the run's finished outputs where the user named them, each written beside and renamed
// over what was there. False when one could not be (told on stderr).
bool PlaceOutputs(const Command& command, const std::string& outputs) {
  std::map<FileId, std::string> inputs = Inputs(command);
  bool all = true;
  auto place = [&](const std::string& from, const std::string& to, const char* what,
                   bool emptyRemoves = false) {
    std::string bytes, error;
    if (!TakeOutput(from, &bytes, &error)) {
      if (error.empty()) return;
      fprintf(stderr, "tapemu: %scannot write %s: %s\n", what, to.c_str(), error.c_str());
      all = false;
      return;
    }
    auto id = IdOf(to);
    // No picture is empty: the run asks for the one an earlier failure left to go
    // (Screen::Unshoot).
    struct stat info;
    if (emptyRemoves && bytes.empty()) {
      if ((!id || inputs.count(*id) == 0) && lstat(to.c_str(), &info) == 0 && S_ISREG(info.st_mode))
        unlink(to.c_str());
      return;
    }
    if (id && inputs.count(*id) != 0) error = "cannot write " + to + ": it is " + inputs.at(*id);
    if (!error.empty() || !ReplaceFile(to, bytes, &error)) {
      fprintf(stderr, "tapemu: %s%s\n", what, error.c_str());
      all = false;
    }
  };
  if (!command.options.screenshots.empty()) {
    std::vector<std::string> names;
    if (DIR* folder = opendir(ShotsIn(outputs).c_str())) {
      while (dirent* entry = readdir(folder)) {
        std::string name = entry->d_name;
        if (name.size() == 13 && name.compare(0, 5, "sync-") == 0 &&
            name.compare(9, 4, ".png") == 0 &&
            name.substr(5, 4).find_first_not_of("0123456789") == std::string::npos)
          names.push_back(name);
      }
      closedir(folder);
    }
    std::sort(names.begin(), names.end());
    for (const std::string& name : names)
      place(ShotsIn(outputs) + "/" + name, command.options.screenshots + "/" + name, "");
  }
  std::vector<std::string> shots = ScriptShots(command);
  for (size_t i = 0; i < shots.size(); i++) place(ScriptShotIn(outputs, i), shots[i], "", true);
  if (!command.options.trace.empty()) place(TraceIn(outputs), command.options.trace, "--trace: ");
  return all;
}

volatile sig_atomic_t forwarded = 0;  // the signal that ended the run from outside
volatile pid_t runner = -1;

void Forward(int signal) {
  forwarded = signal;
  if (runner > 0) kill(runner, signal);
}

// Makes ready what the MIPS run finds on the host, in the run's temporary folder: the backdrop as
// a raw frame (the MIPS build has no PNG reader) and the frame list. Returns an exit status,
// kPassed when all is ready; the run's arguments in *args, its environment in *environment.
int PrepareMips(Command& command, char** argv, const std::string& temporary,
                const std::string& outputs, const Mips& mips, Confinement* c,
                std::vector<std::string>* args, std::vector<std::string>* environment) {
  std::string error;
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
    environment->push_back("TAPEMU_BACKDROP=" + backdrop);
  }
  std::string frames = outputs + "/frames";
  int list = open(frames.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
  if (list < 0) {
    fprintf(stderr, "tapemu: cannot make a frame list in %s: %s\n", temporary.c_str(),
            strerror(errno));
    return kNotLoaded;
  }
  close(list);
  environment->push_back("TAPEMU_FRAMES=" + frames);
  if (!PrepareGoldenFrames(command, temporary + "/goldens", c)) return kUsage;
  if (const char* goldens = getenv("TAPEMU_GOLDENS"))
    environment->push_back(std::string("TAPEMU_GOLDENS=") + goldens);
  std::string folder = FolderOf(mips.emulator);
  c->readable.insert(c->readable.end(), {mips.emulator, mips.sysroot, folder + "/libtap.so",
                                         folder + "/lib", folder + "/firmware"});
  AddLinkTargets(mips.sysroot, &c->readable);

  // The run reads the last --backdrop's frame; the arguments keep the pictures' names, which no
  // screenshot may replace.
  *args = {"qemu-mipsel-static", "-L", mips.sysroot, mips.emulator};
  for (char** arg = argv + 1; *arg != nullptr; arg++) args->push_back(*arg);
  return kPassed;
}

// The processes below this one, children first, found through /proc (their numbers as this
// machine's /proc knows them).
std::vector<pid_t> Descendants() {
  std::vector<pid_t> found;
  std::vector<std::string> parents = {"/proc/self"};
  while (!parents.empty() && found.size() < 100000) {
    std::string parent = parents.back();
    parents.pop_back();
    DIR* tasks = opendir((parent + "/task").c_str());
    if (tasks == nullptr) continue;
    while (dirent* task = readdir(tasks)) {
      if (task->d_name[0] == '.') continue;
      std::ifstream children(parent + "/task/" + task->d_name + "/children");
      pid_t child;
      while (children >> child) {
        found.push_back(child);
        parents.push_back("/proc/" + std::to_string(child));
      }
    }
    closedir(tasks);
  }
  return found;
}

// How the run ended, as the run's init tells the supervisor.
struct RunEnd {
  int status = 0;         // the run's wait status
  int overProcesses = 0;  // 1: ended for starting more than kMaxProcesses processes
  int watchStopped = 0;   // 1: ended for telling nothing of its --timeout watch for too long
};

// How long the run may tell nothing of its --timeout watch, which tells every period: the
// periods of a loaded machine's slow start (qemu's) and three more.
int64_t WatchSilenceMs(uint32_t timeout) { return (3 * int64_t(timeout) + 5) * 1000; }

volatile pid_t initRun = -1;

void ForwardToRun(int signal) {
  if (initRun > 0) kill(initRun, signal);
}

// The run's descriptors: 0 /dev/null (the sealed script when it is read from standard input), 1
// and 2 the supervisor's pipes, 3 and 4 the live page's when the run is its emulator process, then
// the status pipe, for --junit the records (TAPEMU_RECORDS) and for --timeout the watch's pipe
// (TAPEMU_WATCH). Every other one is closed. Returns the status pipe's number, -1 when they could
// not be set; *recordsAt and *watchAt: the records' and the watch's, -1 for none.
int SetRunDescriptors(int out, int err, int result, bool live, bool scriptInput, int records,
                      int watch, int* recordsAt, int* watchAt) {
  int wanted[8] = {out,    err,     live ? 3 : -1,        live ? 4 : -1,
                   result, records, scriptInput ? 0 : -1, watch};
  int high[8];
  for (int i = 0; i < 8; i++) {
    high[i] = wanted[i] < 0 ? -1 : fcntl(wanted[i], F_DUPFD_CLOEXEC, 100);
    if (wanted[i] >= 0 && high[i] < 0) return -1;
  }
  int input = scriptInput ? high[6] : open("/dev/null", O_RDONLY | O_CLOEXEC);
  int tell = live ? 5 : 3;
  *recordsAt = records < 0 ? -1 : tell + 1;
  *watchAt = watch < 0 ? -1 : std::max(tell, *recordsAt) + 1;
  if (input < 0 || dup2(input, 0) < 0 || dup2(high[0], 1) < 0 || dup2(high[1], 2) < 0 ||
      (live && (dup2(high[2], 3) < 0 || dup2(high[3], 4) < 0)) || dup2(high[4], tell) < 0 ||
      (records >= 0 && dup2(high[5], *recordsAt) < 0) ||
      (watch >= 0 && dup2(high[7], *watchAt) < 0))
    return -1;
  close_range(unsigned(std::max({tell, *recordsAt, *watchAt}) + 1), ~0u, 0);
  return tell;
}

// The run's own process, after the fork: its session, its descriptors, its confinement, its
// bounds, its environment; then the exec. Never returns.
[[noreturn]] void StartRun(const Command& command, const std::string& program,
                           std::vector<std::string> args, std::vector<std::string> environment,
                           const Confinement& confinement, int out, int err, int result, int watch,
                           bool mipsTap) {
  setsid();
  prctl(PR_SET_PDEATHSIG, SIGKILL);
  const char* records = getenv("TAPEMU_RECORDS");
  int recordsAt = -1, watchAt = -1;
  int tell =
      SetRunDescriptors(out, err, result, command.liveChild, command.script == "-",
                        records != nullptr ? atoi(records) : -1, watch, &recordsAt, &watchAt);
  auto fail = [&](const std::string& why) {
    std::string line = "tapemu: " + why + "\n";
    if (write(2, line.data(), line.size()) < 0 || tell < 0) _exit(kInternal);
    char byte = char(kInternal);
    if (write(tell, &byte, 1) < 0) _exit(kInternal);
    _exit(kInternal);
  };
  if (tell < 0) fail(std::string("cannot set the run's descriptors: ") + strerror(errno));
  std::string error;
  if (Confine(confinement, &error) == Confined::kFailed) fail(error);
  rlimit none = {0, 0};
  setrlimit(RLIMIT_CORE, &none);
  rlim_t memory = mipsTap ? kMaxMipsMemory : kMaxMemory;
  rlimit space = {memory, memory};
#if !defined(TAPEMU_SANITIZED)
  // AddressSanitizer's shadow memory takes terabytes of address space.
  setrlimit(RLIMIT_AS, &space);
#else
  (void)space;
#endif
  // The live page's emulator process watches its disk's folders.
  if (!DropCapabilities(&error) || !RefuseSystemCalls(&error, command.liveChild)) fail(error);
  environment.push_back("TAPEMU_RESULT=" + std::to_string(tell));
  if (recordsAt >= 0) environment.push_back("TAPEMU_RECORDS=" + std::to_string(recordsAt));
  if (watchAt >= 0) environment.push_back("TAPEMU_WATCH=" + std::to_string(watchAt));
  std::vector<char*> argv, envp;
  for (std::string& arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);
  for (std::string& entry : environment) envp.push_back(entry.data());
  envp.push_back(nullptr);
  execve(program.c_str(), argv.data(), envp.data());
  fail("cannot run " + program + ": " + strerror(errno));
  _exit(kInternal);
}

// The run's init: the first process of the run's PID namespace when the machine allows one
// (ownPids), else a subreaper. It starts the run, ends every process left when the run ends, when
// there are more than kMaxProcesses, or when the --timeout watch (timeout seconds, its bytes on
// watch; 0 and -1 for none) told nothing for too long, and tells the supervisor how the run ended
// on report.
[[noreturn]] void InitRun(bool ownPids, int report, int watch, uint32_t timeout,
                          const std::function<void()>& start) {
  prctl(PR_SET_PDEATHSIG, SIGKILL);
  if (!ownPids) prctl(PR_SET_CHILD_SUBREAPER, 1);
  // A /proc of the namespace's own, as bubblewrap mounts one: the run finds itself there by the
  // number it knows (AddressSanitizer's leak check reads /proc/PID), and no process outside.
  if (ownPids && unshare(CLONE_NEWNS) == 0 &&
      mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0)
    mount("proc", "/proc", "proc", MS_NOSUID | MS_NODEV | MS_NOEXEC, nullptr);
  sigset_t child, before;
  sigemptyset(&child);
  sigaddset(&child, SIGCHLD);
  sigprocmask(SIG_BLOCK, &child, &before);
  pid_t run = fork();
  if (run == 0) {
    sigprocmask(SIG_SETMASK, &before, nullptr);
    start();
  }
  initRun = run;
  // The init holds nothing of the caller's either, its terminal included.
  int kept[2] = {std::min(report, watch < 0 ? report : watch), std::max(report, watch)};
  if (kept[0] > 0) close_range(0, unsigned(kept[0] - 1), 0);
  if (kept[1] > kept[0] + 1) close_range(unsigned(kept[0] + 1), unsigned(kept[1] - 1), 0);
  close_range(unsigned(kept[1] + 1), ~0u, 0);
  auto told = std::chrono::steady_clock::now();
  struct sigaction forward = {};
  forward.sa_handler = ForwardToRun;
  for (int signal : {SIGINT, SIGTERM, SIGHUP}) sigaction(signal, &forward, nullptr);
  sigprocmask(SIG_SETMASK, &before, nullptr);
  sigprocmask(SIG_BLOCK, &child, nullptr);
  RunEnd end;
  end.status = run < 0 ? W_EXITCODE(kInternal, 0) : 0;
  bool ended = run < 0;
  auto endAll = [&] {
    for (int round = 0; round < 1000; round++) {
      if (ownPids) {
        kill(-1, SIGKILL);
      } else {
        for (pid_t pid : Descendants()) kill(pid, SIGKILL);
      }
      int status;
      pid_t gone;
      while ((gone = waitpid(-1, &status, WNOHANG)) > 0) {
      }
      if (gone < 0 && errno == ECHILD) return;
      usleep(1000);
    }
  };
  while (!ended) {
    timespec wait = {0, 20 * 1000 * 1000};
    sigtimedwait(&child, nullptr, &wait);
    int status;
    pid_t gone;
    while ((gone = waitpid(-1, &status, WNOHANG)) > 0) {
      if (gone != run) continue;
      end.status = status;
      ended = true;
    }
    if (!ended && Descendants().size() > size_t(kMaxProcesses)) {
      end.overProcesses = 1;
      endAll();
      end.status = W_EXITCODE(0, SIGKILL);
      ended = true;
    }
    char beats[64];
    if (watch >= 0 && read(watch, beats, sizeof beats) > 0) told = std::chrono::steady_clock::now();
    if (!ended && watch >= 0 &&
        std::chrono::steady_clock::now() - told >
            std::chrono::milliseconds(WatchSilenceMs(timeout))) {
      end.watchStopped = 1;
      endAll();
      end.status = W_EXITCODE(0, SIGKILL);
      ended = true;
    }
  }
  endAll();
  if (write(report, &end, sizeof end) < 0) _exit(1);
  _exit(0);
}

}  // namespace

// The run of a TAP, confined before the TAP's code first runs: tapemu itself run again for a PC
// TAP, qemu with the MIPS build for a MIPS TAP, below an init of its own. This process runs no
// TAP code: it relays the run's output, puts its screenshots and trace in place, makes the MIPS
// build's frames PNGs, removes the temporary folder (through a Reaper), and tells how the run
// ended. SIGINT, SIGTERM and SIGHUP go on to the run; once it has ended and its outputs are in
// place, this process ends with the same signal.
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
  if (!command.options.screenshots.empty()) {
    error = PrepareFolder(command.options.screenshots);
    if (!error.empty()) {
      fprintf(stderr, "tapemu: --screenshots: %s\n", error.c_str());
      return kUsage;
    }
  }
  if (!command.options.trace.empty() && !Replaceable(command.options.trace, &error)) {
    fprintf(stderr, "tapemu: --trace: %s\n", error.c_str());
    return kUsage;
  }
  // The run's outputs left when this process is killed are put in place all the same.
  auto lastly = [&command, mipsTap](const std::string& folder) {
    std::string outputs = folder + "/out", list = outputs + "/frames";
    if (mipsTap && access(list.c_str(), F_OK) == 0) {
      KeepOwnFrames(list, command, outputs);
      ConvertFrames(list);
    }
    PlaceOutputs(command, outputs);
  };
  std::string temporary = MakeRemovedFolder(&error, lastly);
  if (temporary.empty()) {
    fprintf(stderr, "tapemu: cannot make a temporary folder: %s\n", error.c_str());
    return kUsage;
  }
  std::string outputs = temporary + "/out";
  mkdir(outputs.c_str(), 0700);
  if (!command.options.screenshots.empty()) mkdir(ShotsIn(outputs).c_str(), 0700);
  bool hasDisk = !command.options.disk.empty();
  if (!hasDisk) {
    command.options.disk = temporary + "/disk";
    MakeReceiverFolders(command.options.disk);
  }
  std::string libDir = RuntimeFolder();
  Confinement confinement = RunConfinement(command, libDir, outputs);
  // Only these of the caller's environment reach the run.
  std::vector<std::string> environment = {"TAPEMU_OUTPUTS=" + outputs};
  std::vector<const char*> kept = {"TZ", "TAPEMU_SCRIPT_FILE"};
#if defined(TAPEMU_SANITIZED)
  kept.insert(kept.end(), {"ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS"});
#endif
  for (const char* name : kept)
    if (const char* value = getenv(name)) environment.push_back(std::string(name) + "=" + value);
  std::vector<std::string> args;
  std::string program;
  if (mipsTap) {
    int status =
        PrepareMips(command, argv, temporary, outputs, mips, &confinement, &args, &environment);
    if (status != kPassed) return status;
    program = mips.qemu;
  } else {
    std::error_code failed;
    program = std::filesystem::read_symlink("/proc/self/exe", failed).string();
    args = {argv[0]};
    for (char** arg = argv + 1; *arg != nullptr; arg++) args.push_back(*arg);
  }
  if (!hasDisk) args.insert(args.begin() + (mipsTap ? 4 : 1), {"--disk", command.options.disk});
  confinement.programs = {program};
  if (std::string loader = Interpreter(program); !loader.empty())
    confinement.programs.push_back(loader);

  // One pipe for both streams when they go to one place, so that their lines keep their order.
  struct stat outInfo, errInfo;
  bool oneStream = fstat(1, &outInfo) == 0 && fstat(2, &errInfo) == 0 &&
                   outInfo.st_dev == errInfo.st_dev && outInfo.st_ino == errInfo.st_ino;
  int out[2] = {-1, -1}, err[2] = {-1, -1}, result[2], report[2], watch[2] = {-1, -1};
  if (pipe2(out, O_CLOEXEC) != 0 || (!oneStream && pipe2(err, O_CLOEXEC) != 0) ||
      pipe2(result, O_CLOEXEC) != 0 || pipe2(report, O_CLOEXEC) != 0 ||
      (command.timeout > 0 && pipe2(watch, O_CLOEXEC | O_NONBLOCK) != 0)) {
    fprintf(stderr, "tapemu: cannot start the run: %s\n", strerror(errno));
    return kInternal;
  }
  if (oneStream) err[0] = -1, err[1] = out[1];
  sigset_t ending, before;
  sigemptyset(&ending);
  for (int signal : {SIGINT, SIGTERM, SIGHUP}) sigaddset(&ending, signal);
  sigprocmask(SIG_BLOCK, &ending, &before);
  fflush(nullptr);
  // The run's init is the first process of a PID namespace of its own where the machine allows
  // one: the run can name no process outside, and all of it ends with the init.
  bool ownPids = true;
  pid_t init = pid_t(syscall(SYS_clone, CLONE_NEWPID | SIGCHLD, nullptr, nullptr, nullptr, 0));
  if (init < 0) {
    ownPids = false;
    init = fork();
  }
  confinement.ownPids = ownPids;
  if (init == 0) {
    sigprocmask(SIG_SETMASK, &before, nullptr);
    close(result[0]);
    close(report[0]);
    close(out[0]);
    if (err[0] >= 0) close(err[0]);
    InitRun(ownPids, report[1], watch[0], command.timeout, [&] {
      close(report[1]);
      if (watch[0] >= 0) close(watch[0]);
      StartRun(command, program, args, environment, confinement, out[1], err[1], result[1],
               watch[1], mipsTap);
    });
  }
  close(result[1]);
  close(report[1]);
  for (int fd : watch)
    if (fd >= 0) close(fd);
  close(out[1]);
  if (err[0] >= 0) close(err[1]);
  runner = init;
  struct sigaction forward = {};
  forward.sa_handler = Forward;
  for (int signal : {SIGINT, SIGTERM, SIGHUP}) sigaction(signal, &forward, nullptr);
  sigprocmask(SIG_SETMASK, &before, nullptr);
  if (init < 0) {
    fprintf(stderr, "tapemu: cannot start the run: %s\n", strerror(errno));
    return kInternal;
  }
  if (command.liveChild) {
    close(3);
    close(4);
  }
  // The run's output, relayed as it comes until the init has told how the run ended and no
  // process holds the pipes.
  signal(SIGPIPE, SIG_IGN);
  RunEnd end;
  bool told = false;
  size_t reported = 0;
  pollfd streams[3] = {{report[0], POLLIN, 0}, {out[0], POLLIN, 0}, {err[0], POLLIN, 0}};
  int targets[3] = {-1, 1, 2};
  bool terminal[3] = {false, isatty(1) == 1, isatty(2) == 1};
  TerminalText shown[3];
  auto relay = [&](int i, const char* bytes, size_t n) {
    std::string text;
    if (terminal[i]) {
      text = n == 0 ? shown[i].End() : shown[i].Shown(bytes, n);
      bytes = text.data();
      n = text.size();
    }
    for (size_t done = 0; done < n && targets[i] >= 0;) {
      ssize_t w = write(targets[i], bytes + done, n - done);
      if (w < 0 && errno == EINTR) continue;
      if (w <= 0) targets[i] = -1;  // gone: the rest is read and dropped
      if (w > 0) done += size_t(w);
    }
  };
  for (;;) {
    int open = 0;
    for (const pollfd& stream : streams) open += stream.fd >= 0;
    if (open == 0) break;
    if (poll(streams, 3, -1) < 0) {
      if (errno == EINTR) continue;
      break;
    }
    for (int i = 0; i < 3; i++) {
      if (streams[i].fd < 0 || streams[i].revents == 0) continue;
      char buffer[65536];
      ssize_t n = i == 0 ? read(streams[i].fd, reinterpret_cast<char*>(&end) + reported,
                                sizeof end - reported)
                         : read(streams[i].fd, buffer, sizeof buffer);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) {
        close(streams[i].fd);
        streams[i].fd = -1;
        relay(i, nullptr, 0);
        continue;
      }
      if (i == 0) {
        reported += size_t(n);
        told = reported == sizeof end;
        continue;
      }
      relay(i, buffer, size_t(n));
    }
  }
  int initStatus = 0;
  while (waitpid(init, &initStatus, 0) < 0 && errno == EINTR) {
  }
  runner = -1;
  int status = told ? end.status : W_EXITCODE(0, SIGKILL);
  char toldByte = 0;
  fcntl(result[0], F_SETFL, O_NONBLOCK);
  bool wasTold = read(result[0], &toldByte, 1) == 1;
  close(result[0]);
  bool shotsWritten = true;
  if (mipsTap) {
    std::string list = outputs + "/frames";
    KeepOwnFrames(list, command, outputs);
    shotsWritten = ConvertFrames(list);
  }
  shotsWritten = PlaceOutputs(command, outputs) && shotsWritten;
  if (forwarded != 0) {
    signal(forwarded, SIG_DFL);
    raise(forwarded);
  }
  if (end.overProcesses) {
    fprintf(stderr, "tapemu: the TAP started more than %d processes\n", kMaxProcesses);
    return kCrashed;
  }
  if (end.watchStopped) {
    fprintf(stderr, "tapemu: the TAP stopped the --timeout watch (nothing told for %lld s)\n",
            static_cast<long long>(WatchSilenceMs(command.timeout) / 1000));
    return kCrashed;
  }
  // A screenshot or trace that could not be put in place turns a pass into a failed output.
  if (WIFEXITED(status) && wasTold && WEXITSTATUS(status) == toldByte)
    return toldByte == kPassed && !shotsWritten ? int(kUsage) : toldByte;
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
