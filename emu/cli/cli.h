// The tapemu command: the run of a TAP, and the hand-over of a MIPS TAP to the MIPS build of the
// emulator under qemu. Its options are in options.h.
#pragma once

#include "cli/options.h"
#include "core/status.h"

namespace emu {

int RunCommand(int argc, char** argv);

}  // namespace emu
