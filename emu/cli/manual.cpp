// Writes tapemu's manual page, tapemu.1, to the file named: at build time, from the text that
// --help prints.
#include <cstdio>

#include "cli/options.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    fprintf(stderr, "usage: tapemu_manual FILE\n");
    return 2;
  }
  FILE* out = fopen(argv[1], "w");
  std::string page = emu::ManualPage();
  if (out == nullptr || fwrite(page.data(), 1, page.size(), out) != page.size() ||
      fclose(out) != 0) {
    perror(argv[1]);
    return 1;
  }
  return 0;
}
