/*
 * Turns the tapemu command line into options, loads the TAP into an emulator and runs the script
 * against it, each outcome becoming an exit status. RunCommand drives it: ParseCommand fills a
 * Command, then a TAP built for MIPS is handed with the untouched arguments to a second emulator
 * under qemu, while any other is loaded in this process. The crash handler has to be in place
 * before the TAP's code is loaded, and the model table has to be on the disk by then. ParseCommand
 * touches neither the disk nor the process, so the benchmarks' Rig uses it too for a case's
 * options.
 */
#include "cli.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "le.h"
#include "png_file.h"
#include "script.h"

namespace emu {

namespace {

// Printed on stderr after an option error and on stdout for --help. Nothing ties it to the option
// names compared in ParseCommand, so a new or renamed option has to be entered in both.
const char kUsageText[] =
    "usage: tapemu [options] TAPFILE [SCRIPT]\n"
    "  --disk DIR         the receiver's disk (default: a fresh temporary folder)\n"
    "  --lang N           on-screen language, TAP_GetSystemVar(1) (default 0)\n"
    "  --sysid N          TAP_GetSystemId() (default 0)\n"
    "  --model 'ID NAME REMOTE'\n"
    "                     a model of the model table \"/ProgramFiles/Settings/FirmwareTMS.dat\",\n"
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
    "  --trace FILE       every host call as a JSON line\n"
    "  --narrate          tell every step of the script as a viewer would\n"
    "\n"
    "Script commands, one a line (# starts a comment):\n"
    "  file PATH [blocks=N] [inf] [nav]     folder PATH\n"
    "  put PATH HEX...                      puttext PATH TEXT\n"
    "  play PATH [at=B] [rate=R] [grow=G] [usb]\n"
    "  stop   key CODE...   wait T   restart   screenshot FILE\n"
    "  expect playing PATH [block=N] [block>=N] [mode=M]   expect stopped\n"
    "  expect exists|absent PATH   expect size PATH N\n"
    "  expect bytes PATH HEX...    expect text PATH TEXT\n"
    "  expect dialog shown|hidden  expect pixel X Y AARRGGBB\n"
    "  expect filelist open|closed expect consumed   expect passed [CODE]\n"
    "  expect call|nocall NAME [ARG...]   expect terminal N TEXT\n"
    "Exit status: 0 all held, 1 an expectation failed, 2 script or option error,\n"
    "3 the TAP cannot be loaded, 4 the TAP crashed.\n";

// The usage text spells this path out as well; change the two together.
const char kModelTablePath[] = "/ProgramFiles/Settings/FirmwareTMS.dat";

// Base 0 lets the prefix choose the base: "0x10" is 16, "010" is 8 and "10" is 10. The whole text
// must be used up, so "12k" fails, and *value is left untouched on failure.
bool ParseNumber(const std::string& text, uint32_t* value) {
  if (text.empty()) return false;
  char* end = nullptr;
  errno = 0;
  unsigned long long n = strtoull(text.c_str(), &end, 0);
  // strtoull accepts a minus sign and negates in its unsigned type, so "-18446744073709551615"
  // would come back as 1; hence the sign is refused by itself.
  if (*end != '\0' || errno != 0 || n > 0xFFFFFFFFull || text[0] == '-') return false;
  *value = static_cast<uint32_t>(n);
  return true;
}

// Must not return: after a fault such as SIGSEGV the same instruction would run again. _exit
// leaves at once, without destructors or exit handlers, which could depend on state the crash has
// damaged.
void OnCrash(int signal) {
  // Only async-signal-safe calls here.
  char line[160];
  int n = snprintf(line, sizeof line, "tapemu: the TAP crashed with signal %d (%s)", signal,
                   sigabbrev_np(signal) != nullptr ? sigabbrev_np(signal) : "?");
  // The script line is appended only when scriptLine is positive, so a crash outside a script is
  // reported without one.
  if (scriptLine > 0 && n > 0 && size_t(n) < sizeof line)
    n += snprintf(line + n, sizeof line - size_t(n), " at script line %d", scriptLine);
  // The newline takes the place of the terminating zero; write gets a length and needs none.
  if (n > 0 && size_t(n) < sizeof line - 1) line[n++] = '\n';
  if (write(STDERR_FILENO, line, size_t(n)) < 0) _exit(kCrashed);
  _exit(kCrashed);
}

// A handler on a stack of its own, so that a TAP that overran its stack is reported too.
void CatchCrashes() {
  // Static, because the handler runs on this memory long after the function has returned.
  static std::vector<char> stack(1 << 16);
  stack_t alternate = {};
  alternate.ss_sp = stack.data();
  alternate.ss_size = stack.size();
  sigaltstack(&alternate, nullptr);
  struct sigaction action = {};
  action.sa_handler = OnCrash;
  action.sa_flags = SA_ONSTACK;
  for (int signal : {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT, SIGTRAP, SIGSYS})
    sigaction(signal, &action, nullptr);
}

#if !defined(__mips__)
// The machine number is the 16-bit field at offset 18 of the ELF header, so 20 bytes are enough. A
// file that cannot be opened, is shorter or is not ELF gives 0 and goes on to Emulator::Load like
// a host TAP.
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

// A MIPS TAP runs in the MIPS build of the emulator, under qemu, with the same arguments; its
// exit status is passed through. Its screenshots come back as raw frames, made PNGs here
// (png_file.h).
int RunUnderQemu(char** argv) {
  // Without the variable, the MIPS build is looked for two levels above the executable:
  // /b/emu/tapemu leads to /b/mips.
  std::string mips =
      getenv("TAPEMU_MIPS_DIR")
          ? getenv("TAPEMU_MIPS_DIR")
          : std::filesystem::read_symlink("/proc/self/exe").parent_path().parent_path().string() +
                "/mips";
  std::string emulator = mips + "/tapemu";
  std::string sysroot = mips + "/sysroot";
  // These pointers lead into the strings above, which must stay alive and unchanged until execvp.
  std::vector<char*> args = {const_cast<char*>("qemu-mipsel-static"), const_cast<char*>("-L"),
                             sysroot.data(), emulator.data()};
  for (char** arg = argv + 1; *arg != nullptr; arg++) args.push_back(*arg);
  args.push_back(nullptr);

  char frames[] = "/tmp/tapemu-frames-XXXXXX";
  int list = mkstemp(frames);
  if (list < 0) {
    fprintf(stderr, "tapemu: cannot create a frame list in /tmp: %s\n", strerror(errno));
    return kNotLoaded;
  }
  close(list);
  // Output still buffered here would otherwise come out after the child's.
  fflush(nullptr);
  pid_t child = fork();
  if (child == 0) {
    setenv("TAPEMU_FRAMES", frames, 1);
    execvp(args[0], args.data());
    fprintf(stderr, "tapemu: cannot run the MIPS emulator %s under qemu-mipsel-static: %s\n",
            emulator.c_str(), strerror(errno));
    // _exit keeps the child from running the exit handlers inherited from the parent.
    _exit(kNotLoaded);
  }
  int status = 0;
  while (child > 0 && waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  // Done before the status is looked at, so frames listed ahead of a crash are converted too.
  ConvertFrames(frames);
  if (child < 0) {
    fprintf(stderr, "tapemu: cannot start qemu: %s\n", strerror(errno));
    return kNotLoaded;
  }
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  fprintf(stderr, "tapemu: the MIPS emulator died of signal %d (%s)\n", WTERMSIG(status),
          strsignal(WTERMSIG(status)));
  return kCrashed;
}
#endif

}  // namespace

// Returns false with *error set, and the command may then be partly filled. --help returns true at
// once, without a TAP file and with the later arguments unread, so callers must test help before
// using tapFile.
bool ParseCommand(const std::vector<std::string>& args, Command* command, std::string* error) {
  Options& o = command->options;
  std::vector<std::string> positional;
  for (size_t i = 0; i < args.size(); i++) {
    const std::string& arg = args[i];
    if (arg.rfind("--", 0) != 0) {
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
    if (arg == "--help") {
      command->help = true;
      return true;
    }
    if (i + 1 >= args.size()) {
      *error = arg + " needs a value";
      return false;
    }
    // The next argument is taken as the value whatever it looks like, even if it begins with "--".
    const std::string& value = args[++i];
    uint32_t n = 0;
    // Tried on every value; only the options that want a number check the result, through need.
    bool numeric = ParseNumber(value, &n);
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
      // A group name adds all its symbols, otherwise the value must be one known symbol. Repeated
      // options add up.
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
      // For "1,3" the pieces start at 0 and 2, and at = 4 ends the loop. The <= makes a trailing
      // comma yield an empty piece, which ParseNumber refuses.
      while (at <= value.size()) {
        size_t end = value.find(',', at);
        if (end == std::string::npos) end = value.size();
        uint32_t terminal = 0;
        if (!need(ParseNumber(value.substr(at, end - at), &terminal) && terminal < 1000))
          return false;
        o.pts.insert(int(terminal));
        at = end + 1;
      }
    } else if (arg == "--screenshots") {
      o.screenshots = value;
    } else if (arg == "--trace") {
      o.trace = value;
    } else {
      *error = "unknown option " + arg;
      return false;
    }
  }
  if (positional.empty() || positional.size() > 2) {
    *error = "give a TAP file and at most one script";
    return false;
  }
  command->tapFile = positional[0];
  if (positional.size() == 2) command->script = positional[1];
  return true;
}

int RunCommand(int argc, char** argv) {
  Command command;
  std::string error;
  bool parsed = ParseCommand(std::vector<std::string>(argv + 1, argv + argc), &command, &error);
  if (!parsed) {
    fprintf(stderr, "tapemu: %s\n%s", error.c_str(), kUsageText);
    return kUsage;
  }
  if (command.help) {
    fputs(kUsageText, stdout);
    return kPassed;
  }
#if !defined(__mips__)
  // 8 is EM_MIPS. Tested before the Emulator is constructed, so this process sets none up when the
  // child does the work; the MIPS build leaves the test out and loads the TAP itself.
  if (ElfMachine(command.tapFile) == 8) return RunUnderQemu(argv);
#endif
  CatchCrashes();

  Emulator emulator(command.options);
  // Without --model nothing is written, and a table already on the disk stays as it is.
  if (!command.models.empty() &&
      !emulator.disk().WriteFile(kModelTablePath, EncodeModelTable(command.models))) {
    fprintf(stderr, "tapemu: cannot write %s on the disk\n", kModelTablePath);
    return kUsage;
  }
  if (!emulator.Load(command.tapFile, &error)) {
    fprintf(stderr, "tapemu: %s\n", error.c_str());
    return kNotLoaded;
  }
  // Without a script, a TAP that loads is already a pass.
  if (command.script.empty()) return kPassed;
  ScriptOptions script;
  script.narrate = command.narrate;
  // Narration and the TAP's own output interleave in order.
  if (command.narrate) setvbuf(stdout, nullptr, _IOLBF, 0);
  return RunScript(emulator, command.script, script);
}

}  // namespace emu
