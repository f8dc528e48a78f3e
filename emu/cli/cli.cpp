#include "cli/cli.h"

#include <fcntl.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <string_view>

#include "core/file_id.h"
#include "core/number.h"
#include "core/png_file.h"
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
         "block)\n"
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
         "  expect playing PATH [block=N] [block>=N] [mode=M]   expect stopped\n"
         "  expect exists|absent PATH   expect size PATH N\n"
         "  expect bytes PATH HEX...    expect text PATH TEXT\n"
         "  expect dialog shown|hidden  expect pixel X Y AARRGGBB\n"
         "  expect filelist open|closed expect consumed   expect passed [CODE]\n"
         "  expect call|nocall NAME [ARG...]   expect terminal N TEXT\n"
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
         " in one name. Not inside: screenshot FILE, --trace and\n"
         "--screenshots, which name paths of this machine, and a TAP, which can still reach this\n"
         "machine's C library through dlsym. A screenshot never replaces the TAP, the script or\n"
         "the backdrop, nor a folder or device; one that cannot be written leaves what was there.\n"
         "\n"
         "Exit status: 0 all held, 1 an expectation failed, 2 script or option error (also a\n"
         "trace or screenshot that could not be written),\n"
         "3 the TAP cannot be loaded, 4 the TAP crashed, exited or did not return,\n"
         "5 tapemu itself failed.\n";
}

const char kModelTablePath[] = "/ProgramFiles/Settings/FirmwareTMS.dat";

// Removes the temporary disk however tapemu ends, by a crash, exit() or a kill included: a
// child waits for the end of the pipe, which closes with this process. The folder's name comes
// through the pipe once it is known; none when the disk is the user's.
class Reaper {
 public:
  Reaper() {
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) return;
    fflush(nullptr);
    pid_t child = fork();
    if (child == 0) {
      close(fds[1]);
      int null = open("/dev/null", O_RDWR);
      for (int fd : {0, 1, 2}) dup2(null, fd);
      for (int signal : {SIGINT, SIGTERM, SIGHUP, SIGPIPE}) ::signal(signal, SIG_IGN);
      std::string folder;
      char buffer[256];
      ssize_t n;
      while ((n = read(fds[0], buffer, sizeof buffer)) != 0)
        if (n > 0) folder.append(buffer, size_t(n));
      std::error_code error;
      if (!folder.empty()) std::filesystem::remove_all(folder, error);
      _exit(0);
    }
    close(fds[0]);
    if (child > 0) {
      pipe_ = fds[1];
    } else {
      close(fds[1]);
    }
  }
  void Remove(const std::string& folder) {
    if (pipe_ >= 0 && write(pipe_, folder.data(), folder.size()) < 0) return;
  }

 private:
  int pipe_ = -1;
};

#if !defined(__mips__)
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

bool OnPath(const std::string& program) {
  const char* path = getenv("PATH");
  std::string folders = path != nullptr ? path : "/usr/bin:/bin";
  size_t at = 0;
  while (at <= folders.size()) {
    size_t end = folders.find(':', at);
    if (end == std::string::npos) end = folders.size();
    std::string folder = folders.substr(at, end - at);
    if (access(((folder.empty() ? "." : folder) + "/" + program).c_str(), X_OK) == 0) return true;
    at = end + 1;
  }
  return false;
}

// A MIPS TAP runs in the MIPS build of the emulator, under qemu, with the same arguments; its
// exit status is passed through. Its screenshots come back as raw frames, made PNGs here
// (png_file.h); a screenshot that cannot be made turns a pass into exit 2. The backdrop goes to it
// as a raw frame, its own path in TAPEMU_BACKDROP so that no screenshot replaces it.
int RunUnderQemu(char** argv, const std::string& tapFile, const std::string& backdrop) {
  std::string mips =
      getenv("TAPEMU_MIPS_DIR")
          ? getenv("TAPEMU_MIPS_DIR")
          : std::filesystem::read_symlink("/proc/self/exe").parent_path().parent_path().string() +
                "/mips";
  std::string emulator = mips + "/tapemu";
  std::string sysroot = mips + "/sysroot";
  std::string missing;
  if (!OnPath("qemu-mipsel-static")) {
    missing = "qemu-mipsel-static (Debian package qemu-user-static)";
  } else if (access(emulator.c_str(), X_OK) != 0) {
    missing = "the MIPS build of tapemu, " + emulator;
  } else if (access((sysroot + "/lib").c_str(), R_OK) != 0) {
    missing = "the MIPS build's sysroot, " + sysroot;
  }
  if (!missing.empty()) {
    fprintf(stderr, "tapemu: cannot run the MIPS TAP %s: missing %s\n", tapFile.c_str(),
            missing.c_str());
    return kNotLoaded;
  }
  std::vector<char*> args = {const_cast<char*>("qemu-mipsel-static"), const_cast<char*>("-L"),
                             sysroot.data(), emulator.data()};
  // The MIPS build has no PNG reader: it gets the backdrop as a raw frame.
  char frame[] = "/tmp/tapemu-backdrop-XXXXXX";
  bool converted = false;
  for (char** arg = argv + 1; *arg != nullptr; arg++) {
    args.push_back(*arg);
    if (strcmp(*arg, "--backdrop") != 0 || arg[1] == nullptr || backdrop.empty()) continue;
    std::vector<uint32_t> pixels;
    int width = 0, height = 0;
    std::string error;
    int fd = mkstemp(frame);
    if (fd >= 0) close(fd);
    if (fd < 0 || !ReadPng(backdrop, &pixels, &width, &height, &error) ||
        !WriteFrame(frame, pixels.data(), width, height, &error)) {
      if (fd >= 0) remove(frame);
      fprintf(stderr, "tapemu: --backdrop: %s\n",
              fd < 0 ? "cannot create a frame in /tmp" : error.c_str());
      return kUsage;
    }
    converted = true;
    args.push_back(frame);
    arg++;
  }
  args.push_back(nullptr);

  char frames[] = "/tmp/tapemu-frames-XXXXXX";
  int list = mkstemp(frames);
  if (list < 0) {
    fprintf(stderr, "tapemu: cannot create a frame list in /tmp: %s\n", strerror(errno));
    return kNotLoaded;
  }
  close(list);
  fflush(nullptr);
  pid_t parent = getpid();
  pid_t child = fork();
  if (child == 0) {
    // The MIPS run ends with this one, however this one ends (its disk goes with it).
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (getppid() != parent) _exit(kCrashed);
    setenv("TAPEMU_FRAMES", frames, 1);
    if (converted) setenv("TAPEMU_BACKDROP", backdrop.c_str(), 1);
    execvp(args[0], args.data());
    fprintf(stderr, "tapemu: cannot run the MIPS emulator %s under qemu-mipsel-static: %s\n",
            emulator.c_str(), strerror(errno));
    _exit(kNotLoaded);
  }
  int status = 0;
  while (child > 0 && waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  bool shotsWritten = ConvertFrames(frames);
  if (converted) remove(frame);
  if (child < 0) {
    fprintf(stderr, "tapemu: cannot start qemu: %s\n", strerror(errno));
    return kNotLoaded;
  }
  if (WIFEXITED(status))
    return WEXITSTATUS(status) == kPassed && !shotsWritten ? kUsage : WEXITSTATUS(status);
  fprintf(stderr, "tapemu: the MIPS emulator died of signal %d (%s)\n", WTERMSIG(status),
          strsignal(WTERMSIG(status)));
  return kCrashed;
}
#endif

// The files a run reads, which none of its outputs may replace.
std::map<FileId, std::string> Inputs(const Command& command) {
  std::string backdrop = command.backdrop;
#if defined(__mips__)
  // This build reads the picture as the raw frame that the PC front end made of it (RunUnderQemu).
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
#if !defined(__mips__)
  if (command.serve.empty() && ElfMachine(command.tapFile) == 8)
    return RunUnderQemu(argv, command.tapFile, command.backdrop);
#endif
  if (!command.options.disk.empty()) {
    error = PrepareFolder(command.options.disk);
    if (error.empty() &&
        std::filesystem::absolute(command.options.disk).string().size() >= Disk::kMaxRoot)
      error = "the folder's path has " + std::to_string(Disk::kMaxRoot) +
              " bytes or more, which leaves too little for the paths on the disk";
    if (!error.empty()) {
      fprintf(stderr, "tapemu: --disk: %s\n", error.c_str());
      return kUsage;
    }
  }
  Reaper reaper;
  if (command.options.disk.empty()) {
    command.options.disk = MakeTemporaryFolder();
    command.options.removeDisk = true;
    if (command.options.disk.empty()) {
      fprintf(stderr, "tapemu: cannot make a disk: %s\n", strerror(errno));
      return kUsage;
    }
    reaper.Remove(command.options.disk);
  }
#if !defined(__mips__)
  if (!command.serve.empty()) {
    ServeAddress address;
    ParseServeAddress(command.serve, &address, &error);
    std::vector<std::string> args;
    if (command.options.removeDisk) {
      // Every emulator process of the server, after a restart too, runs on this one disk.
      std::error_code made;
      for (const char* folder : {"/ProgramFiles", "/DataFiles", "/MediaFiles"})
        std::filesystem::create_directory(command.options.disk + folder, made);
      args = {"--disk", command.options.disk};
    }
    for (int i = 1; i < argc; i++) {
      if (strcmp(argv[i], "--serve") == 0)
        i++;
      else
        args.push_back(argv[i]);
    }
    return Serve(address, args);
  }
#endif
  WatchTap(command.timeout);

  Emulator emulator(command.options);
  if (!emulator.setupError().empty()) {
    fprintf(stderr, "tapemu: %s\n", emulator.setupError().c_str());
    return kUsage;
  }
  emulator.screen().SetInputs(inputs);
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

}  // namespace emu
