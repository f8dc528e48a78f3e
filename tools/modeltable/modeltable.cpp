// modeltable: a list of models (one a line: system id, name, remote type) as the receiver's model
// table "FirmwareTMS.dat" (emu/core/model_table.h).
//   modeltable MODELS.txt FirmwareTMS.dat
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>

#include "core/model_table.h"

int main(int argc, char** argv) {
  if (argc != 3) {
    fprintf(stderr, "usage: modeltable MODELS.txt OUT.dat\n");
    return 2;
  }
  std::ifstream in(argv[1], std::ios::binary);
  if (!in) {
    fprintf(stderr, "modeltable: cannot read %s: %s\n", argv[1], strerror(errno));
    return 1;
  }
  std::stringstream text;
  text << in.rdbuf();
  std::vector<emu::Model> models;
  std::string error;
  if (!emu::ParseModelList(text.str(), &models, &error)) {
    fprintf(stderr, "modeltable: %s: %s\n", argv[1], error.c_str());
    return 1;
  }
  std::string table = emu::EncodeModelTable(models);
  FILE* out = fopen(argv[2], "wb");
  bool written = out != nullptr && fwrite(table.data(), 1, table.size(), out) == table.size();
  if (out == nullptr || fclose(out) != 0 || !written) {
    fprintf(stderr, "modeltable: cannot write %s: %s\n", argv[2], strerror(errno));
    return 1;
  }
  return 0;
}
