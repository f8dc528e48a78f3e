// gdencode: a PNG as the compressed pixels of a TAP_Osd_PutGd graphics record
// (emu/core/graphics.md).
//   gdencode [--name NAME] IN.png OUT.cpp   C++ source: the bytes as const uint8_t NAME[]
//   gdencode --raw IN.png OUT               the bytes themselves
#include <cstdio>
#include <cstring>
#include <string>

#include "core/png_file.h"
#include "gd_encode.h"

int main(int argc, char** argv) {
  std::string name = "picture";
  bool raw = false;
  int at = 1;
  // An unknown option, or --name as the last argument, ends the loop without being consumed, so it
  // is counted with the file arguments below.
  for (; at < argc && strncmp(argv[at], "--", 2) == 0; at++) {
    if (strcmp(argv[at], "--raw") == 0) {
      raw = true;
    } else if (strcmp(argv[at], "--name") == 0 && at + 1 < argc) {
      name = argv[++at];
    } else {
      break;
    }
  }
  if (argc - at != 2) {
    fprintf(stderr, "usage: gdencode [--name NAME | --raw] IN.png OUT\n");
    return 2;
  }
  std::vector<uint32_t> pixels;
  int width = 0, height = 0;
  std::string error;
  if (!emu::ReadPng(argv[at], &pixels, &width, &height, &error)) {
    fprintf(stderr, "gdencode: %s\n", error.c_str());
    return 1;
  }
  // Width and height must each fit 16 bits and the expanded size, two bytes a pixel, must fit 32.
  // 65535 x 32768 passes with 4294901760 bytes; one more row does not. The cast makes the product
  // a size_t, as an int could not hold it.
  if (width > 0xFFFF || height > 0xFFFF || size_t(width) * height * 2 > 0xFFFFFFFFu) {
    fprintf(stderr, "gdencode: %s is too large for a graphics record\n", argv[at]);
    return 1;
  }
  std::vector<uint8_t> data = gdencode::Encode(pixels.data(), width, height);
  FILE* out = fopen(argv[at + 1], raw ? "wb" : "w");
  if (out == nullptr) {
    fprintf(stderr, "gdencode: cannot write %s\n", argv[at + 1]);
    return 1;
  }
  if (raw) {
    fwrite(data.data(), 1, data.size(), out);
  } else {
    // Only the part after the last slash is written, so the generated source does not depend on
    // the folder given for the picture.
    const char* base = strrchr(argv[at], '/');
    fprintf(out,
            "// Made by tools/gdencode from %s: %d x %d pixels, expanded %d bytes, compression\n"
            "// method 2.\n",
            base ? base + 1 : argv[at], width, height, width * height * 2);
    fprintf(out, "const uint8_t %s[%zu] = {", name.c_str(), data.size());
    // A new line starts before every twelfth byte, the first included; the comma after the last
    // byte is valid in an initializer.
    for (size_t i = 0; i < data.size(); i++)
      fprintf(out, "%s0x%02X,", i % 12 == 0 ? "\n    " : " ", data[i]);
    fprintf(out, "\n};\n");
  }
  return fclose(out) == 0 ? 0 : 1;
}
