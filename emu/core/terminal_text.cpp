#include "core/terminal_text.h"

namespace emu {

std::string TerminalText::Shown(const char* bytes, size_t n) {
  std::string shown;
  for (size_t i = 0; i < n; i++) {
    auto c = static_cast<unsigned char>(bytes[i]);
    if (held_) {
      held_ = false;
      if (c >= 0x80 && c <= 0x9F) {
        shown += '?';
        continue;
      }
      shown += '\xC2';
    }
    if (c == 0xC2) {
      held_ = true;
    } else if ((c < 0x20 && c != '\t' && c != '\n' && c != '\r') || c == 0x7F) {
      shown += '^';
      shown += char(c ^ 0x40);
    } else {
      shown += char(c);
    }
  }
  return shown;
}

std::string TerminalText::End() {
  bool held = held_;
  held_ = false;
  return held ? "\xC2" : "";
}

}  // namespace emu
