// Where tapemu finds what it runs on, from the place of its own executable, so that the build
// folder and an installed tree both run, from any working folder and wherever the tree was moved:
// - build folder: tapemu, libtap.so, lib/ and firmware/ side by side; the MIPS build in ../mips;
// - installed tree (cmake --install): bin/tapemu, the rest in lib/tapemu/, the MIPS build, laid
//   out as its build folder and with its sysroot, in lib/tapemu/mips/.
// The MIPS build under qemu finds its own pieces beside itself, as in its build folder.
#pragma once

#include <string>

namespace emu {

// The folder of libtap.so, lib/ (the TAP's "libc.so.0" and "libdl.so.0") and firmware/. Where
// neither layout has libtap.so, the installed tree's place, which the load's error then names.
std::string RuntimeFolder();

// The folder of the MIPS build: $TAPEMU_MIPS_DIR when set, else where the layout puts it.
std::string MipsFolder();

}  // namespace emu
