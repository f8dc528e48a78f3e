// "tb.ini" as the viewer may have left it: read both keys, set both, save, close.
#include <algorithm>

#include "fuzz.h"

namespace {

// Where the plug-in finds key ("Startkey=") in the whole text: its first occurrence that is not
// directly behind "#" or ";", by the same search; npos for none.
size_t KeyAt(const std::string& text, const char* key) {
  const char* found = stricstr(text.c_str(), key);
  while (found != nullptr && found != text.c_str() && (found[-1] == '#' || found[-1] == ';'))
    found = stricstr(found + 1, key);
  return found != nullptr ? size_t(found - text.c_str()) : std::string::npos;
}

// The number of the LF-ended line that holds position at.
size_t LineOf(const std::string& text, size_t at) {
  return at == std::string::npos ? std::string::npos
                                 : size_t(std::count(text.begin(), text.begin() + at, '\n'));
}

}  // namespace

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
  // Every other line the viewer wrote stays as it was. The start key's value runs to the first CR
  // or LF and is replaced; the delete key is searched in the text as it is after that.
  auto saved = machine->disk().ReadFile(file);
  FUZZ_CHECK(saved.has_value());
  if (text.find('\0') != std::string::npos) return 0;
  // A text file stays one: what is left of a longer old file is padded with text.
  FUZZ_CHECK(saved->find('\0') == std::string::npos);
  std::string rewritten = text;
  size_t start = KeyAt(text, "Startkey=");
  if (start != std::string::npos) {
    size_t end = std::min(text.find_first_of("\r\n", start), text.size());
    rewritten.replace(start, end - start, "Startkey=" + std::to_string(Startkey));
  }
  size_t startLine = LineOf(text, start), delLine = LineOf(rewritten, KeyAt(rewritten, "Delkey="));
  size_t line = 0;
  for (size_t at = 0; at < text.size(); line++) {
    size_t end = std::min(text.find('\n', at), text.size());
    std::string content = text.substr(at, end - at);
    at = end + 1;
    if (!content.empty() && content.back() == '\r') content.pop_back();
    if (line != startLine && line != delLine) FUZZ_CHECK(saved->find(content) != std::string::npos);
  }
  return 0;
}
