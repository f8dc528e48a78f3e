// Shared set-up of the unit tests.
#pragma once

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

}  // namespace test
