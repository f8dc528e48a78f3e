#include "core/runtime_folders.h"

#include <unistd.h>

#include <cstdlib>
#include <filesystem>

namespace emu {

namespace {

namespace fs = std::filesystem;

// /proc/self/exe names the executable with its links resolved (qemu answers with the MIPS
// build's), so a link to an installed tapemu finds the tree the link points into.
fs::path ProgramFolder() {
  std::error_code error;
  fs::path path = fs::read_symlink("/proc/self/exe", error);
  return error ? fs::path(".") : path.parent_path();
}

bool InBuildFolder(const fs::path& folder) {
  return access((folder / "libtap.so").c_str(), F_OK) == 0;
}

}  // namespace

std::string RuntimeFolder() {
  fs::path folder = ProgramFolder();
  if (InBuildFolder(folder)) return folder.string();
  return (folder.parent_path() / "lib" / "tapemu").string();
}

std::string MipsFolder() {
  if (const char* set = getenv("TAPEMU_MIPS_DIR"); set != nullptr && set[0] != '\0') return set;
  fs::path folder = ProgramFolder();
  if (InBuildFolder(folder)) return (folder.parent_path() / "mips").string();
  return (folder.parent_path() / "lib" / "tapemu" / "mips").string();
}

}  // namespace emu
