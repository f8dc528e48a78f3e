// The emulator's side of tapemu --serve (serve.h): the started emulator in real time, 100 ticks a
// second, in a process of its own (tapemu --live-child, the MIPS build under qemu for a MIPS TAP),
// so that a crash of the TAP ends only this process and the page can show it.
//
// It reads commands, one a line, from `in`, and carries them out between ticks, in order; each
// gets a reply:
//   ID key CODE        the viewer presses a key (decimal or 0x hex)
//   ID play HEX        the viewer starts a file the page lists (its TAP path, hex-coded bytes)
//   ID restart         the receiver restarts; the disk stays
// and writes to `out`, one message a line:
//   reply ID STATUS JSON   STATUS as in HTTP: 200, 400 a bad command, 404 no such file
//   state JSON             what the page shows of the receiver, when it changes
//   log JSON               the narration and the last host calls, when they change
//   frame SIZE             then SIZE bytes: the composed screen, 720 x 576 RGBA, when it changes
// A crash of the TAP, its exit() or a call that does not return (--timeout) ends the process as
// it ends any tapemu run (watch.h): with its message on stderr and exit status kCrashed.
// Texts in the JSON carry each byte that is not printable ASCII as \u00XX: names on the disk
// need not be UTF-8, and each byte comes back as it was.
#pragma once

#include <string>

#include "emulator.h"

namespace emu {

// `bytes` as a JSON string, each byte that is not printable ASCII as \u00XX.
std::string JsonString(const std::string& bytes);

// Runs until `in` ends; returns the tapemu exit status.
int RunLive(Emulator& emulator, int in, int out);

}  // namespace emu
