// What the server of tapemu --serve reads from its emulator process (live.h), checked strictly:
// that process runs the TAP, which can write to the same line, so nothing it sends reaches a
// browser unless it has the one form the server expects.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace emu {

// Whether text is one JSON value and nothing else, nested at most maxDepth deep.
bool JsonValid(std::string_view text, size_t maxDepth = 16);

// The bytes of a JSON string as JsonString (live.h) writes it: printable ASCII, \" \\ and \u00XX.
std::optional<std::string> JsonStringBytes(std::string_view text);

// JsonString's bytes for each string of `{"narration": [...], "calls": [...]}`.
struct LogLines {
  std::vector<std::string> narration, calls;
};
std::optional<LogLines> ParseLog(std::string_view text);

}  // namespace emu
