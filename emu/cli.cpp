#include "cli.h"

#include <fcntl.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "le.h"
#include "script.h"

namespace emu {

namespace {

const char kUsageText[] =
    "usage: tapemu [options] TAPFILE [SCRIPT]\n"
    "  --disk DIR         the receiver's disk (default: a fresh temporary folder)\n"
    "  --lang N           on-screen language, TAP_GetSystemVar(1) (default 0)\n"
    "  --sysid N          TAP_GetSystemId() (default 0)\n"
    "  --chdir-ok V       what TAP_Hdd_ChangeDir returns on success, 0 or 1 (default 0)\n"
    "  --utf8             the firmware keeps its names in UTF-8\n"
    "  --without GROUP    leave out firmware symbols: tasks, osd, media, or one symbol\n"
    "  --tick-start N     first value of TAP_GetTick (default 0)\n"
    "  --rate R           blocks a playback advances per tick (default 1)\n"
    "  --start-delay T    ticks a new playback reports no position (default 10)\n"
    "  --block-size B     bytes per block (default 9024)\n"
    "  --pts LIST         pseudo-terminals that open, e.g. 1,3\n"
    "  --screenshots DIR  a PNG of the screen at every TAP_Osd_Sync\n"
    "  --trace FILE       every host call as a JSON line\n";

bool ParseNumber(const std::string& text, uint32_t* value) {
  if (text.empty()) return false;
  char* end = nullptr;
  errno = 0;
  unsigned long long n = strtoull(text.c_str(), &end, 0);
  if (*end != '\0' || errno != 0 || n > 0xFFFFFFFFull || text[0] == '-') return false;
  *value = static_cast<uint32_t>(n);
  return true;
}

void OnCrash(int signal) {
  char line[96];
  int n = snprintf(line, sizeof line, "tapemu: the TAP crashed with signal %d (%s)\n", signal,
                   strsignal(signal));
  if (write(STDERR_FILENO, line, size_t(n)) < 0) _exit(kCrashed);
  _exit(kCrashed);
}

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

// A MIPS TAP runs in the MIPS build of the emulator, under qemu, with the same arguments.
[[noreturn]] void RunUnderQemu(char** argv) {
  std::string mips =
      getenv("TAPEMU_MIPS_DIR")
          ? getenv("TAPEMU_MIPS_DIR")
          : std::filesystem::read_symlink("/proc/self/exe").parent_path().parent_path().string() +
                "/mips";
  std::string emulator = mips + "/tapemu";
  std::string sysroot = mips + "/sysroot";
  std::vector<char*> args = {const_cast<char*>("qemu-mipsel-static"), const_cast<char*>("-L"),
                             sysroot.data(), emulator.data()};
  for (char** arg = argv + 1; *arg != nullptr; arg++) args.push_back(*arg);
  args.push_back(nullptr);
  execvp(args[0], args.data());
  fprintf(stderr, "tapemu: cannot run the MIPS emulator %s under qemu-mipsel-static: %s\n",
          emulator.c_str(), strerror(errno));
  _exit(kNotLoaded);
}
#endif

}  // namespace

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
    if (i + 1 >= args.size()) {
      *error = arg + " needs a value";
      return false;
    }
    const std::string& value = args[++i];
    uint32_t n = 0;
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
    } else if (arg == "--chdir-ok") {
      if (!need(numeric && n <= 1)) return false;
      o.chdirSuccess = int32_t(n);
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
  if (!ParseCommand(std::vector<std::string>(argv + 1, argv + argc), &command, &error)) {
    fprintf(stderr, "tapemu: %s\n%s", error.c_str(), kUsageText);
    return kUsage;
  }
#if !defined(__mips__)
  if (ElfMachine(command.tapFile) == 8) RunUnderQemu(argv);
#endif
  for (int signal : {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT}) std::signal(signal, OnCrash);

  Emulator emulator(command.options);
  if (!emulator.Load(command.tapFile, &error)) {
    fprintf(stderr, "tapemu: %s\n", error.c_str());
    return kNotLoaded;
  }
  if (command.script.empty()) return kPassed;
  return RunScript(emulator, command.script);
}

}  // namespace emu
