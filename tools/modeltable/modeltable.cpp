// modeltable: a list of models (one a line: system id, name, remote type) as the receiver's model
// table "FirmwareTMS.dat" (emu/model_table.h).
//   modeltable MODELS.txt FirmwareTMS.dat
#include <cstdio>
#include <fstream>
#include <sstream>

#include "model_table.h"

int main(int argc, char** argv) {
  if (argc != 3) {
    fprintf(stderr, "usage: modeltable MODELS.txt OUT.dat\n");
    return 2;
  }
  std::ifstream in(argv[1], std::ios::binary);
  if (!in) {
    fprintf(stderr, "modeltable: cannot read %s\n", argv[1]);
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
  if (out == nullptr) {
    fprintf(stderr, "modeltable: cannot write %s\n", argv[2]);
    return 1;
  }
  bool written = fwrite(table.data(), 1, table.size(), out) == table.size();
  return fclose(out) == 0 && written ? 0 : 1;
}
