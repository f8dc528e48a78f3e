// Scenario scripts: viewer actions and expectations, one command a line.
//
// Words are split at ASCII spaces and tabs; a word that begins with "#" starts a comment, except
// inside a TEXT or FILE, which runs to the end of the line as it stands. Numbers are decimal or
// 0x hex (number.h).
// Paths are TAP paths from the disk's root ("/DataFiles/x.rec"). TEXT, paths and the arguments
// of "expect call" take the escapes \r, \n, \t, \\ and \xHH (so "\x20" is a space in a path).
// With narration, a line that begins with "#:" is told as it stands (those that open the script
// before the TAP's start is told).
//
// Commands (see cli.cpp's usage text for the full list) run in order against the started TAP;
// the whole script is read and checked before the first of them runs. Some choices:
// - "file" without blocks= makes an empty file; .inf and .nav side files are empty;
// - "expect playing ... block=N" compares the current block as the play information reports it
//   (0 while the playback starts);
// - "expect terminal N TEXT" holds when TEXT is part of what terminal N received;
// - "expect consumed/passed" before any key is a script error;
// - "screenshot FILE" names a file of the machine tapemu runs on, relative to its folder;
// - "expect screen FILE.png" names a golden picture relative to the script's folder, as a test
//   keeps its pictures beside it;
// - "event" goes straight to the TAP's handler, and the firmware does not act on its result;
// - "state" holds until the TAP itself leaves or enters the normal state.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "emulator.h"

namespace emu {

struct ScriptOptions {
  bool narrate = false;        // tell every step on stdout as a viewer would
  bool updateGoldens = false;  // "expect screen" writes the screen over a golden that differs
  bool keepGoing = false;      // run on past a failed expectation; the first one's status counts
};

// A script longer than this is refused unread (a device such as /dev/zero never ends).
constexpr size_t kMaxScriptBytes = size_t(16) << 20;

// Reads the script at path, at most kMaxScriptBytes; why it cannot, or empty. The path "-" is
// standard input, from its start when it is a file.
std::string ReadScript(const std::string& path, std::string* text);

// The script's name in messages: "stdin" for "-".
std::string ScriptName(const std::string& path);

// A word (a path) written so that the script reads it back whole: blanks, '#', '\\' and bytes
// that are not printable ASCII as \xHH.
std::string ScriptWord(const std::string& word);

// Reads and checks a whole script without running it (tools, fuzzing): false with the first
// error as "LINE: message".
bool CheckScript(std::string_view text, std::string* error);

// The host files that the script at path script may write: those its "screenshot FILE" commands
// name, as they stand in it (relative to tapemu's folder when not absolute), and beside each
// golden picture of "expect screen" the screen and its differences (with updateGoldens, the
// golden picture too). What cannot be read as commands is left out.
std::vector<std::string> ScreenshotFiles(std::string_view text, const std::string& script = "",
                                         bool updateGoldens = false);

// The golden pictures of the script's "expect screen" lines, one for each line in order, relative
// to the script's folder when not absolute ("" for a line whose FILE is malformed).
std::vector<std::string> GoldenFiles(std::string_view text, const std::string& script);

// Runs the script at path against a started TAP; returns the tapemu exit status. Each failed
// expectation, and the error that ends the script, is also told as a record (TellRecord).
int RunScript(Emulator& emulator, const std::string& path, const ScriptOptions& options = {});

}  // namespace emu
