// The run of a TAP: in this process (RunTap), or in a confined child that this process, which
// runs no TAP code, supervises (Supervise, the PC build only).
#pragma once

#include <functional>
#include <map>
#include <optional>
#include <string>

#include "cli/cli.h"
#include "core/file_id.h"

namespace emu {

// The user's --disk: a folder tapemu can use, short enough for the paths on the disk. Empty, or
// what is wrong with it.
std::string PrepareDisk(const std::string& disk);

// A fresh temporary folder that goes once tapemu has ended, however it ends; before it goes,
// lastly is called with it, when given. Empty, with the reason in *error, when none can be made.
std::string MakeRemovedFolder(std::string* error,
                              const std::function<void(const std::string&)>& lastly = nullptr);

// The file the script came from when it is read from standard input, which stands for it from
// then on (RunCommand); none for a pipe.
extern std::optional<FileId> scriptInput;

// The files a run reads, which none of its outputs may replace.
std::map<FileId, std::string> Inputs(const Command& command);

// Runs the TAP in this process; returns the exit status. With command.outputs, the screenshots
// and the trace are written in that folder for the supervisor to put in place.
int RunTap(Command& command);

#if !defined(__mips__)
// Runs the TAP in a confined child process and tells how the run ended; returns the exit status.
int Supervise(Command& command, char** argv);
#endif

}  // namespace emu
