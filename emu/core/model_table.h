// The receiver's model table "FirmwareTMS.dat", written from a readable list of models, for
// tapemu's --model, tools/modeltable and the tests.
//
// A list has one model a line: system id, name, remote type ("0x1234 CRP-2401CI+ 1"); the name
// is everything between the two numbers, inner blanks kept. Numbers are decimal or 0x hex.
// Blank lines and lines that begin with "#" are skipped.
//
// The table: a 20-byte header (magic 0x12345678, a zero word, a zero check word, the number of
// entries, a zero word), then one 348-byte entry per model (system id at 0, the zero-terminated
// name at 4, the remote type at 320, zeros elsewhere), all little-endian.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace emu {

struct Model {
  uint16_t systemId = 0;
  std::string name;  // 1 to 315 bytes
  uint32_t remoteType = 1;
};

// One line of a list; false with the reason for a line that is not a model.
bool ParseModel(const std::string& line, Model* model, std::string* error);
// A whole list; false with the line number and the reason at the first bad line.
bool ParseModelList(const std::string& text, std::vector<Model>* models, std::string* error);
// The bytes of "FirmwareTMS.dat" for these models, in this order.
std::string EncodeModelTable(const std::vector<Model>& models);

}  // namespace emu
