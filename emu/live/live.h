// The emulator's side of tapemu --serve (serve.h): the started emulator in real time, 100 ticks a
// second, in a process of its own (tapemu --live-child, the MIPS build under qemu for a MIPS TAP),
// so that a crash of the TAP ends only this process and the page can show it.
//
// It reads commands, one a line, from `in`, and carries them out between ticks, in order:
//   ID key CODE        the viewer presses a key (decimal or 0x hex)
//   ID play HEX        the viewer starts a file (its TAP path, hex-coded bytes)
//   ID restart         the receiver restarts; the disk stays
// Before it carries one out it writes "take ID" and waits for the front's "go ID" (carried out)
// or "drop ID" (the front has answered that it was not done: it never is). It writes to `out`,
// one message a line:
//   take ID                the command is about to be carried out, if the front lets it
//   reply ID ANSWER        key: used | passed; play: done | nofile; restart: done |
//                          failed JSON-STRING (why the TAP did not load); any: bad
//   state JSON             what the page shows of the receiver, when it changes
//   disk JSON              {"files": [...], "cut": N}: the recordings and media files, folders
//                          first, then names; N the bound when there were more, else 0
//   log JSON               {"narration": [...], "calls": [...]}: the lines new since the last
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
