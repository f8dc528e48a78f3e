// The process that runs a TAP, confined with Landlock (Linux 5.13 and later) before the TAP's
// code first runs: the child of tapemu that runs a PC TAP, or qemu with the MIPS build, confined
// before the exec. The confinement holds for the process and every child it makes; nothing
// undoes it. Rules name files and folders as they are when it starts: what is made later at a
// granted path is not granted.
//
// Granted, and nothing else in the file system:
// - the disk: files and folders read, written, made, renamed and removed (no symbolic links,
//   device nodes, FIFOs or sockets made, nothing run);
// - the output folders (--screenshots, the folder of each "screenshot FILE" and of each golden
//   picture of "expect screen", for the pictures of a failure): files made, written, replaced and
//   removed in them and below them, nothing read, no folders made;
// - output files (the MIPS build's --trace and frame list, /dev/null): written;
// - read only: the TAP, the script, its golden pictures, the emulator's libraries and firmware
//   objects, the MIPS build and its sysroot, the system's libraries, the process's own /proc
//   entry, /dev/null;
// - run: qemu-mipsel-static alone.
// Where the kernel knows them, also: no TCP port bound or connected to, no signal sent and no
// abstract socket reached outside the process and its children.
#pragma once

#include <string>
#include <vector>

namespace emu {

struct Confinement {
  std::vector<std::string> disk;           // folders with everything in them
  std::vector<std::string> outputFolders;  // folders where files are made and replaced
  std::vector<std::string> outputFiles;    // files written
  std::vector<std::string> readable;       // files or folders read
  std::vector<std::string> programs;       // files run
};

enum class Confined { kYes, kNoLandlock, kFailed };

// Confines this process and its future children. kNoLandlock: the kernel has none (said in one
// line on stderr; the run goes on as before). kFailed: the reason in *error. A path that does not
// exist, or that this process cannot reach, is left out: nothing there is granted.
Confined Confine(const Confinement& confinement, std::string* error);

}  // namespace emu
