// TAP files as tapemu is given them: the loader's checks, then loading what passes them.
#include <unistd.h>

#include "fuzz.h"

namespace {

// The file every input is written to: in memory where the host has /dev/shm, removed at the end.
struct Scratch {
  std::string path;
  Scratch() {
    for (const char* folder : {"/dev/shm", "/tmp"}) {
      std::string pattern = std::string(folder) + "/fuzz-tapfile-XXXXXX";
      int fd = mkstemp(pattern.data());
      if (fd < 0) continue;
      close(fd);
      path = pattern;
      return;
    }
  }
  ~Scratch() { unlink(path.c_str()); }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const Scratch file;
  FILE* out = fopen(file.path.c_str(), "wb");
  FUZZ_CHECK(out != nullptr);
  fwrite(data, 1, size, out);
  fclose(out);
  emu::Options options = fuzz::Options();
  // The loader is tried here, not the code of the TAPs the fuzzer makes up.
  options.tapConstructors = false;
  emu::Emulator machine(options);
  // Checked and loaded, then refused before its code would start.
  machine.beforeStart = [] { return std::string("not started"); };
  std::string error;
  if (!machine.Load(file.path, &error))
    FUZZ_CHECK(!error.empty() && error.find('\n') == std::string::npos);
  return 0;
}
