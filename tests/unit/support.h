// Shared set-up of the unit tests.
#pragma once

#include <dlfcn.h>
#include <sys/prctl.h>
#include <sys/wait.h>

#include <cerrno>
#include <cstdio>
#include <string>

#include "emulator.h"

namespace test {

// Options for an emulator run of this build: its libraries, a fresh disk.
inline emu::Options Options() {
  emu::Options options;
  options.libDir = TOBRIN_BUILD_DIR;
  return options;
}

inline std::string HostTap() { return std::string(TOBRIN_BUILD_DIR) + "/Tobrin.tap"; }
inline std::string MipsTap() { return std::string(TOBRIN_MIPS_DIR) + "/Tobrin.tap"; }
inline std::string Tapemu() { return std::string(TOBRIN_BUILD_DIR) + "/tapemu"; }

// What a shell command printed on both streams, and its exit status (-1: it did not exit).
struct Outcome {
  int status = -1;
  std::string output;
};

inline Outcome Shell(const std::string& command) {
  Outcome run;
  FILE* pipe = popen((command + " 2>&1").c_str(), "r");
  if (pipe == nullptr) return run;
  char buffer[4096];
  size_t n;
  while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) run.output.append(buffer, n);
  int status = pclose(pipe);
  run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return run;
}

// tapemu's reaper, which removes its temporary folder, outlives tapemu for a moment: as the
// subreaper of everything it starts, a test can wait for that reaper too (WaitForEveryProcess).
inline bool AdoptOrphans() { return prctl(PR_SET_CHILD_SUBREAPER, 1) == 0; }

// Every process this test started has ended, the reapers of tapemu's folders included.
inline void WaitForEveryProcess() {
  while (wait(nullptr) > 0 || errno == EINTR) {
  }
}

// A symbol of the process or of an object loaded with RTLD_GLOBAL. Looked up through the
// process's handle: a lookup through RTLD_DEFAULT would keep the object that holds it loaded for
// good, and so the firmware of one test in the next.
inline void* GlobalSymbol(const char* name) {
  void* process = dlopen(nullptr, RTLD_LAZY);
  void* address = process != nullptr ? dlsym(process, name) : nullptr;
  if (process != nullptr) dlclose(process);
  return address;
}

// Registers a TAP that does nothing at start-up, so that a test calls the plug-in's functions
// itself with the emulator serving the host calls.
inline int IdleMain() { return 1; }
inline int IdleInit(TapRegistration* registration) {
  registration->main = IdleMain;
  registration->eventHandler = [](uint16_t, uint32_t param1, uint32_t) { return param1; };
  return 0;
}

// The arguments of every recorded call of this name, as texts.
inline std::vector<std::vector<std::string>> CallArgs(emu::Emulator& emulator,
                                                      const std::string& name) {
  std::vector<std::vector<std::string>> all;
  for (const emu::Call* call : emulator.trace().Named(name)) {
    std::vector<std::string> args;
    for (const emu::Value& arg : call->args) args.push_back(arg.ToString());
    all.push_back(args);
  }
  return all;
}

}  // namespace test
