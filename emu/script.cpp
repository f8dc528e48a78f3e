/*
 * Runs a line-based script in which "wait" lets ticks pass and "key" sends each code on its line,
 * stopping at the first unknown command.
 */
#include "script.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "cli.h"

namespace emu {

int RunScript(Emulator& emulator, const std::string& path) {
  std::ifstream in(path);
  if (!in) {
    fprintf(stderr, "tapemu: cannot read the script %s\n", path.c_str());
    return kUsage;
  }
  std::string line;
  for (int number = 1; std::getline(in, line); number++) {
    // Without a '#', find gives npos and substr keeps the whole line; a blank or comment-only line
    // yields no word.
    std::istringstream words(line.substr(0, line.find('#')));
    std::string command;
    if (!(words >> command)) continue;
    if (command == "wait") {
      unsigned long ticks = 0;
      words >> ticks;
      emulator.Wait(uint32_t(ticks));
    } else if (command == "key") {
      std::string code;
      while (words >> code) emulator.Key(uint32_t(strtoul(code.c_str(), nullptr, 0)));
    } else {
      fprintf(stderr, "%s:%d: unknown command %s\n", path.c_str(), number, command.c_str());
      return kUsage;
    }
  }
  return kPassed;
}

}  // namespace emu
