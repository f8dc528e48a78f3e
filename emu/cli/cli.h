// The tapemu command: options, the run of a TAP, and the hand-over of a MIPS TAP to the MIPS
// build of the emulator under qemu.
#pragma once

#include <string>
#include <vector>

#include "core/model_table.h"
#include "core/status.h"
#include "emulator.h"
#include "script/script.h"

namespace emu {

struct Command {
  Options options;
  std::string tapFile;
  std::string script;         // empty: start the TAP and stop
  std::vector<Model> models;  // the model table put on the disk before the start; empty: none
  uint32_t timeout = 0;       // seconds a call into the TAP may run; 0: no limit
  std::string backdrop;       // PNG shown while something plays; empty: the stand-in
  bool narrate = false;
  bool help = false;
  std::string serve;       // --serve [ADDR:]PORT; empty: no page
  bool liveChild = false;  // run as the emulator process of --serve (live.h)
  std::string outputs;     // the supervisor's private folder for the screenshots and the trace
};

// Parses the arguments after the program name; false with a message for an error.
bool ParseCommand(const std::vector<std::string>& args, Command* command, std::string* error);

int RunCommand(int argc, char** argv);

}  // namespace emu
