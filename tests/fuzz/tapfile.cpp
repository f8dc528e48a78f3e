// TAP files as tapemu is given them: the loader's checks, then loading what passes them.
#include <unistd.h>

#include "fuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const std::string file = [] {
    char pattern[] = "/tmp/fuzz-tapfile-XXXXXX";
    int fd = mkstemp(pattern);
    close(fd);
    return std::string(pattern);
  }();
  FILE* out = fopen(file.c_str(), "wb");
  fwrite(data, 1, size, out);
  fclose(out);
  emu::Emulator machine(fuzz::Options());
  std::string error;
  if (!machine.Load(file, &error))
    FUZZ_CHECK(!error.empty() && error.find('\n') == std::string::npos);
  return 0;
}
