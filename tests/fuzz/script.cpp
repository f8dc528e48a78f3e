// Scenario scripts as tapemu reads them: the whole text parsed and checked, nothing run. A
// refused script names one line that exists, in one line of message.
#include "script/script.h"

#include <algorithm>

#include "fuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  std::string error;
  if (emu::CheckScript(text, &error)) return 0;
  FUZZ_CHECK(error.find('\n') == std::string::npos);
  size_t line = strtoul(error.c_str(), nullptr, 10);
  FUZZ_CHECK(line >= 1 && line <= size_t(std::count(text.begin(), text.end(), '\n')) + 1);
  return 0;
}
