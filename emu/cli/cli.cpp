#include "cli/cli.h"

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
#include <optional>
#include <set>
#include <string_view>

#include "cli/confine.h"
#include "cli/goldens.h"
#include "core/file_id.h"
#include "core/number.h"
#include "core/png_file.h"
#include "core/runtime_folders.h"
#include "core/watch.h"
#include "le.h"
#include "live/live.h"
#include "script/script.h"
#if !defined(__mips__)
#include "live/serve.h"
#endif

namespace emu {

namespace {

constexpr char kUsageLine[] = "usage: tapemu [options] TAPFILE [SCRIPT]";

// names one after another, wrapped before column 98 with lines that begin with indent.
std::string Wrapped(const std::vector<std::string>& names, const std::string& indent) {
  std::string text = indent;
  size_t column = indent.size();
  for (const std::string& name : names) {
    if (column + 1 + name.size() > 98) {
      text += "\n" + indent;
      column = indent.size();
    }
    text += " " + name;
    column += 1 + name.size();
  }
  return text;
}

// The usage text, with the host call names that "expect call" and "--fail" take.
std::string UsageText() {
  std::string calls = Wrapped(HostCallNames(), " ");
  return std::string(kUsageLine) +
         "\n"
         "  --disk DIR         the receiver's disk, made when missing (default: a fresh temporary\n"
         "                     folder, removed afterwards)\n"
         "  --lang N           on-screen language, TAP_GetSystemVar(1): 0 English, 2 German\n"
         "                     (default 0)\n"
         "  --sysid N          TAP_GetSystemId() (default 0)\n"
         "  --model 'ID NAME REMOTE'\n"
         "                     a model of the model table "
         "\"/ProgramFiles/Settings/FirmwareTMS.dat\",\n"
         "                     written before the start; repeat it for more, in file order\n"
         "                     (--sysid 0x1234 --model '0x1234 TRF-2400 2': remote type 2)\n"
         "  --chdir-ok V       what TAP_Hdd_ChangeDir returns on success, 0 or 1 (default 0)\n"
         "  --start-folder DIR the TAP's current folder at its start (default /ProgramFiles)\n"
         "  --utf8             the firmware keeps its names in UTF-8\n"
         "  --without GROUP    leave out firmware symbols: tasks, osd, media, or one symbol\n"
         "  --tick-start N     first value of TAP_GetTick (default 0)\n"
         "  --rate R           blocks a playback advances per tick (default 1)\n"
         "  --start-delay T    ticks a new playback reports no position (default 10)\n"
         "  --block-size B     bytes per block (default 9024)\n"
         "  --pts LIST         pseudo-terminals that open, e.g. 1,3\n"
         "  --screenshots DIR  a PNG of the screen at every TAP_Osd_Sync\n"
         "  --trace FILE       every host call as a JSON line (FILE may not be the TAP, the\n"
         "                     script or the backdrop)\n"
         "  --fail CALL[@N]    the host call CALL fails as the firmware fails it (no handle, 0 "
         "items,\n"
         "                     nothing created, removed or started, the folder unchanged, no "
         "block,\n"
         "                     no event queued)\n"
         "                     at its Nth call of the run, restarts included, or at every call;\n"
         "                     repeatable. CALL is one of\n" +
         Wrapped(FailingCalls(), std::string(20, ' ')) +
         "\n"
         "  --backdrop PNG     the picture behind the screen while something plays, at most\n"
         "                     " +
         std::to_string(kMaxPictureSide) + " x " + std::to_string(kMaxPictureSide) +
         " pixels (default: a stand-in painted for the file and\n"
         "                     its position)\n"
         "  --timeout S        end the run when a call into the TAP has not returned after S\n"
         "                     seconds (found within 2 S; default: wait for ever)\n"
         "  --narrate          tell every step of the script as a viewer would\n"
         "  --update-goldens   expect screen writes the screen over each golden picture it does\n"
         "                     not match (or that is missing), and holds\n"
         "  --serve [ADDR:]PORT\n"
         "                     the receiver live as a web page, in real time, on 127.0.0.1\n"
         "                     unless ADDR is given; PORT 0 takes a free one (no script)\n"
         "  --help             this text\n"
         "Numbers are decimal or 0x hex. A tick is 1/100 s.\n"
         "\n"
         "Script commands, one a line, in a script of at most " +
         std::to_string(kMaxScriptBytes >> 20) +
         " MiB. A word that begins with #\n"
         "starts a comment, except in a TEXT or a FILE, which runs to the end of the line as it\n"
         "stands, # and spaces included.\n"
         "  file PATH [blocks=N] [inf] [nav]     folder PATH\n"
         "  put PATH HEX...                      puttext PATH TEXT\n"
         "  play PATH [at=B] [rate=R] [grow=G] [usb] [norecord]\n"
         "  stop   key CODE...   wait T   restart   screenshot FILE\n"
         "  event CODE [P1 [P2]]   state STATE SUBSTATE   remove PATH\n"
         "  language N                           the menu language, as --lang (a TAP reads it "
         "when\n"
         "                                       it starts)\n"
         "  startlength on|off                   while a playback starts, report its length at\n"
         "                                       once, its position 0 until the start delay ends\n"
         "  takekey CODE                         the next key of CODE that the TAP generates is\n"
         "                                       taken before the TAP sees it, as a plug-in\n"
         "                                       seeing keys first would take it; the firmware\n"
         "                                       still acts on it (Stop ends the playback)\n"
         "  expect playing PATH [block=N] [block>=N] [mode=M]   expect stopped\n"
         "  expect exists|absent PATH   expect size PATH N\n"
         "  expect bytes PATH HEX...    expect text PATH TEXT\n"
         "  expect dialog shown|hidden  expect pixel X Y AARRGGBB\n"
         "  expect filelist open|closed expect consumed   expect passed [CODE]\n"
         "  expect call|nocall NAME [ARG...]   expect terminal N TEXT\n"
         "  expect screen FILE.png [tolerance=N]\n"
         "                                       the screen matches the PNG (relative to the\n"
         "                                       script's folder), each channel within N (default\n"
         "                                       0); otherwise FILE.seen.png gets the screen and\n"
         "                                       FILE.diff.png its differences in red\n"
         "play ... norecord: the play information names no open-file record; a file name of 128\n"
         "bytes or more (a recording's with \".inf\") fills the record's name field, "
         "unterminated.\n"
         "event: any event code (16-bit) and parameters, straight to the TAP's handler; the\n"
         "firmware does not act on the result. state: TAP_GetState reports STATE and SUBSTATE "
         "until\n"
         "the TAP calls TAP_ExitNormal or TAP_EnterNormal (normal is 0 31). remove: a file, or a\n"
         "folder with everything in it, gone from the disk. expect consumed|passed: the result of\n"
         "the last key or event.\n"
         "PATHs are TAP paths from the disk's root. TEXT, PATH and ARG take the escapes \\r \\n "
         "\\t\n"
         "\\\\ and \\xHH (\"\\x20\" is a space). Keys the firmware acts on when the TAP passes "
         "them\n"
         "on: 0x1003C (Stop) ends the playback, 0x10042 (the play-list key) opens the file list,\n"
         "which takes the next key. Other keys of the remote: 0x1000F up, 0x10015 down,\n"
         "0x10047 left, 0x10048 right, 0x1001E OK, 0x10017 Exit. The host calls that expect call\n"
         "takes:\n" +
         calls +
         "\n"
         "\n"
         "What stays inside the disk: every TAP path and the script's PATHs (no .., symbolic link\n"
         "or file with a second hard link leads out; a device, FIFO or socket is refused too). A\n"
         "PATH has at most " +
         std::to_string(Disk::kMaxPath) + " bytes, " + std::to_string(Disk::kMaxName) +
         " in one name. A screenshot never replaces\n"
         "the TAP, the script or the backdrop, nor a folder or device; one that cannot be\n"
         "written leaves what was there. A TAP can still reach this machine's C library\n"
         "through dlsym, so the process that runs it (tapemu's child, or qemu for a MIPS TAP)\n"
         "is confined with Landlock before the TAP's code first runs. It may only read, write,\n"
         "make and remove files and folders in the disk (no links, device nodes, FIFOs or\n"
         "sockets); make, write, replace and remove files in the --screenshots folder and in the\n"
         "folder of each screenshot FILE and expect screen FILE (and below them); write\n"
         "the --trace file; read the TAP, the script, its golden pictures, tapemu's libraries,\n"
         "the MIPS build and its sysroot, the system's libraries\n"
         "and its own /proc entry; use /dev/null; run qemu-mipsel-static. Where the kernel knows\n"
         "them, it binds and connects to no TCP port and sends no signal outside its own\n"
         "processes. Not confined: tapemu's own process that waits for the run (it makes the MIPS\n"
         "build's PNGs and removes the temporary disk), the --serve server, the files the run\n"
         "holds open from its start (the trace, the standard streams), CPU and memory. On a\n"
         "kernel without Landlock tapemu says so in one line and runs the TAP unconfined.\n"
         "\n"
         "Environment: TAPEMU_MIPS_DIR, the folder of the MIPS build that runs a MIPS TAP under\n"
         "qemu-mipsel-static (default: ../mips beside tapemu in its build folder, lib/tapemu/mips\n"
         "in an installed tree); TMPDIR, where a run's temporary disk goes.\n"
         "\n"
         "Exit status: 0 all held, 1 an expectation failed, 2 script or option error (also a\n"
         "trace or screenshot that could not be written),\n"
         "3 the TAP cannot be loaded, 4 the TAP crashed, exited, ended the process or did not\n"
         "return,\n"
         "5 tapemu itself failed.\n";
}

const char kModelTablePath[] = "/ProgramFiles/Settings/FirmwareTMS.dat";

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
                              const std::function<void(const std::string&)>& lastly = nullptr) {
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
      std::string{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()},
      command.script, command.updateGoldens);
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
  GrantGoldens(command, &c);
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
    script.updateGoldens = command.updateGoldens;
    // Narration and the TAP's own output interleave in order.
    if (command.narrate) setvbuf(stdout, nullptr, _IOLBF, 0);
    status = RunScript(emulator, command.script, script);
  }
  return Outputs(emulator, command.options, status);
}

#if !defined(__mips__)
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
  if (!PrepareGoldenFrames(command, temporary + "/goldens", c)) return kUsage;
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
  std::string libDir = RuntimeFolder();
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

}  // namespace

bool ParseCommand(const std::vector<std::string>& args, Command* command, std::string* error) {
  Options& o = command->options;
  std::vector<std::string> positional;
  for (size_t i = 0; i < args.size(); i++) {
    const std::string& arg = args[i];
    // Every word that starts with '-' is an option, so that a mistyped one such as -h is not
    // taken for the TAP file.
    if (arg.empty() || arg[0] != '-') {
      positional.push_back(arg);
      continue;
    }
    if (arg == "--utf8") {
      o.utf8 = true;
      continue;
    }
    if (arg == "--narrate") {
      command->narrate = true;
      continue;
    }
    if (arg == "--update-goldens") {
      command->updateGoldens = true;
      continue;
    }
    if (arg == "--live-child") {
      command->liveChild = true;
      continue;
    }
    if (arg == "--help") {
      command->help = true;
      return true;
    }
    static const std::set<std::string> valued = {
      "--disk",
      "--lang",
      "--sysid",
      "--model",
      "--chdir-ok",
      "--start-folder",
      "--without",
      "--tick-start",
      "--rate",
      "--start-delay",
      "--block-size",
      "--pts",
      "--screenshots",
      "--trace",
      "--fail",
      "--timeout",
      "--backdrop",
#if !defined(__mips__)
      "--serve",
#endif
    };
    if (!valued.count(arg)) {
      *error = "unknown option " + arg;
      return false;
    }
    if (i + 1 >= args.size()) {
      *error = arg + " needs a value";
      return false;
    }
    const std::string& value = args[++i];
    std::optional<uint32_t> number = ParseNumber(value);
    bool numeric = number.has_value();
    uint32_t n = number.value_or(0);
    auto need = [&](bool ok) {
      if (!ok) *error = "bad value for " + arg + ": " + value;
      return ok;
    };
    if (arg == "--disk") {
      o.disk = value;
    } else if (arg == "--lang") {
      if (!need(numeric)) return false;
      o.language = n;
    } else if (arg == "--sysid") {
      if (!need(numeric)) return false;
      o.systemId = n;
    } else if (arg == "--model") {
      Model model;
      std::string why;
      if (!ParseModel(value, &model, &why)) {
        *error = "bad value for --model: " + why;
        return false;
      }
      command->models.push_back(model);
    } else if (arg == "--chdir-ok") {
      if (!need(numeric && n <= 1)) return false;
      o.chdirSuccess = int32_t(n);
    } else if (arg == "--start-folder") {
      if (!need(!value.empty() && value[0] == '/')) return false;
      o.startFolder = *Disk::Normalize("/", value.c_str());
    } else if (arg == "--without") {
      auto group = FirmwareGroups().find(value);
      if (group != FirmwareGroups().end()) {
        o.without.insert(group->second.begin(), group->second.end());
      } else {
        const auto& all = FirmwareSymbols();
        if (!need(std::find(all.begin(), all.end(), value) != all.end())) return false;
        o.without.insert(value);
      }
    } else if (arg == "--tick-start") {
      if (!need(numeric)) return false;
      o.tickStart = n;
    } else if (arg == "--rate") {
      if (!need(numeric)) return false;
      o.rate = n;
    } else if (arg == "--start-delay") {
      if (!need(numeric)) return false;
      o.startDelay = n;
    } else if (arg == "--block-size") {
      if (!need(numeric && n > 0)) return false;
      o.blockSize = n;
    } else if (arg == "--pts") {
      size_t at = 0;
      while (at <= value.size()) {
        size_t end = value.find(',', at);
        if (end == std::string::npos) end = value.size();
        auto terminal = ParseNumber(std::string_view(value).substr(at, end - at));
        if (!need(terminal && *terminal < 1000)) return false;
        o.pts.insert(int(*terminal));
        at = end + 1;
      }
    } else if (arg == "--screenshots") {
      o.screenshots = value;
    } else if (arg == "--trace") {
      o.trace = value;
    } else if (arg == "--fail") {
      size_t at = value.find('@');
      std::string call = value.substr(0, at);
      std::optional<uint32_t> nth =
          at == std::string::npos ? 0 : ParseNumber(std::string_view(value).substr(at + 1));
      const auto& calls = FailingCalls();
      bool known = std::find(calls.begin(), calls.end(), call) != calls.end();
      if (!need(known && nth && (at == std::string::npos || *nth > 0))) return false;
      o.fail[call].insert(*nth);
    } else if (arg == "--timeout") {
      if (!need(numeric)) return false;
      command->timeout = n;
    } else if (arg == "--backdrop") {
      command->backdrop = value;
#if !defined(__mips__)
    } else if (arg == "--serve") {
      ServeAddress address;
      if (!ParseServeAddress(value, &address, error)) return false;
      command->serve = value;
#endif
    }
  }
  if (positional.empty() || positional.size() > 2) {
    *error = "give a TAP file and at most one script";
    return false;
  }
  if (std::find(positional.begin(), positional.end(), "") != positional.end()) {
    *error = positional[0].empty() ? "the TAP file's name is empty" : "the script's name is empty";
    return false;
  }
  command->tapFile = positional[0];
  if (positional.size() == 2) command->script = positional[1];
  if (!command->serve.empty() && !command->script.empty()) {
    *error = "--serve runs no script";
    return false;
  }
  return true;
}

int RunCommand(int argc, char** argv) {
  Command command;
  std::string error;
  bool parsed = ParseCommand(std::vector<std::string>(argv + 1, argv + argc), &command, &error);
  if (!parsed) {
    fprintf(stderr, "tapemu: %s\n%s; tapemu --help lists the options\n", error.c_str(), kUsageLine);
    return kUsage;
  }
  if (command.help) {
    fputs(UsageText().c_str(), stdout);
    return kPassed;
  }
  std::map<FileId, std::string> inputs = Inputs(command);
  if (auto trace = IdOf(command.options.trace); trace && inputs.count(*trace) != 0) {
    fprintf(stderr, "tapemu: --trace: %s is %s\n", command.options.trace.c_str(),
            inputs[*trace].c_str());
    return kUsage;
  }
#if defined(__mips__)
  // Run by the PC front end, which confined this process and waits for the result.
  if (const char* fd = getenv("TAPEMU_RESULT")) {
    TellResultOn(atoi(fd));
    unsetenv("TAPEMU_RESULT");
  }
  // The PC front end names the disk it prepared; run alone under qemu, this build makes its own.
  int status = kPassed;
  if (!command.options.disk.empty()) {
    error = PrepareDisk(command.options.disk);
    if (!error.empty()) {
      fprintf(stderr, "tapemu: --disk: %s\n", error.c_str());
      status = kUsage;
    }
  } else {
    command.options.disk = MakeRemovedFolder(&error);
    command.options.removeDisk = true;
    if (command.options.disk.empty()) {
      fprintf(stderr, "tapemu: cannot make a disk: %s\n", error.c_str());
      status = kUsage;
    }
  }
  if (status == kPassed) status = RunTap(command, nullptr);
  TellResult(status);
  return status;
#else
  if (command.serve.empty()) return Supervise(command, argv);
  std::vector<std::string> args;
  if (!command.options.disk.empty()) {
    error = PrepareDisk(command.options.disk);
    if (!error.empty()) {
      fprintf(stderr, "tapemu: --disk: %s\n", error.c_str());
      return kUsage;
    }
  } else {
    command.options.disk = MakeRemovedFolder(&error);
    if (command.options.disk.empty()) {
      fprintf(stderr, "tapemu: cannot make a disk: %s\n", error.c_str());
      return kUsage;
    }
    // Every emulator process of the server, after a restart too, runs on this one disk.
    for (const char* folder : {"/ProgramFiles", "/DataFiles", "/MediaFiles"})
      mkdir((command.options.disk + folder).c_str(), 0755);
    args = {"--disk", command.options.disk};
  }
  ServeAddress address;
  ParseServeAddress(command.serve, &address, &error);
  for (int i = 1; i < argc; i++) {
    if (strcmp(argv[i], "--serve") == 0)
      i++;
    else
      args.push_back(argv[i]);
  }
  return Serve(address, args);
#endif
}

}  // namespace emu
