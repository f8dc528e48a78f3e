// The process that runs a TAP, confined before the TAP's code first runs: tapemu itself run again
// for a PC TAP, qemu with the MIPS build for a MIPS TAP, confined by tapemu's supervisor before
// the exec. Each layer holds for the process and every child it makes; nothing undoes it.
//
// Landlock (Linux 5.13 and later) asks for every right the kernel's ABI knows; a right is denied
// unless a rule grants it. Rules name files and folders as they are when it starts: what is made
// later at a granted path is not granted. Granted, and nothing else in the file system:
// - the disk: files and folders read, written, made, renamed and removed (no symbolic links,
//   device nodes, FIFOs or sockets made, nothing run; the seccomp filter refuses hard links);
// - the output folders (the run's private folder, which the supervisor empties into the user's
//   paths): files made, written, replaced and removed in them, nothing read;
// - output files (/dev/null): written;
// - read only: the TAP, the script, its golden pictures, the emulator's libraries and firmware objects, the MIPS build
//   and its sysroot, the system's libraries, the process's own /proc entry, /dev/null;
// - run: the program the process runs next (tapemu or qemu-mipsel-static) alone.
// No TCP or UDP port is bound or reached, no unix socket connected to by path, no signal sent and
// no abstract socket reached outside the run's domain, where the kernel knows those rights.
//
// Beside it: every capability dropped (no-new-privs set), and a seccomp filter (libseccomp) that
// refuses what no TAP needs (RefuseSystemCalls).
#pragma once

#include <string>
#include <vector>

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define TAPEMU_SANITIZED 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__)
#define TAPEMU_SANITIZED 1
#endif

namespace emu {

struct Confinement {
  std::vector<std::string> disk;           // folders with everything in them
  std::vector<std::string> outputFolders;  // folders where files are made and replaced
  std::vector<std::string> outputFiles;    // files written
  std::vector<std::string> readable;       // files or folders read
  std::vector<std::string> programs;       // files run
  bool ownPids = false;  // the run is in a PID namespace of its own: it can name no other process
};

enum class Confined { kYes, kNoLandlock, kFailed };

// Confines this process and its future children with Landlock. kNoLandlock: the kernel has none
// (said in one line on stderr, with the signals when there is no PID namespace either; the other
// layers still hold). A kernel whose Landlock lacks a
// right that matters here is named in one line on stderr too. kFailed: the reason in *error. A
// path that does not exist, or that this process cannot reach, is left out.
Confined Confine(const Confinement& confinement, std::string* error);

// Drops every capability: effective, permitted, inheritable, bounding and ambient, so that root's
// next exec gains none. False with the reason.
bool DropCapabilities(std::string* error);

// A seccomp filter that refuses (EPERM) rebooting, kexec, modules, mounts, swap, host and domain
// names, clocks, bpf, perf events, ptrace and process_vm_*, keyrings, namespaces, socket() of
// every family, System V and POSIX IPC (shared memory, message queues, semaphores), hard links,
// watches on files (inotify but where watchesDisk, for the live page's emulator process, and
// fanotify) and the terminal's TIOCSTI and TIOCLINUX; system calls of another architecture end the process. False
// with the reason.
bool RefuseSystemCalls(std::string* error, bool watchesDisk = false);

}  // namespace emu
