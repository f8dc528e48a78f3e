#include "cli/cli.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/mman.h>
#include <sys/prctl.h>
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
#include <optional>

#include "cli/junit.h"
#include "cli/supervisor.h"
#include "core/file_id.h"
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

#if !defined(__mips__)
// Standard input, which holds the script ("-"), taken whole into a file of memory that becomes
// standard input: every reader after this one (the supervisor's look for screenshots, the run,
// the MIPS build under qemu) reads the whole script from its start. It is sealed against writes:
// the TAP holds it open too, and the supervisor keeps only the screenshots the script names.
// Empty, or why it cannot.
std::string HoldScriptInput() {
  struct stat info;
  if (fstat(STDIN_FILENO, &info) == 0) scriptInput = FileId{info.st_dev, info.st_ino};
  std::string text;
  if (std::string why = ReadScript("-", &text); !why.empty()) return why;
  int held = memfd_create("tapemu-script", MFD_CLOEXEC | MFD_ALLOW_SEALING);
  bool ok = held >= 0;
  for (size_t done = 0; ok && done < text.size();) {
    ssize_t n = write(held, text.data() + done, text.size() - done);
    ok = n > 0 || (n < 0 && errno == EINTR);
    if (n > 0) done += size_t(n);
  }
  ok =
      ok && fcntl(held, F_ADD_SEALS, F_SEAL_WRITE | F_SEAL_GROW | F_SEAL_SHRINK | F_SEAL_SEAL) == 0;
  ok = ok && dup2(held, STDIN_FILENO) == STDIN_FILENO;
  std::string why = ok ? "" : strerror(errno);
  if (held >= 0) close(held);
  return why;
}
#endif

// run(), with the --junit report written after it from what it told (watch.h's records), when
// one is asked for. A run that tapemu's supervisor started (supervised) only tells its records:
// the supervisor writes the report, a crash included.
int WithReport(const Command& command, bool supervised, const std::function<int()>& run) {
  if (supervised) {
    if (const char* fd = getenv("TAPEMU_RECORDS")) TellRecordsOn(atoi(fd));
    unsetenv("TAPEMU_RECORDS");
    return run();
  }
  // Only a supervisor hands it on.
  unsetenv("TAPEMU_RECORDS");
  if (command.junit.empty()) return run();
  // Inherited by the run's processes, qemu's included.
  int records = memfd_create("tapemu-records", 0);
  if (records < 0) {
    fprintf(stderr, "tapemu: --junit: cannot keep the run's records: %s\n", strerror(errno));
    return kInternal;
  }
  TellRecordsOn(records);
  setenv("TAPEMU_RECORDS", std::to_string(records).c_str(), 1);
  auto start = std::chrono::steady_clock::now();
  JunitRun report;
  report.status = run();
  report.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  report.tapFile = command.tapFile;
  report.script = command.script;
  report.records = ReadRecords(records);
  close(records);
  unsetenv("TAPEMU_RECORDS");
  std::string error;
  if (!WriteJunit(command.junit, report, &error)) {
    fprintf(stderr, "tapemu: --junit: cannot write %s: %s\n", command.junit.c_str(), error.c_str());
    return report.status == kPassed ? int(kUsage) : report.status;
  }
  return report.status;
}

}  // namespace

int RunCommand(int argc, char** argv) {
  Command command;
  std::string error;
  bool parsed = ParseCommand(std::vector<std::string>(argv + 1, argv + argc), &command, &error);
  if (!parsed) {
    fprintf(stderr, "tapemu: %s\n%s; tapemu --help lists the options\n", error.c_str(), kUsageLine);
    return kUsage;
  }
  if (command.help) {
    fputs(HelpText().c_str(), stdout);
    return kPassed;
  }
  if (command.version) {
    fputs(VersionText().c_str(), stdout);
    return kPassed;
  }
  if (!command.junit.empty() && !command.serve.empty()) {
    fprintf(stderr, "tapemu: --serve writes no --junit report\n%s\n", kUsageLine);
    return kUsage;
  }
  // Run by tapemu's supervisor, which confined this process and waits for the result.
  bool supervised = getenv("TAPEMU_RESULT") != nullptr;
#if !defined(__mips__)
  // Only a confined process is the run: the name alone confines nothing.
  if (supervised &&
      (prctl(PR_GET_SECCOMP, 0, 0, 0, 0) != 2 || prctl(PR_GET_NO_NEW_PRIVS, 0, 0, 0, 0) != 1)) {
    fprintf(stderr, "tapemu: TAPEMU_RESULT is set, but tapemu's supervisor did not start this\n");
    return kUsage;
  }
  if (!supervised) {
    // Set by this process alone, for the run it starts.
    unsetenv("TAPEMU_GOLDENS");
    // A script that is no file but a pipe or a device (bash's <(...), a FIFO), or one of this
    // process's descriptors by name (/dev/stdin, /dev/fd/N), is read here, once: the run keeps
    // none of these descriptors and would read its own. It is taken as standard input is.
    struct stat info;
    std::string named;
    auto descriptor = [](const std::string& path) {
      for (const char* names : {"/dev/fd/", "/proc/self/fd/", "/proc/thread-self/fd/"})
        if (path.rfind(names, 0) == 0) return true;
      return path == "/dev/stdin";
    };
    if (!command.script.empty() && command.script != "-" &&
        stat(command.script.c_str(), &info) == 0 &&
        (S_ISFIFO(info.st_mode) || S_ISCHR(info.st_mode) || S_ISSOCK(info.st_mode) ||
         descriptor(command.script))) {
      int fd = open(command.script.c_str(), O_RDONLY | O_CLOEXEC);
      if (fd < 0 || dup2(fd, STDIN_FILENO) != STDIN_FILENO) {
        fprintf(stderr, "tapemu: cannot read the script %s: %s\n", command.script.c_str(),
                strerror(errno));
        return kUsage;
      }
      if (fd != STDIN_FILENO) close(fd);
      named = command.script;
      command.script = "-";
      command.words.back() = "-";
    }
    if (command.script == "-") {
      if (std::string why = HoldScriptInput(); !why.empty()) {
        fprintf(stderr, "tapemu: cannot read the script %s: %s\n",
                named.empty() ? "from standard input" : named.c_str(), why.c_str());
        return kUsage;
      }
    }
    // The run refuses the screenshots too, so it learns which file the script came from.
    if (scriptInput)
      setenv("TAPEMU_SCRIPT_FILE",
             (std::to_string(scriptInput->first) + ":" + std::to_string(scriptInput->second))
                 .c_str(),
             1);
    else
      unsetenv("TAPEMU_SCRIPT_FILE");
  }
#endif
  unsigned long long device = 0, inode = 0;
  if (const char* file = getenv("TAPEMU_SCRIPT_FILE");
      supervised && file != nullptr && command.script == "-" &&
      sscanf(file, "%llu:%llu", &device, &inode) == 2)
    scriptInput = FileId{dev_t(device), ino_t(inode)};
  std::map<FileId, std::string> inputs = Inputs(command);
  for (const auto& [option, path] :
       {std::pair{"--trace", command.options.trace}, {"--junit", command.junit}}) {
    if (auto id = IdOf(path); id && inputs.count(*id) != 0) {
      fprintf(stderr, "tapemu: %s: %s is %s\n", option, path.c_str(), inputs[*id].c_str());
      return kUsage;
    }
  }
#if !defined(__mips__)
  if (supervised) {
#endif
    if (supervised) {
      TellResultOn(atoi(getenv("TAPEMU_RESULT")));
      unsetenv("TAPEMU_RESULT");
      if (const char* watch = getenv("TAPEMU_WATCH")) TellWatchOn(atoi(watch));
      unsetenv("TAPEMU_WATCH");
      if (const char* outputs = getenv("TAPEMU_OUTPUTS")) command.outputs = outputs;
    }
    return WithReport(command, supervised, [&]() {
      // The supervisor names the disk it prepared; run alone under qemu, the MIPS build makes
      // its own.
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
    });
#if !defined(__mips__)
  }
  if (command.serve.empty()) {
    // The MIPS build takes the options as parsed here, one form for every way they were written.
    std::vector<char*> words = {argv[0]};
    for (std::string& word : command.words) words.push_back(word.data());
    words.push_back(nullptr);
    return WithReport(command, false, [&]() { return Supervise(command, words.data()); });
  }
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
    MakeReceiverFolders(command.options.disk);
    args = {"--disk", command.options.disk};
  }
  ServeAddress address;
  ParseServeAddress(command.serve, &address, &error);
  for (size_t i = 0; i < command.words.size(); i++) {
    if (command.words[i] == "--serve")
      i++;
    else
      args.push_back(command.words[i]);
  }
  return Serve(address, args);
#endif
}

}  // namespace emu
