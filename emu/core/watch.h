// The TAP watched while it runs: a crash, a call of exit() or an endless loop while the TAP's
// code runs (the host calls it makes included) ends the run with exit status 4, each with its own
// message; a crash anywhere else is tapemu's own, exit status 5.
#pragma once

#include <csignal>
#include <cstdint>
#include <string>

namespace emu {

// The line of the script running now, for the reports; 0 outside a script.
extern volatile sig_atomic_t scriptLine;

// Entries into the TAP's code and how deep it runs now (its calls can nest through the host).
extern volatile sig_atomic_t tapCalls;
extern volatile sig_atomic_t tapDepth;

// Marks the TAP's code running for the life of the object.
struct InTap {
  InTap() {
    tapCalls = tapCalls + 1;
    tapDepth = tapDepth + 1;
  }
  ~InTap() { tapDepth = tapDepth - 1; }
  InTap(const InTap&) = delete;
  InTap& operator=(const InTap&) = delete;
};

// Reports crashes; with seconds > 0 also a call into the TAP that has not returned after that
// long (found within twice that time).
void WatchTap(uint32_t timeoutSeconds);

// Crash reports say from now on where in the TAP it crashed, followed by advice ("; --trace FILE
// ..."). Without this call they stop at the signal and the script line, as the live page shows
// them.
void PlaceCrashes(const std::string& advice);

// The TAP called exit(): reported, and the run ends.
[[noreturn]] void TapExited(int status);

// The TAP went past one of the run's bounds ("wrote more than 256 MiB to the disk"): reported,
// and the run ends with exit status 4.
[[noreturn]] void TapOverBound(const char* what);

// The run tells its exit status, one byte, on fd as it ends, however it ends when tapemu sees
// it end (the reports above included); -1: nowhere. The process that waits for the run takes an
// end it was not told of for the TAP's doing: a TAP that ends the process itself never passes.
void TellResultOn(int fd);
void TellResult(int status);

// Each period of the --timeout watch, a byte on fd for the process that waits for the run
// (nonblocking; -1: nowhere): a TAP that stops the watch stops these too, and is ended from
// outside.
void TellWatchOn(int fd);

// Records of what ended a run or failed in it, one after another on fd for the process that
// waits for the run (junit.h reads them): the reports above, and what a script run tells
// through TellRecord (status, script line or 0, text). -1: nowhere. Async-signal-safe.
void TellRecordsOn(int fd);
void TellRecord(int status, int line, const char* text);

}  // namespace emu
