// Scenario scripts: viewer actions and expectations, one command a line.
#pragma once

#include <string>

#include "emulator.h"

namespace emu {

// Runs the script at path against a started TAP; returns the tapemu exit status.
int RunScript(Emulator& emulator, const std::string& path);

}  // namespace emu
