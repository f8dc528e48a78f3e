// tapemu's command line: the options, read with getopt_long, and the text that --help prints and
// the manual page tapemu.1 is made of.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/model_table.h"
#include "emulator.h"

namespace emu {

struct Command {
  Options options;
  std::string tapFile;
  std::string script;         // empty: start the TAP and stop; "-": standard input
  std::vector<Model> models;  // the model table put on the disk before the start; empty: none
  uint32_t timeout = 0;       // seconds a call into the TAP may run; 0: no limit
  std::string backdrop;       // PNG shown while something plays; empty: the stand-in
  bool narrate = false;
  bool keepGoing = false;  // a failed expectation does not end the script
  bool updateGoldens = false;  // expect screen writes the screen over a golden that differs
  std::string outputs;  // the supervisor's private folder for the screenshots and the trace
  std::string junit;       // where the run's JUnit XML report goes; empty: none
  bool help = false;
  bool version = false;
  std::string serve;       // --serve [ADDR:]PORT; empty: no page
  bool liveChild = false;  // run as the emulator process of --serve (live.h)
  // The command line again in one form, for the MIPS build and the --serve emulator: each option
  // as "--name" with its value as a word of its own, then "--" and the files (a relative one that
  // begins with '-' as "./-...").
  std::vector<std::string> words;
};

// MiB: what the TAP may write to the disk through its calls by default (--max-written), and hold
// through TAP_MemAlloc (a receiver has 64 MiB).
constexpr uint32_t kDefaultMaxWritten = 256;
constexpr uint32_t kMaxTapMemory = 1024;

// One option as the parser takes it and the help tells it.
struct OptionInfo {
  std::string name;   // without the leading "--"
  char letter = 0;    // its short form ('h' for -h); 0: none
  std::string value;  // the value's name in the help ("DIR"); empty: it takes none
  std::string help;   // one paragraph; empty: not told (tapemu's own use)
};

// Every option, in the help's order.
const std::vector<OptionInfo>& OptionTable();

// Parses the arguments after the program name; false with a message for an error.
bool ParseCommand(const std::vector<std::string>& args, Command* command, std::string* error);

// The usage line that follows an error.
extern const char kUsageLine[];

// --help's text, wrapped for a terminal of 80 columns.
std::string HelpText();
// The same text as a manual page in roff (man(7)).
std::string ManualPage();
// --version's line: the version and the commit tapemu was built from.
std::string VersionText();

}  // namespace emu
