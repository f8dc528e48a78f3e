// What a confined run writes, made fit for the user's terminal: no control character of the
// run's reaches it as one, so that no escape sequence of the TAP's sets the terminal's clipboard
// or title, or has it answer into its own input (which its shell would read as typed).
#pragma once

#include <cstddef>
#include <string>

namespace emu {

class TerminalText {
 public:
  // The piece as shown: each C0 control as ^X (ESC as ^[), DEL as ^?, a C1 control (U+0080 to
  // U+009F in UTF-8) as ?; tab, line feed and carriage return pass. A C1 control may be split
  // between two pieces.
  std::string Shown(const char* bytes, size_t n);
  // What is still held at the end of the output.
  std::string End();

 private:
  bool held_ = false;  // the piece before ended in the first byte of a C1 control
};

}  // namespace emu
