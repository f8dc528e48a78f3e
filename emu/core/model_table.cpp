/*
 * Turns a readable list of models into the bytes of a binary table. ParseModelList hands each line
 * that is neither blank nor a comment to ParseModel, which finds the first and last fields from
 * the two ends of the line and takes what lies between as the name. EncodeModelTable then lays the
 * models out in fixed-size entries, relying on the name length that ParseModel enforces.
 */
#include "core/model_table.h"

#include <cstdlib>
#include <optional>
#include <sstream>

#include "core/number.h"
#include "le.h"

namespace emu {

namespace {

constexpr size_t kHeaderSize = 20;
constexpr size_t kEntrySize = 348;
constexpr size_t kNameOffset = 4;
constexpr size_t kRemoteOffset = 320;

bool ParseNumber(const std::string& text, uint32_t most, uint32_t* value) {
  std::optional<uint32_t> n = emu::ParseNumber(text);
  if (!n || *n > most) return false;
  *value = *n;
  return true;
}

}  // namespace

bool ParseModel(const std::string& line, Model* model, std::string* error) {
  const char* blanks = " \t\r";
  const size_t none = std::string::npos;
  size_t idStart = line.find_first_not_of(blanks);
  size_t idEnd = idStart == none ? none : line.find_first_of(blanks, idStart);
  size_t remoteEnd = line.find_last_not_of(blanks);
  size_t remoteStart = remoteEnd == none ? none : line.find_last_of(blanks, remoteEnd);
  size_t nameStart = idEnd == none ? none : line.find_first_not_of(blanks, idEnd);
  // In "0x1234 X" the last blank is at 6 and the second field starts at 7, so one field would
  // serve as both name and remote type: refused.
  if (remoteStart == none || nameStart == none || nameStart > remoteStart) {
    *error = "not SYSID NAME REMOTE: " + line;
    return false;
  }
  std::string id = line.substr(idStart, idEnd - idStart);
  std::string remote = line.substr(remoteStart + 1, remoteEnd - remoteStart);
  std::string name =
      line.substr(nameStart, line.find_last_not_of(blanks, remoteStart) + 1 - nameStart);
  uint32_t idValue = 0, remoteValue = 0;
  if (!ParseNumber(id, 0xFFFF, &idValue)) {
    *error = "not a system id from 0 to 65535: " + id;
    return false;
  }
  if (!ParseNumber(remote, 0xFFFFFFFFu, &remoteValue)) {
    *error = "not a remote type: " + remote;
    return false;
  }
  // The name has 320 - 4 = 316 bytes of room, and one must stay zero to end it.
  if (name.size() >= kRemoteOffset - kNameOffset) {
    *error = "a model name longer than 315 bytes: " + name;
    return false;
  }
  model->systemId = uint16_t(idValue);
  model->name = name;
  model->remoteType = remoteValue;
  return true;
}

bool ParseModelList(const std::string& text, std::vector<Model>* models, std::string* error) {
  std::istringstream in(text);
  std::string line;
  for (int number = 1; std::getline(in, line); number++) {
    size_t first = line.find_first_not_of(" \t\r");
    if (first == std::string::npos || line[first] == '#') continue;
    Model model;
    // Models from the lines before a bad one stay in the list.
    if (!ParseModel(line, &model, error)) {
      *error = "line " + std::to_string(number) + ": " + *error;
      return false;
    }
    models->push_back(model);
  }
  return true;
}

std::string EncodeModelTable(const std::vector<Model>& models) {
  std::string table(kHeaderSize + kEntrySize * models.size(), '\0');
  auto* bytes = reinterpret_cast<uint8_t*>(table.data());
  WriteLE32(bytes, 0x12345678);
  WriteLE32(bytes + 12, uint32_t(models.size()));
  for (size_t i = 0; i < models.size(); i++) {
    uint8_t* entry = bytes + kHeaderSize + kEntrySize * i;
    entry[0] = uint8_t(models[i].systemId);
    entry[1] = uint8_t(models[i].systemId >> 8);
    // Overwrites exactly as many bytes as it puts in, so the table keeps its length and the
    // pointer into it stays valid. The zero after the name is there from the initial fill.
    table.replace(kHeaderSize + kEntrySize * i + kNameOffset, models[i].name.size(),
                  models[i].name);
    WriteLE32(entry + kRemoteOffset, models[i].remoteType);
  }
  return table;
}

}  // namespace emu
