#include "script/narrate.h"

#include <vector>

namespace emu {

std::string Escaped(const std::string& bytes, bool backslash) {
  std::string out;
  for (unsigned char c : bytes) {
    if (c == '\n') {
      out += "\\n";
    } else if (c == '\r') {
      out += "\\r";
    } else if (c == '\t') {
      out += "\\t";
    } else if (c == '\\' && backslash) {
      out += "\\\\";
    } else if (c < 0x20 || c == 0x7F) {
      char escape[8];
      snprintf(escape, sizeof escape, "\\x%02X", c);
      out += escape;
    } else {
      out += char(c);
    }
  }
  return out;
}

namespace {

std::string Hex(uint32_t value) {
  char text[16];
  snprintf(text, sizeof text, "0x%X", value);
  return text;
}

std::string KeyName(uint32_t code) {
  switch (code & 0x1FFFF) {
    case 0x1003C:
      return Hex(code) + " (Stop)";
    case 0x10042:
      return Hex(code) + " (the play-list key)";
    case 0x1000F:
      return Hex(code) + " (up)";
    case 0x10015:
      return Hex(code) + " (down)";
    case 0x10047:
      return Hex(code) + " (left)";
    case 0x10048:
      return Hex(code) + " (right)";
    case 0x1001E:
      return Hex(code) + " (OK)";
    case 0x10017:
      return Hex(code) + " (Exit)";
    default:
      return Hex(code);
  }
}

std::string Arg(const Call& call, size_t i) {
  return i < call.args.size() ? call.args[i].ToString() : "?";
}

int64_t Num(const Call& call, size_t i) { return i < call.args.size() ? call.args[i].number : 0; }

std::string Quote(const std::string& text) {
  std::string quoted = "\"";
  quoted += Escaped(text);
  quoted += '"';
  return quoted;
}

}  // namespace

Narrator::Narrator(Emulator& emulator, FILE* out) : e_(emulator), out_(out) {
  e_.trace().observer = [this](const Call& call) { OnCall(call); };
  e_.onTick = [this](uint32_t tick) { FollowPlayback(tick); };
}

Narrator::~Narrator() {
  e_.trace().observer = nullptr;
  e_.onTick = nullptr;
}

std::string Narrator::Tap() const {
  return e_.programName().empty() ? std::string("the TAP") : Escaped(e_.programName());
}

std::string Narrator::Clock() const {
  char text[24];
  snprintf(text, sizeof text, "[tick %u]", e_.tick());
  return text;
}

void Narrator::Say(const std::string& text) {
  fprintf(out_, "\n%s\n", Escaped(text, false).c_str());
}

void Narrator::OnCall(const Call& call) {
  // The firmware acts on keys between the TAP's calls: a playback it stopped is told first.
  FollowPlayback(call.tick);
  std::string action = Action(call);
  if (!action.empty()) events_.push_back({call.tick, Tap() + " " + action + "."});
}

void Narrator::FollowPlayback(uint32_t tick) {
  const Playback& p = e_.playback();
  if (p.active() == playing_ && (!p.active() || p.path() == path_)) return;
  if (playing_) events_.push_back({tick, "The playback of " + Escaped(path_) + " ends."});
  if (p.active()) {
    std::string kind = p.mode() == 2 ? "the recording " : "the media file ";
    std::string where =
        p.current(tick) == 0 && p.total(tick) == 0
            ? " (still starting)"
            : ", block " + std::to_string(p.current(tick)) + " of " + std::to_string(p.total(tick));
    events_.push_back({tick, "The receiver plays " + kind + Escaped(p.path()) + where + "."});
  }
  playing_ = p.active();
  path_ = p.path();
}

void Narrator::Mark() {
  tick_ = e_.tick();
  FollowPlayback(tick_);
  fileList_ = e_.fileListOpen();
  regions_ = e_.screen().order().size();
  shots_ = e_.screen().shots().size();
  terminals_.clear();
  for (const auto& [number, text] : e_.terminals()) terminals_[number] = text.size();
}

void Narrator::TellStart() {
  fprintf(out_, "%s The receiver starts %s.\n", Clock().c_str(), Tap().c_str());
  // The start came before this narrator: its calls are in the record.
  events_.clear();
  openFiles_.clear();
  written_.clear();
  for (const Call& call : e_.trace().calls()) OnCall(call);
  tick_ = e_.tick();
  fileList_ = false;
  regions_ = 0;
  shots_ = 0;
  terminals_.clear();
  TellChanges();
  if (!e_.loaded()) fprintf(out_, "         %s did not stay resident.\n", Tap().c_str());
}

void Narrator::TellStep(const std::string& command) {
  std::string verb = command.substr(0, command.find(' '));
  std::string rest = command.size() > verb.size() ? command.substr(verb.size() + 1) : "";
  std::string text;
  if (verb == "wait") {
    uint32_t passed = e_.tick() - tick_;
    text = std::to_string(passed) + (passed == 1 ? " tick passes" : " ticks pass") + " (to tick " +
           std::to_string(e_.tick()) + ").";
    fprintf(out_, "[tick %u] %s\n", tick_, text.c_str());
    TellChanges();
    return;
  }
  if (verb == "play") {
    text = "You start " + rest + " from the receiver's file list.";
  } else if (verb == "stop") {
    text = "The receiver stops the playback; no key reaches " + Tap() + ".";
  } else if (verb == "restart") {
    text = "The receiver restarts and starts " + Tap() + " again.";
  } else if (verb == "language") {
    std::string name = rest == "2" ? "German" : rest == "0" ? "English" : "number " + rest;
    text = "You set the receiver's menu language to " + name + ".";
  } else if (verb == "screenshot") {
    text = "Screenshot of the screen: " + rest;
    shots_ = e_.screen().shots().size();
  } else if (verb == "expect") {
    text = "As expected: " + rest + ".";
  } else if (verb == "event") {
    text = "The firmware sends " + Tap() + " the event " + rest + ".";
  } else if (verb == "state") {
    text = "The receiver reports its state as " + rest + ".";
  } else if (verb == "startlength") {
    text = rest == "on" ? "From now on a starting playback reports its length at once."
                        : "From now on a starting playback reports no length at first.";
  } else if (verb == "takekey") {
    text = "Another plug-in will take the next key " + rest + " that " + Tap() +
           " sends, before it comes back.";
  } else if (verb == "remove") {
    text = rest + " is removed from the disk.";
  } else {
    text = "On the disk: " + command;
  }
  fprintf(out_, "%s %s\n", Clock().c_str(), Escaped(text, false).c_str());
  TellChanges();
}

void Narrator::TellKey(uint32_t code, uint32_t result) {
  fprintf(out_, "%s You press the key %s: %s %s.\n", Clock().c_str(), KeyName(code).c_str(),
          Tap().c_str(), result == 0 ? "uses it" : "passes it on to the receiver");
  TellChanges();
}

std::string Narrator::Action(const Call& call) {
  const std::string& name = call.name;
  int64_t result = call.result.number;
  bool ok = call.result.kind == Value::Kind::Number && result == 0;
  if (name == "TAP_Hdd_Create" && ok)
    return std::string("created the ") + (Num(call, 1) == ATTR_FOLDER ? "folder " : "file ") +
           Quote(Arg(call, 0));
  if (name == "TAP_Hdd_Delete" && ok) return "deleted " + Quote(Arg(call, 0));
  if (name == "TAP_Hdd_Fopen" && call.result.kind == Value::Kind::Number) {
    openFiles_[result] = Arg(call, 0);
    written_[result] = 0;
    return "";
  }
  if (name == "TAP_Hdd_Fwrite" && !call.args.empty()) {
    written_[Num(call, 3)] += uint64_t(result) * uint64_t(Num(call, 1));
    return "";
  }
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
    return "opened the terminal " + Escaped(Arg(call, 0));
  return "";
}

void Narrator::TellChanges(bool progress) {
  const char* indent = "         ";
  uint32_t tick = e_.tick();
  FollowPlayback(tick);
  // Events at the step's own tick go without one; the same event again and again, once.
  for (size_t i = 0; i < events_.size();) {
    size_t same = i + 1;
    while (same < events_.size() && events_[same].text == events_[i].text) same++;
    const Event& first = events_[i];
    std::string when = first.tick == tick_ ? "" : "[tick " + std::to_string(first.tick) + "] ";
    std::string text = first.text;
    if (same - i > 1) {
      text.pop_back();
      text += " (" + std::to_string(same - i) + " times";
      if (events_[same - 1].tick != first.tick)
        text += ", to tick " + std::to_string(events_[same - 1].tick);
      text += ").";
    }
    fprintf(out_, "%s%s%s\n", indent, when.c_str(), text.c_str());
    i = same;
  }
  events_.clear();

  const Playback& p = e_.playback();
  if (progress && p.active() && tick != tick_ && p.current(tick) != 0)
    fprintf(out_, "%sThe receiver plays on, block %u of %u.\n", indent, p.current(tick),
            p.total(tick));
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
    fprintf(out_, "%sScreenshot: %s\n", indent, Escaped(shots[i]).c_str());
  for (const auto& [number, text] : e_.terminals()) {
    size_t from = terminals_.count(number) ? terminals_[number] : 0;
    if (text.size() > from)
      fprintf(out_, "%sTerminal %d shows: %s\n", indent, number,
              Escaped(text.substr(from)).c_str());
  }
  Mark();
}

}  // namespace emu
