#include "cli/goldens.h"

#include <cstdio>
#include <cstdlib>

#include "core/golden.h"
#include "script/script.h"

namespace emu {

namespace {

std::vector<std::string> Goldens(const Command& command) {
  std::string text;
  if (command.script.empty() || !ReadScript(command.script, &text).empty()) return {};
  return GoldenFiles(text, command.script);
}

}  // namespace

void GrantGoldens(const Command& command, Confinement* confinement) {
  for (const std::string& golden : Goldens(command))
    if (!golden.empty()) confinement->readable.push_back(golden);
}

bool PrepareGoldenFrames(const Command& command, const std::string& folder,
                         Confinement* confinement) {
  std::vector<std::string> goldens = Goldens(command);
  if (goldens.empty()) return true;
  std::string error;
  if (!WriteGoldenFrames(goldens, folder, &error)) {
    fprintf(stderr, "tapemu: %s\n", error.c_str());
    return false;
  }
  confinement->readable.push_back(folder);
  setenv("TAPEMU_GOLDENS", folder.c_str(), 1);
  return true;
}

}  // namespace emu
