// A firmware symbol in a shared object of its own. Functions forward to a hook that the
// emulator sets after loading the object; the hook's name is unique per object, so that objects
// loaded with RTLD_GLOBAL never bind to each other's hooks.
#pragma once

#include "tap.h"

#define FIRMWARE_EXPORT __attribute__((visibility("default")))

#define FIRMWARE_FUNCTION(ret, name, params, args)                   \
  extern "C" {                                                   \
  FIRMWARE_EXPORT ret(*tapemu_hook_##name) params = nullptr;     \
  }                                                              \
  FIRMWARE_EXPORT ret name params { return tapemu_hook_##name args; }
