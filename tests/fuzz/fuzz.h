// Shared set-up of the fuzz targets: the plug-in linked in, a fresh emulator for every input, with
// its disk in memory and no record of its calls kept.
#pragma once

#include <dlfcn.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>

#include "app/Tobrin.h"
#include "emulator.h"
#include "firmware/firmware.h"
#include "hdd/hdd.h"
#include "ini/ini.h"
#include "plugin_state.h"

extern "C" int __TAP_Init_(TapRegistration* registration);

// The sanitizer's bookkeeping sized for thousands of short runs a second: allocation and release
// stacks of three frames in a report (run a finding again with
// ASAN_OPTIONS=malloc_context_size=30 for whole ones), and a smaller quarantine of freed blocks,
// so that the process stays small and the tapfile target's loader checks fork it quickly.
extern "C" const char* __asan_default_options() {
  return "malloc_context_size=3:quarantine_size_mb=16";
}

namespace fuzz {

// A finding: libFuzzer keeps the input that led here.
#define FUZZ_CHECK(condition)                                                        \
  do {                                                                               \
    if (!(condition)) {                                                              \
      fprintf(stderr, "%s:%d: does not hold: %s\n", __FILE__, __LINE__, #condition); \
      abort();                                                                       \
    }                                                                                \
  } while (0)

// The emulator's libraries, loaded once for the whole run: every input's emulator then finds them
// in memory instead of loading a dozen objects again.
inline void PinLibraries() {
  static bool pinned = false;
  if (pinned) return;
  pinned = true;
  std::string dir = TOBRIN_BUILD_DIR;
  for (std::string folder : {dir + "/lib", dir + "/firmware"})
    for (const auto& entry : std::filesystem::directory_iterator(folder))
      dlopen(entry.path().c_str(), RTLD_NOW | RTLD_GLOBAL);
  dlopen((dir + "/libtap.so").c_str(), RTLD_NOW | RTLD_GLOBAL);
}

inline emu::Options Options() {
  PinLibraries();
  emu::Options options;
  options.libDir = TOBRIN_BUILD_DIR;
  options.memoryDisk = true;
  options.keepTrace = false;
  // Each input's host calls as JSON lines, the file written anew by every input (fresh_start.sh).
  if (const char* trace = getenv("TOBRIN_FUZZ_TRACE")) options.trace = trace;
  return options;
}

// The plug-in's globals as they were before the first input.
inline void ResetPlugin() { test::LoadedPlugin().Restore(); }

// A registration that starts nothing, for targets that call the plug-in's functions themselves.
inline int StayResident() { return 1; }
inline int IdleInit(TapRegistration* registration) {
  registration->main = StayResident;
  registration->eventHandler = [](uint16_t, uint32_t param1, uint32_t) { return param1; };
  return 0;
}

// A fresh emulator with the plug-in's globals reset, started with init.
inline std::unique_ptr<emu::Emulator> Machine(int (*init)(TapRegistration*),
                                              emu::Options options = Options()) {
  ResetPlugin();
  auto machine = std::make_unique<emu::Emulator>(std::move(options));
  machine->Start(init);
  return machine;
}

}  // namespace fuzz
