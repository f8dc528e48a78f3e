// TAP files as tapemu is given them: the loader's checks, then loading what passes them. No file
// leaves anything behind in the process for the next: no object loaded, nothing the system loader
// trips over when it looks through the objects it holds.
#include <link.h>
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

// The objects the process has loaded: no input may leave one behind for the next.
int LoadedObjects() {
  int count = 0;
  dl_iterate_phdr(
      [](dl_phdr_info*, size_t, void* counted) {
        ++*static_cast<int*>(counted);
        return 0;
      },
      &count);
  return count;
}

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
  machine.Unload();
  // Counted after the first input, when the emulator's own libraries are in.
  static const int before = LoadedObjects();
  FUZZ_CHECK(LoadedObjects() == before);
  // The system loader compares a name with each object it holds, reading their names.
  FUZZ_CHECK(dlopen("tobrin-fuzz-no-such-object.so", RTLD_LAZY | RTLD_NOLOAD) == nullptr);
  return 0;
}
