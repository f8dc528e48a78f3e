/*
 * Tells what the emulator and its TAP do as plain sentences on an output stream. It works by
 * difference: Mark notes how far calls, windows, screenshots, terminals and playback have been
 * told, and TellChanges prints what has changed since and then marks again. TellStart, TellStep
 * and TellKey first print a line for the cause and then call TellChanges for the effects. Action
 * words a single traced call and keeps the open files between calls, so that a file is told once,
 * at its close.
 */
#include "narrate.h"

#include <vector>

namespace emu {

namespace {

std::string Hex(uint32_t value) {
  char text[16];
  snprintf(text, sizeof text, "0x%X", value);
  return text;
}

// Only the low 17 bits choose the name, but the full code is printed: 0x2001003C gives "0x2001003C
// (Stop)".
std::string KeyName(uint32_t code) {
  switch (code & 0x1FFFF) {
    case 0x1003C:
      return Hex(code) + " (Stop)";
    case 0x10042:
      return Hex(code) + " (the play-list key)";
    default:
      return Hex(code);
  }
}

// A call traced with fewer arguments than expected reads as "?" here and as 0 in Num, so Action
// can name an argument without checking the count.
std::string Arg(const Call& call, size_t i) {
  return i < call.args.size() ? call.args[i].ToString() : "?";
}

int64_t Num(const Call& call, size_t i) { return i < call.args.size() ? call.args[i].number : 0; }

std::string Quote(const std::string& text) { return "\"" + text + "\""; }

}  // namespace

std::string Narrator::Tap() const {
  return e_.programName().empty() ? std::string("the TAP") : e_.programName();
}

std::string Narrator::Clock() const {
  char text[24];
  snprintf(text, sizeof text, "[tick %u]", e_.tick());
  return text;
}

void Narrator::Say(const std::string& text) { fprintf(out_, "\n%s\n", text.c_str()); }

// For terminals the length is enough, since new text is told as whatever follows it. The path is
// kept so that the end of a playback can still be named once another has begun.
void Narrator::Mark() {
  const auto& calls = e_.trace().calls();
  calls_ = calls.size();
  tick_ = e_.tick();
  playing_ = e_.playback().active();
  path_ = e_.playback().path();
  fileList_ = e_.fileListOpen();
  regions_ = e_.screen().order().size();
  shots_ = e_.screen().shots().size();
  terminals_.clear();
  for (const auto& [number, text] : e_.terminals()) terminals_[number] = text.size();
}

// Clears the marks instead of calling Mark, so that whatever the TAP did while starting counts as
// new and is told.
void Narrator::TellStart() {
  fprintf(out_, "%s The receiver starts %s.\n", Clock().c_str(), Tap().c_str());
  calls_ = 0;
  playing_ = false;
  fileList_ = false;
  regions_ = 0;
  shots_ = 0;
  terminals_.clear();
  TellChanges();
  if (!e_.loaded()) fprintf(out_, "         %s did not stay resident.\n", Tap().c_str());
}

// Expects the command to have run already. The verb ends at the first space; a command without one
// is all verb and leaves rest empty.
void Narrator::TellStep(const std::string& command) {
  std::string verb = command.substr(0, command.find(' '));
  std::string rest = command.size() > verb.size() ? command.substr(verb.size() + 1) : "";
  std::string text;
  // The clock has already moved on, so the line opens with the tick of the last Mark: "wait 50"
  // from tick 100 gives "[tick 100] 50 ticks pass (to tick 150)."
  if (verb == "wait") {
    text = rest + " ticks pass (to tick " + std::to_string(e_.tick()) + ").";
    fprintf(out_, "[tick %u] %s\n", tick_, text.c_str());
    TellChanges();
    return;
  }
  if (verb == "play") {
    text = "You start " + rest + " from the receiver's file list.";
  } else if (verb == "stop") {
    text = "The playback ends by itself.";
  } else if (verb == "restart") {
    text = "The receiver restarts and starts " + Tap() + " again.";
  } else if (verb == "language") {
    std::string name = rest == "2" ? "German" : rest == "0" ? "English" : "number " + rest;
    text = "You set the receiver's menu language to " + name + ".";
  } else if (verb == "screenshot") {
    text = "Screenshot of the screen: " + rest;
    // This line has named the picture already; moving the mark keeps TellChanges from telling it
    // again.
    shots_ = e_.screen().shots().size();
  } else if (verb == "expect") {
    text = "As expected: " + rest + ".";
  } else {
    text = "On the disk: " + command;
  }
  fprintf(out_, "%s %s\n", Clock().c_str(), text.c_str());
  TellChanges();
}

// A result of 0 means that the TAP consumed the key; any other value leaves it to the receiver.
void Narrator::TellKey(uint32_t code, uint32_t result) {
  fprintf(out_, "%s You press the key %s: %s %s.\n", Clock().c_str(), KeyName(code).c_str(),
          Tap().c_str(), result == 0 ? "uses it" : "passes it on to the receiver");
  TellChanges();
}

// Returns an empty string for a call not worth telling. It updates openFiles_ and written_, so it
// must see each call once and in the order of the trace.
std::string Narrator::Action(const Call& call) {
  const std::string& name = call.name;
  int64_t result = call.result.number;
  bool ok = call.result.kind == Value::Kind::Number && result == 0;
  if (name == "TAP_Hdd_Create" && ok)
    return std::string("created the ") + (Num(call, 1) == ATTR_FOLDER ? "folder " : "file ") +
           Quote(Arg(call, 0));
  if (name == "TAP_Hdd_Delete" && ok) return "deleted " + Quote(Arg(call, 0));
  // The returned handle is the key that later writes and the close are matched by. Its byte count
  // starts at 0 again, since a handle may be reused after a close.
  if (name == "TAP_Hdd_Fopen" && call.result.kind == Value::Kind::Number) {
    openFiles_[result] = Arg(call, 0);
    written_[result] = 0;
    return "";
  }
  // The result counts items, so it is multiplied by the item size: 3 items of 512 bytes add 1536
  // to the file in argument 3.
  if (name == "TAP_Hdd_Fwrite" && !call.args.empty()) {
    written_[Num(call, 3)] += uint64_t(result) * uint64_t(Num(call, 1));
    return "";
  }
  // The file is told as written if any bytes were counted for its handle, otherwise as read. A
  // handle that is not in openFiles_ tells nothing.
  if (name == "TAP_Hdd_Fclose") {
    auto file = openFiles_.find(Num(call, 0));
    if (file == openFiles_.end()) return "";
    uint64_t bytes = written_[file->first];
    std::string text =
        bytes > 0 ? "wrote " + Quote(file->second) + " (" + std::to_string(bytes) + " bytes)"
                  : "read " + Quote(file->second);
    openFiles_.erase(file);
    return text;
  }
  if (name == "TAP_Hdd_PlayTs")
    return ok ? "started the recording " + Quote(Arg(call, 0))
              : "could not start " + Quote(Arg(call, 0));
  if (name == "Appl_StartPlaybackMedia")
    return ok ? "started the media file " + Quote(Arg(call, 0))
              : "could not start " + Quote(Arg(call, 0));
  if (name == "TAP_Hdd_ChangePlaybackPos") return "moved the playback to block " + Arg(call, 0);
  if (name == "TAP_GenerateEvent")
    return Num(call, 0) == EVT_KEY ? "sent the key " + KeyName(uint32_t(Num(call, 1)))
                                   : "sent the event " + Arg(call, 0);
  if (name == "TAP_ExitNormal") return "took the remote for itself";
  if (name == "TAP_EnterNormal") return "gave the remote back to the receiver";
  if (name == "TAP_Osd_Create")
    return "opened a window at (" + Arg(call, 0) + ", " + Arg(call, 1) + "), " + Arg(call, 2) +
           " x " + Arg(call, 3);
  if (name == "TAP_Osd_Delete") return "closed its window";
  if (name == "TAP_Osd_Sync") return "brought the screen up to date";
  if (name == "open" && Arg(call, 0).rfind("/dev/pts/", 0) == 0 && result >= 0)
    return "opened the terminal " + Arg(call, 0);
  return "";
}

void Narrator::TellChanges(bool progress) {
  const char* indent = "         ";
  const auto& calls = e_.trace().calls();
  if (calls.size() < calls_) calls_ = 0;  // the TAP was started anew
  std::string last;
  int repeats = 0;
  // Prints the pending action with its count. Equal actions in a row become one line, such as
  // "brought the screen up to date (3 times)"; calls that Action leaves untold do not break the
  // run.
  auto flush = [&] {
    if (last.empty()) return;
    fprintf(out_, "%s%s %s%s.\n", indent, Tap().c_str(), last.c_str(),
            repeats > 1 ? (" (" + std::to_string(repeats) + " times)").c_str() : "");
  };
  for (size_t i = calls_; i < calls.size(); i++) {
    std::string action = Action(calls[i]);
    if (action.empty()) continue;
    if (action == last) {
      repeats++;
      continue;
    }
    flush();
    last = action;
    repeats = 1;
  }
  // The last run has no different action after it to print it.
  flush();

  const Playback& p = e_.playback();
  uint32_t tick = e_.tick();
  std::string kind = p.mode() == 2 ? "the recording " : "the media file ";
  // Position and total both at 0 are taken as a playback that has not got going yet.
  std::string where =
      p.current(tick) == 0 && p.total(tick) == 0
          ? " (still starting)"
          : ", block " + std::to_string(p.current(tick)) + " of " + std::to_string(p.total(tick));
  // A new path while one was playing means that a playback was replaced, so the end of the old one
  // is told first.
  if (p.active() && (!playing_ || p.path() != path_)) {
    if (playing_) fprintf(out_, "%sThe playback of %s ends.\n", indent, path_.c_str());
    fprintf(out_, "%sThe receiver plays %s%s%s.\n", indent, kind.c_str(), p.path().c_str(),
            where.c_str());
  } else if (p.active() && tick != tick_ && progress) {
    // Told only when time has passed since the last Mark. The progress argument silences this line
    // alone; starts and ends are still told.
    fprintf(out_, "%sThe receiver plays on%s.\n", indent, where.c_str());
  } else if (!p.active() && playing_) {
    fprintf(out_, "%sThe playback of %s ends.\n", indent, path_.c_str());
  }
  if (e_.fileListOpen() != fileList_)
    fprintf(out_, "%sThe receiver's file list %s.\n", indent,
            e_.fileListOpen() ? "opens" : "closes");
  size_t regions = e_.screen().order().size();
  if (regions != regions_)
    fprintf(out_, "%s%s\n", indent,
            regions == 0 ? "The screen is clear."
                         : ("The screen shows " + std::to_string(regions) + " window" +
                            (regions > 1 ? "s." : "."))
                               .c_str());
  const auto& shots = e_.screen().shots();
  for (size_t i = shots_; i < shots.size(); i++)
    fprintf(out_, "%sScreenshot: %s\n", indent, shots[i].c_str());
  for (const auto& [number, text] : e_.terminals()) {
    // A terminal not seen before is told from its beginning, a known one from the marked length:
    // with 10 characters told and 25 there now, the last 15 are printed.
    size_t from = terminals_.count(number) ? terminals_[number] : 0;
    if (text.size() > from)
      fprintf(out_, "%sTerminal %d shows: %s\n", indent, number, text.substr(from).c_str());
  }
  // Must come last, because the comparisons above need the old marks.
  Mark();
}

}  // namespace emu
