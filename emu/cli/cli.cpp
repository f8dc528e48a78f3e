#include "cli/cli.h"

#include <sys/prctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <optional>
#include <set>
#include <string_view>

#include "cli/supervisor.h"
#include "core/file_id.h"
#include "core/number.h"
#include "core/png_file.h"
#include "core/watch.h"
#include "live/live.h"
#include "script/script.h"
#if !defined(__mips__)
#include "live/serve.h"
#endif

namespace emu {

namespace {

constexpr char kUsageLine[] = "usage: tapemu [options] TAPFILE [SCRIPT]";

// MiB: what the TAP may write to the disk through its calls by default, and hold through
// TAP_MemAlloc (a receiver has 64 MiB).
constexpr uint32_t kDefaultMaxWritten = 256;
constexpr uint32_t kMaxTapMemory = 1024;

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
         "  --max-written MIB  the most the TAP may write to the disk through its calls; past it\n"
         "                     the run ends, exit status 4 (default " +
         std::to_string(kDefaultMaxWritten) +
         "; files the script makes are not\n"
         "                     counted)\n"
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
         " in one name. A screenshot never replaces\n"
         "the TAP, the script or the backdrop, nor a folder or device; one that cannot be\n"
         "written leaves what was there. A TAP can still reach this machine's C library\n"
         "through dlsym, so the process that runs it (tapemu run again for a PC TAP, qemu for a\n"
         "MIPS TAP) is confined before the TAP's code first runs, below an init of its own in a\n"
         "PID namespace (where the machine allows none, a subreaper): nothing it starts outlives\n"
         "the run or the --timeout. Its standard input is /dev/null and its output goes through\n"
         "pipes that tapemu relays, in a session of its own: it never holds the terminal. It\n"
         "holds no descriptor but those and the status pipe (and the live page's pipes); its\n"
         "environment is TZ and, in a sanitizer build, ASAN_OPTIONS, UBSAN_OPTIONS and\n"
         "LSAN_OPTIONS, beside tapemu's own TAPEMU_ names. Every capability is dropped, even as\n"
         "root. A seccomp filter refuses reboot, kexec, modules, mounts, swap, host and domain\n"
         "names, clocks, bpf, perf events, ptrace, process_vm_*, keyrings, namespaces, socket()\n"
         "of every family and the terminal's TIOCSTI and TIOCLINUX. Landlock, with every right\n"
         "the kernel knows, lets it only read, write, make and remove files and folders in the\n"
         "disk (no links, device nodes, FIFOs or sockets); write files in a private folder of\n"
         "the run, from which tapemu itself puts each finished screenshot and the trace at the\n"
         "user's path (written beside, renamed over); read the TAP, the script, the backdrop,\n"
         "tapemu's libraries, the MIPS build and its sysroot, the system's libraries and its own\n"
         "/proc entry; use /dev/null; run its own program; reach no TCP or UDP port, unix\n"
         "socket, or process outside the run. A kernel whose Landlock lacks a right that matters\n"
         "here is named in one line; on a kernel without Landlock tapemu says so in one line and\n"
         "the TAP's files are not confined to its disk. Bounds: the TAP writes at most\n"
         "--max-written MiB to the disk through its calls and holds at most " +
         std::to_string(kMaxTapMemory) +
         " MiB through\n"
         "TAP_MemAlloc, and the run has at most 32 processes: past one of those the run ends\n"
         "with exit status 4 and says which. Each process has 2 GiB of address space (8 for\n"
         "qemu, none in a sanitizer build), past which its allocations fail.\n"
         "The sandbox protects the machine, not the verdict: on both builds the emulator shares\n"
         "the TAP's process, so a TAP that attacks the emulator can make a run report anything.\n"
         "Exit status 0 means \"all held\" for a TAP that does not attack the emulator.\n"
         "\n"
         "Exit status: 0 all held, 1 an expectation failed, 2 script or option error (also a\n"
         "trace or screenshot that could not be written),\n"
         "3 the TAP cannot be loaded, 4 the TAP crashed, exited, ended the process or did not\n"
         "return,\n"
         "5 tapemu itself failed.\n";
}

}  // namespace

bool ParseCommand(const std::vector<std::string>& args, Command* command, std::string* error) {
  Options& o = command->options;
  o.maxWritten = uint64_t(kDefaultMaxWritten) << 20;
  o.maxMemory = uint64_t(kMaxTapMemory) << 20;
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
      "--max-written",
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
    } else if (arg == "--max-written") {
      if (!need(numeric && n > 0 && n <= 1u << 20)) return false;
      o.maxWritten = uint64_t(n) << 20;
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
  // Run by the PC build's supervisor, which confined this process and waits for the result.
  bool supervised = getenv("TAPEMU_RESULT") != nullptr;
#if !defined(__mips__)
  // Only a confined process is the run: the name alone confines nothing.
  if (supervised &&
      (prctl(PR_GET_SECCOMP, 0, 0, 0, 0) != 2 || prctl(PR_GET_NO_NEW_PRIVS, 0, 0, 0, 0) != 1)) {
    fprintf(stderr, "tapemu: TAPEMU_RESULT is set, but tapemu's supervisor did not start this\n");
    return kUsage;
  }
  if (supervised) {
#endif
    if (supervised) {
      TellResultOn(atoi(getenv("TAPEMU_RESULT")));
      unsetenv("TAPEMU_RESULT");
      if (const char* outputs = getenv("TAPEMU_OUTPUTS")) command.outputs = outputs;
    }
    // The supervisor names the disk it prepared; run alone under qemu, the MIPS build makes its
    // own.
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
    if (status == kPassed) status = RunTap(command);
    TellResult(status);
    return status;
#if !defined(__mips__)
  }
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
