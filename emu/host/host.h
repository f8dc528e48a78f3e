// The firmware side of the calls a TAP makes, one family to a source file: files and folders,
// playback, state and clock, memory, the screen, the firmware symbols looked up by name, and the
// C library calls the emulator serves itself. Each call records itself in the trace.
#pragma once

#include <dlfcn.h>

#include <cstdint>
#include <initializer_list>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "emulator.h"

namespace emu {

using V = Value;

inline uint32_t Tick() { return Current().tick(); }

// The arguments as a list: copied into the record only when a call recorded goes anywhere.
using Args = std::initializer_list<Value>;

template <typename R>
R Rec(const char* name, Args args, R result, Value shown) {
  if (Current().trace().Wanted(name))
    Current().trace().Record({Tick(), name, args, std::move(shown)});
  return result;
}

inline int RecInt(const char* name, Args args, int result) {
  return Rec(name, args, result, V::Number(result));
}

inline uint32_t RecU32(const char* name, Args args, uint32_t result) {
  return Rec(name, args, result, V::Number(result));
}

inline void RecVoid(const char* name, Args args) {
  if (Current().trace().Wanted(name)) Current().trace().Record({Tick(), name, args, V::Null()});
}

struct Host {
  static Emulator& E() { return Current(); }

  static std::optional<std::string> Path(const char* name) {
    return Disk::Normalize(E().currentFolder_, name);
  }

  // Counts a call of name; true when the options make this one fail.
  static bool Fails(const char* name) {
    if (E().options_.fail.empty()) return false;  // as in most runs: no name looked up
    auto rule = E().options_.fail.find(name);
    if (rule == E().options_.fail.end()) return false;
    uint32_t n = ++E().failCounts_[name];
    return rule->second.count(0) != 0 || rule->second.count(n) != 0;
  }

  // The TAP interface of libtap.so.
#define HOST_DECLARE(ret, name, params) static ret name params;
  TAP_FUNCTION_LIST(HOST_DECLARE)
#undef HOST_DECLARE

  // Files (files.cpp).
  static std::set<TapFile*>& Files();
  // Counts size bytes the TAP is about to write to the disk through its calls; past
  // Options::maxWritten the run ends.
  static void Writing(uint64_t size);
  static bool IsOpen(TapFile* file);

  // The TAP's heap (memory.cpp): TAP_MemAlloc and the blocks the firmware hands out for the TAP
  // to free.
  static constexpr uint64_t kMaxBlock = 256u << 20;
  static void* Allocate(uint32_t size);

  // Firmware functions looked up by name (firmware.cpp).
  static std::optional<std::string> MediaFolder(const void* record);
  static int StartPlaybackMedia(const char* name, unsigned int start, bool a, bool b);
  static int SaveWorkFolder();
  static int RestoreWorkFolder();
  static int SetWorkFolder(void* record);
  static int SelectFolder(void* record, const char* path);
  static int ConvertToValidUTF8Str(unsigned char* text, int table);

  // The C library calls a TAP makes itself (libc.cpp).
  static int Open(const char* path, int flags, int mode);
  static long Write(int fd, const void* data, size_t size);
  static int Close(int fd);
};

// Sets the hook of a firmware or shim object ("tapemu_hook_NAME") to function.
template <typename F>
void SetHook(void* object, const char* name, F function) {
  std::string hook = std::string("tapemu_hook_") + name;
  if (void* slot = dlsym(object, hook.c_str())) *static_cast<F*>(slot) = function;
}

}  // namespace emu
