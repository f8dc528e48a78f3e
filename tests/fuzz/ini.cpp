// "tb.ini" as the viewer may have left it: read both keys, set both, save, close.
#include "fuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  auto machine = fuzz::Machine(fuzz::IdleInit);
  const std::string file = "/ProgramFiles/Settings/Tobrin/tb.ini";
  std::string text(reinterpret_cast<const char*>(data), size);
  FUZZ_CHECK(machine->disk().WriteFile(file, text));
  machine->SetCurrentFolder("/ProgramFiles/Settings/Tobrin");

  LoadINI();
  for (uint32_t key : {Startkey, Delkey}) FUZZ_CHECK(key >= 0x10000 && key <= 0x10049);
  FUZZ_CHECK(INIBuffer == nullptr);
  FUZZ_CHECK(machine->allocations().empty());
  FUZZ_CHECK(TAPDirStackDepth == -1);
  // Every other line the viewer wrote stays as it was.
  auto saved = machine->disk().ReadFile(file);
  FUZZ_CHECK(saved.has_value());
  if (text.find('\0') != std::string::npos) return 0;
  for (size_t at = 0; at < text.size();) {
    size_t end = std::min(text.find('\n', at), text.size());
    std::string line = text.substr(at, end - at);
    at = end + 1;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (stricstr(line.c_str(), "startkey=") == nullptr &&
        stricstr(line.c_str(), "delkey=") == nullptr)
      FUZZ_CHECK(saved->find(line) != std::string::npos);
  }
  return 0;
}
