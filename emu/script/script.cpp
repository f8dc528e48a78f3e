#include "script/script.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <optional>
#include <string_view>

#include "core/golden.h"
#include "core/nearest.h"
#include "core/number.h"
#include "core/status.h"
#include "core/watch.h"
#include "script/narrate.h"

namespace emu {

namespace {

// A script error, with the line it belongs to.
struct ScriptError {
  std::string message;
};

struct Outcome {
  int status = kPassed;
  std::string expected, seen;  // kFailed
  std::string message;         // kUsage, kNotLoaded
};

Outcome Held() { return {}; }
Outcome Failed(std::string expected, std::string seen) {
  return {kFailed, std::move(expected), std::move(seen), {}};
}
Outcome Error(int status, std::string message) { return {status, {}, {}, std::move(message)}; }

struct Context {
  Emulator& emulator;
  Narrator* narrator;
  std::optional<uint32_t> lastKey;  // what the handler returned for the last key or event
  bool updateGoldens = false;
};

// What the parse of one line needs from the lines before it and from where the script lies.
struct Parsing {
  std::string script;  // the script's path ("" when it has none)
  size_t goldens = 0;  // "expect screen" lines so far
  // The golden pictures named so far, each with the line it first came on: a MIPS run's frame of
  // each is made once (core/golden.h).
  std::map<std::string, size_t> firstGolden;
};

// A host file the script names relative to its own folder.
std::string Beside(const std::string& script, const std::string& file) {
  size_t slash = script.rfind('/');
  if (file.empty() || file[0] == '/' || slash == std::string::npos) return file;
  return script.substr(0, slash + 1) + file;
}

using Action = std::function<Outcome(Context&)>;

struct Step {
  int line = 0;
  std::string source;  // the line without its comment
  Action action;
  bool story = false;  // a "#:" line
};

// One line split into words; each word remembers where it starts, so that a TEXT can take the
// rest of the line.
struct Words {
  std::string line;
  std::vector<std::string> words;
  std::vector<size_t> starts;
  size_t count = 0;  // words before a comment

  explicit Words(std::string text) : line(std::move(text)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    size_t at = 0;
    while (true) {
      at = line.find_first_not_of(" \t", at);
      if (at == std::string::npos) break;
      size_t end = line.find_first_of(" \t", at);
      if (end == std::string::npos) end = line.size();
      starts.push_back(at);
      words.push_back(line.substr(at, end - at));
      at = end;
    }
    while (count < words.size() && words[count][0] != '#') count++;
  }
  // The rest of the line from word i on, comments included; empty when there is no word i.
  std::string Rest(size_t i) const { return i < starts.size() ? line.substr(starts[i]) : ""; }
};

// The word with the bytes for which escaped() is true written as \xHH, as the reader takes them.
std::string HexEscaped(const std::string& word, bool (*escaped)(unsigned char)) {
  std::string out;
  for (unsigned char c : word) {
    if (escaped(c)) {
      char escape[8];
      snprintf(escape, sizeof escape, "\\x%02X", c);
      out += escape;
    } else {
      out += char(c);
    }
  }
  return out;
}

// A word as the messages show it: bytes that are not printable ASCII as \xHH.
std::string Shown(const std::string& word) {
  return HexEscaped(word, [](unsigned char c) { return c < 0x20 || c >= 0x7F; });
}

uint32_t Number(const std::string& text, const std::string& what) {
  auto value = ParseNumber(text);
  if (!value) throw ScriptError{"bad number for " + what + ": " + Shown(text)};
  return uint32_t(*value);
}

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

std::string Unescape(const std::string& text) {
  std::string out;
  for (size_t i = 0; i < text.size(); i++) {
    if (text[i] != '\\') {
      out += text[i];
      continue;
    }
    if (i + 1 == text.size()) throw ScriptError{"a \\ ends the text: " + Shown(text)};
    char c = text[++i];
    switch (c) {
      case 'r':
        out += '\r';
        break;
      case 'n':
        out += '\n';
        break;
      case 't':
        out += '\t';
        break;
      case '\\':
        out += '\\';
        break;
      case 'x': {
        int high = i + 1 < text.size() ? HexDigit(text[i + 1]) : -1;
        int low = i + 2 < text.size() ? HexDigit(text[i + 2]) : -1;
        if (high < 0 || low < 0) throw ScriptError{"bad escape \\x in: " + Shown(text)};
        out += char(high * 16 + low);
        i += 2;
        break;
      }
      default:
        throw ScriptError{"unknown escape \\" + Shown(std::string(1, c)) + " in: " + Shown(text)};
    }
  }
  return out;
}

std::string Bytes(const std::vector<std::string>& words, size_t from) {
  std::string bytes;
  for (size_t i = from; i < words.size(); i++) {
    const std::string& w = words[i];
    if (w.size() != 2 || HexDigit(w[0]) < 0 || HexDigit(w[1]) < 0)
      throw ScriptError{"bad byte (two hex digits): " + Shown(w)};
    bytes += char(HexDigit(w[0]) * 16 + HexDigit(w[1]));
  }
  return bytes;
}

std::string Path(const std::string& word) {
  std::string path = Unescape(word);
  if (path.empty() || path[0] != '/' || path.find('\0') != std::string::npos)
    throw ScriptError{"not a path from the disk's root: " + Shown(word)};
  std::string normalized = *Disk::Normalize("/", path.c_str());
  if (std::string why = Disk::TooLong(normalized); !why.empty()) throw ScriptError{why};
  return normalized;
}

// Options after the fixed words: name=N numbers and bare flags.
struct Settings {
  std::map<std::string, uint32_t> numbers;
  std::set<std::string> flags;
};

Settings ParseSettings(const std::vector<std::string>& words, size_t from,
                       const std::set<std::string>& numberNames,
                       const std::set<std::string>& flagNames) {
  Settings settings;
  for (size_t i = from; i < words.size(); i++) {
    const std::string& w = words[i];
    size_t equals = w.find('=');
    std::string name = equals == std::string::npos ? w : w.substr(0, equals);
    if (settings.numbers.count(name) != 0 || settings.flags.count(name) != 0)
      throw ScriptError{"repeated setting " + Shown(w)};
    if (equals != std::string::npos && numberNames.count(name) != 0) {
      settings.numbers[name] = Number(w.substr(equals + 1), name);
    } else if (equals == std::string::npos && flagNames.count(w) != 0) {
      settings.flags.insert(w);
    } else {
      throw ScriptError{"unknown setting " + Shown(w)};
    }
  }
  return settings;
}

void NeedWords(const std::vector<std::string>& words, size_t least, size_t most,
               const std::string& usage) {
  if (words.size() < least || words.size() > most) throw ScriptError{"usage: " + usage};
}

std::string Hex32(uint32_t value) {
  char text[16];
  snprintf(text, sizeof text, "0x%X", value);
  return text;
}

std::string Quoted(const std::string& text) {
  std::string quoted = "\"";
  quoted += Escaped(text);
  quoted += '"';
  return quoted;
}

std::string HexBytes(const std::string& bytes) {
  std::string out;
  for (size_t i = 0; i < bytes.size() && i < 64; i++) {
    char hex[4];
    snprintf(hex, sizeof hex, "%s%02X", i > 0 ? " " : "", uint8_t(bytes[i]));
    out += hex;
  }
  if (bytes.size() > 64) out += " ...";
  return out.empty() ? "(no bytes)" : out;
}

// Numbers in decimal or 0x hex (or negative decimal) match a recorded number by value; anything
// else matches the recorded value's text.
bool ArgMatches(const Value& recorded, const std::string& wanted) {
  if (recorded.kind == Value::Kind::Number) {
    bool negative = !wanted.empty() && wanted[0] == '-';
    if (auto n = ParseNumber(negative ? wanted.substr(1) : wanted))
      return recorded.number == (negative ? -int64_t(*n) : int64_t(*n));
  }
  return recorded.ToString() == wanted;
}

std::string Describe(const std::string& name, const std::vector<std::string>& args) {
  std::string out = name;
  for (const std::string& arg : args) out += " " + arg;
  return out;
}

// Why a change on the disk failed, just after it did.
std::string Reason(const Disk& disk, const std::string& path) {
  int error = errno;
  std::string refusal = disk.Refusal(path);
  return refusal.empty() ? strerror(error) : refusal;
}

// Parsers, one per command: check the words, return what runs.

Action ParseFile(const std::vector<std::string>& w) {
  NeedWords(w, 2, 5, "file PATH [blocks=N] [inf] [nav]");
  std::string path = Path(w[1]);
  Settings s = ParseSettings(w, 2, {"blocks"}, {"inf", "nav"});
  uint32_t blocks = s.numbers.count("blocks") ? s.numbers["blocks"] : 0;
  return [=](Context& c) {
    Disk& disk = c.emulator.disk();
    uint64_t size = uint64_t(blocks) * c.emulator.options().blockSize;
    if (size > uint64_t(INT64_MAX))
      return Error(kUsage, "cannot create " + path + ": " + std::to_string(size) +
                               " bytes is more than a file holds");
    bool ok = disk.MakeSparseFile(path, (long long)size);
    if (ok && s.flags.count("inf")) ok = disk.WriteFile(path + ".inf", {});
    if (ok && s.flags.count("nav")) ok = disk.WriteFile(path + ".nav", {});
    return ok ? Held() : Error(kUsage, "cannot create " + path + ": " + Reason(disk, path));
  };
}

Action ParseFolder(const std::vector<std::string>& w) {
  NeedWords(w, 2, 2, "folder PATH");
  std::string path = Path(w[1]);
  return [=](Context& c) {
    return c.emulator.disk().MakeFolders(path)
               ? Held()
               : Error(kUsage, "cannot create " + path + ": " + Reason(c.emulator.disk(), path));
  };
}

Action Put(const std::string& path, const std::string& bytes) {
  return [=](Context& c) {
    return c.emulator.disk().WriteFile(path, bytes)
               ? Held()
               : Error(kUsage, "cannot write " + path + ": " + Reason(c.emulator.disk(), path));
  };
}

Action ParsePlay(const std::vector<std::string>& w) {
  NeedWords(w, 2, 7, "play PATH [at=B] [rate=R] [grow=G] [usb] [norecord]");
  std::string path = Path(w[1]);
  Settings s = ParseSettings(w, 2, {"at", "rate", "grow"}, {"usb", "norecord"});
  return [=](Context& c) {
    PlayRequest request;
    request.path = path;
    request.at = s.numbers.count("at") ? s.numbers.at("at") : 0;
    request.rate = s.numbers.count("rate") ? s.numbers.at("rate") : c.emulator.options().rate;
    request.grow = s.numbers.count("grow") ? s.numbers.at("grow") : 0;
    request.usb = s.flags.count("usb") != 0;
    request.noRecord = s.flags.count("norecord") != 0;
    if (!c.emulator.disk().IsFile(path)) return Error(kUsage, "no file " + path + " to play");
    c.emulator.Play(request);
    return Held();
  };
}

Action ParseKey(const std::vector<std::string>& w) {
  NeedWords(w, 2, SIZE_MAX, "key CODE...");
  std::vector<uint32_t> codes;
  for (size_t i = 1; i < w.size(); i++) codes.push_back(Number(w[i], "a key code"));
  return [=](Context& c) {
    for (uint32_t code : codes) {
      if (c.narrator) c.narrator->Mark();
      c.lastKey = c.emulator.Key(code);
      if (c.narrator) c.narrator->TellKey(code, *c.lastKey);
    }
    return Held();
  };
}

// Straight to the TAP's handler, as the firmware delivers an event; nothing acts on the result.
Action ParseEvent(const std::vector<std::string>& w) {
  NeedWords(w, 2, 4, "event CODE [P1 [P2]]");
  uint32_t code = Number(w[1], "the event code");
  if (code > 0xFFFF) throw ScriptError{"the event code has 16 bits: " + w[1]};
  uint32_t param1 = w.size() > 2 ? Number(w[2], "P1") : 0;
  uint32_t param2 = w.size() > 3 ? Number(w[3], "P2") : 0;
  return [=](Context& c) {
    c.lastKey = c.emulator.Deliver(uint16_t(code), param1, param2);
    return Held();
  };
}

// A plug-in that sees keys first takes the next key of CODE that the TAP generates.
Action ParseTakeKey(const std::vector<std::string>& w) {
  NeedWords(w, 2, 2, "takekey CODE");
  uint32_t code = Number(w[1], "a key code");
  return [=](Context& c) {
    c.emulator.TakeGeneratedKey(code);
    return Held();
  };
}

Action ParseState(const std::vector<std::string>& w) {
  NeedWords(w, 3, 3, "state STATE SUBSTATE");
  uint32_t state = Number(w[1], "the state");
  uint32_t subState = Number(w[2], "the sub-state");
  return [=](Context& c) {
    c.emulator.ReportState(state, subState);
    return Held();
  };
}

Action ParseRemove(const std::vector<std::string>& w) {
  NeedWords(w, 2, 2, "remove PATH");
  std::string path = Path(w[1]);
  if (path == "/") throw ScriptError{"remove takes a file or folder, not the disk's root"};
  return [=](Context& c) {
    return c.emulator.disk().Remove(path) ? Held() : Error(kUsage, "nothing to remove at " + path);
  };
}

Action ParseWait(const std::vector<std::string>& w) {
  NeedWords(w, 2, 2, "wait T");
  uint32_t ticks = Number(w[1], "the ticks");
  return [=](Context& c) {
    c.emulator.Wait(ticks);
    return Held();
  };
}

Action ParseRestart(const std::vector<std::string>& w) {
  NeedWords(w, 1, 2, "restart [afresh]");
  if (w.size() == 2 && w[1] != "afresh") throw ScriptError{"usage: restart [afresh]"};
  bool afresh = w.size() == 2;
  return [afresh](Context& c) {
    std::string error;
    if (!c.emulator.Restart(&error, afresh)) return Error(kNotLoaded, error);
    return Held();
  };
}

Action ParseLanguage(const std::vector<std::string>& w) {
  NeedWords(w, 2, 2, "language N");
  uint32_t language = Number(w[1], "the language");
  return [=](Context& c) {
    c.emulator.SetLanguage(language);
    return Held();
  };
}

Action ParseScreenshot(const Words& words) {
  std::string file = Unescape(words.Rest(1));
  if (file.empty()) throw ScriptError{"usage: screenshot FILE"};
  return [=](Context& c) {
    std::string error;
    return c.emulator.screen().Shoot(file, &error) ? Held() : Error(kUsage, error);
  };
}

std::string PlayingNow(Emulator& e) {
  const Playback& p = e.playback();
  if (!p.active()) return "nothing plays";
  return "playing " + p.path() + " block " + std::to_string(p.current(e.tick())) + " of " +
         std::to_string(p.total(e.tick())) + " mode " + std::to_string(p.mode());
}

Action ParseExpectPlaying(const std::vector<std::string>& w) {
  NeedWords(w, 3, 6, "expect playing PATH [block=N] [block>=N] [mode=M]");
  std::string path = Path(w[2]);
  std::optional<uint32_t> block, least, mode;
  for (size_t i = 3; i < w.size(); i++) {
    std::optional<uint32_t>* setting = nullptr;
    std::string name;
    for (auto [prefix, target] :
         {std::pair{"block>=", &least}, {"block=", &block}, {"mode=", &mode}})
      if (setting == nullptr && w[i].rfind(prefix, 0) == 0) {
        setting = target;
        name = prefix;
      }
    if (setting == nullptr) throw ScriptError{"unknown setting " + Shown(w[i])};
    if (*setting) throw ScriptError{"repeated setting " + Shown(w[i])};
    *setting = Number(w[i].substr(name.size()), name);
  }
  return [=](Context& c) {
    const Playback& p = c.emulator.playback();
    uint32_t current = p.current(c.emulator.tick());
    bool held = p.active() && p.path() == path && (!block || current == *block) &&
                (!least || current >= *least) && (!mode || p.mode() == *mode);
    if (held) return Held();
    std::string expected = "playing " + path;
    if (block) expected += " block " + std::to_string(*block);
    if (least) expected += " block at least " + std::to_string(*least);
    if (mode) expected += " mode " + std::to_string(*mode);
    return Failed(expected, PlayingNow(c.emulator));
  };
}

Action ParseExpectCall(const std::vector<std::string>& w, bool wanted) {
  NeedWords(w, 3, SIZE_MAX, wanted ? "expect call NAME [ARG...]" : "expect nocall NAME [ARG...]");
  std::string name = w[2];
  const auto& names = HostCallNames();
  if (std::find(names.begin(), names.end(), name) == names.end())
    throw ScriptError{"no host call is named " + Shown(name) + " (tapemu --help lists them)"};
  std::vector<std::string> args;
  for (size_t i = 3; i < w.size(); i++) args.push_back(Unescape(w[i]));
  return [=](Context& c) {
    const NamedCalls* calls = c.emulator.trace().Find(name);
    const Call* match = nullptr;
    for (size_t n = 0; calls != nullptr && n < calls->distinct.size() && match == nullptr; n++) {
      const Call& call = calls->distinct[n];
      bool all = call.args.size() >= args.size();
      for (size_t i = 0; i < args.size() && all; i++) all = ArgMatches(call.args[i], args[i]);
      if (all) match = &call;
    }
    std::string expected = (wanted ? "a call " : "no call ") + Describe(name, args);
    if (match == nullptr && calls != nullptr && calls->overflowed)
      return Failed(expected, "more than " + std::to_string(NamedCalls::kDistinct) +
                                  " different calls of " + name + ": the rest were not kept");
    if ((match != nullptr) == wanted) return Held();
    if (match != nullptr)
      return Failed(expected,
                    "at tick " + std::to_string(match->tick) + ": " + Trace::Describe(*match));
    if (calls == nullptr) return Failed(expected, "no call of " + name);
    std::string seen = std::to_string(calls->count) + " calls of " + name + ", the last ones:";
    for (const Call& call : calls->latest) seen += "\n    " + Trace::Describe(call);
    return Failed(expected, seen);
  };
}

std::string Argb(uint32_t colour) {
  char text[16];
  snprintf(text, sizeof text, "%08X", colour);
  return text;
}

// The pictures an earlier failure left beside a golden picture that now holds: they would show
// a fault that is gone.
void RemoveFailurePictures(Screen& screen, const std::string& golden) {
  for (const std::string& picture : {SeenPicture(golden), DifferencePicture(golden)})
    screen.Unshoot(picture);
}

// The composed screen against a golden PNG, each channel within the tolerance. On a failure the
// screen is written beside it (and the differences, when the sizes match); with --update-goldens
// the screen is written over it instead, and the line holds.
Action ParseExpectScreen(const std::vector<std::string>& w, Parsing& parsing) {
  NeedWords(w, 3, 4, "expect screen FILE.png [tolerance=N]");
  const std::string file = Beside(parsing.script, Unescape(w[2]));
  if (file.empty() || file.find('\0') != std::string::npos)
    throw ScriptError{"usage: expect screen FILE.png [tolerance=N]"};
  Settings s = ParseSettings(w, 3, {"tolerance"}, {});
  const int tolerance =
      s.numbers.count("tolerance") ? int(std::min(s.numbers["tolerance"], 256u)) : 0;
  if (tolerance > 255) throw ScriptError{"the tolerance is 0 to 255: " + Shown(w[3])};
  const size_t index = parsing.firstGolden.emplace(file, parsing.goldens++).first->second;
  return [=](Context& c) {
    Screen& screen = c.emulator.screen();
    const std::vector<uint32_t> seen = screen.Compose();
    std::vector<uint32_t> golden;
    int width = 0, height = 0;
    std::string why;
    std::optional<ScreenComparison> compared;
    if (!ReadGolden(file, index, &golden, &width, &height, &why)) {
      why = "no golden picture: " + why;
    } else if (width != Screen::kWidth || height != Screen::kHeight) {
      why = "the golden picture is " + std::to_string(width) + " x " + std::to_string(height) +
            " pixels, the screen " + std::to_string(Screen::kWidth) + " x " +
            std::to_string(Screen::kHeight);
    } else {
      compared = CompareScreens(seen, golden, tolerance);
      if (compared->differing == 0) {
        RemoveFailurePictures(screen, file);
        return Held();
      }
      size_t at = compared->first;
      why = std::to_string(compared->differing) + " pixels differ" +
            (tolerance > 0 ? " by more than " + std::to_string(tolerance) : "") +
            " in a channel (by up to " + std::to_string(compared->most) + "), the first at (" +
            std::to_string(at % Screen::kWidth) + ", " + std::to_string(at / Screen::kWidth) +
            "): " + Argb(seen[at]) + " where the golden picture has " + Argb(golden[at]);
    }
    std::string error;
    if (c.updateGoldens) {
      if (!screen.Shoot(file, seen, &error)) return Error(kUsage, error);
      fprintf(stderr, "tapemu: --update-goldens: wrote %s (%s)\n", file.c_str(), why.c_str());
      RemoveFailurePictures(screen, file);
      return Held();
    }
    const std::string seenFile = SeenPicture(file), differenceFile = DifferencePicture(file);
    if (!screen.Shoot(seenFile, seen, &error)) return Error(kUsage, error);
    why += "\n  the screen:  " + seenFile;
    if (compared) {
      if (!screen.Shoot(differenceFile, compared->difference, &error)) return Error(kUsage, error);
      why += "\n  differences: " + differenceFile + " (in red)";
    }
    return Failed("the screen of " + file +
                      (tolerance > 0 ? ", each channel within " + std::to_string(tolerance) : ""),
                  why + "\n  (tapemu --update-goldens writes the screen as the golden picture)");
  };
}

// The words ParseLine and ParseExpect take, for the message of one they do not.
const std::vector<std::string> kCommands = {
    "file",  "folder", "put",    "puttext", "play",    "stop",     "startlength", "key",
    "event", "state",  "remove", "wait",    "restart", "language", "screenshot",  "expect",
    "takekey"};
const std::vector<std::string> kExpectations = {
    "playing", "stopped",  "exists",   "absent", "size", "bytes",  "text",    "dialog",
    "pixel",   "filelist", "consumed", "passed", "call", "nocall", "terminal", "screen"};

// "unknown command plya: did you mean play? ...".
std::string Unknown(const std::string& what, const std::string& word,
                    const std::vector<std::string>& known) {
  std::string near = Nearest(word, known);
  return "unknown " + what + " " + Shown(word) +
         (near.empty() ? "" : ": did you mean " + near + "?") + " (tapemu --help lists the " +
         what + "s)";
}

Action ParseExpect(const Words& words, const std::vector<std::string>& w, Parsing& parsing) {
  if (w.size() < 2) throw ScriptError{"usage: expect WHAT ..."};
  const std::string& what = w[1];
  if (what == "screen") return ParseExpectScreen(w, parsing);
  if (what == "playing") return ParseExpectPlaying(w);
  if (what == "stopped") {
    NeedWords(w, 2, 2, "expect stopped");
    return [](Context& c) {
      return c.emulator.playback().active() ? Failed("nothing plays", PlayingNow(c.emulator))
                                            : Held();
    };
  }
  if (what == "exists" || what == "absent") {
    NeedWords(w, 3, 3, "expect " + what + " PATH");
    std::string path = Path(w[2]);
    bool wanted = what == "exists";
    return [=](Context& c) {
      Disk& disk = c.emulator.disk();
      bool exists = disk.IsFile(path) || disk.IsFolder(path);
      if (exists == wanted) return Held();
      return Failed(path + (wanted ? " exists" : " absent"),
                    path + (exists ? " exists" : " does not exist"));
    };
  }
  if (what == "size") {
    NeedWords(w, 4, 4, "expect size PATH N");
    std::string path = Path(w[2]);
    // Recordings reach beyond 4 GiB.
    auto size = ParseSize(w[3]);
    if (!size) throw ScriptError{"bad number for the size: " + Shown(w[3])};
    return [=](Context& c) {
      long long seen = c.emulator.disk().Size(path);
      if (seen == (long long)*size) return Held();
      return Failed(path + " of " + std::to_string(*size) + " bytes",
                    seen < 0 ? "no file " + path : std::to_string(seen) + " bytes");
    };
  }
  if (what == "bytes" || what == "text") {
    if (w.size() < 3)
      throw ScriptError{"usage: expect " + what + " PATH " + (what == "bytes" ? "HEX..." : "TEXT")};
    std::string path = Path(w[2]);
    bool hex = what == "bytes";
    std::string content = hex ? Bytes(w, 3) : Unescape(words.Rest(3));
    return [=](Context& c) {
      auto seen = c.emulator.disk().ReadFile(path);
      if (seen && *seen == content) return Held();
      if (!seen)
        return Failed(path + " holding " + (hex ? HexBytes(content) : Quoted(content)),
                      "no file " + path);
      return Failed(hex ? HexBytes(content) : Quoted(content),
                    hex ? HexBytes(*seen) : Quoted(*seen));
    };
  }
  if (what == "dialog") {
    NeedWords(w, 3, 3, "expect dialog shown|hidden");
    if (w[2] != "shown" && w[2] != "hidden") throw ScriptError{"usage: expect dialog shown|hidden"};
    bool shown = w[2] == "shown";
    return [=](Context& c) {
      bool seen = !c.emulator.screen().empty();
      if (seen == shown) return Held();
      return Failed(
          shown ? "a region on screen" : "no region on screen",
          seen ? std::to_string(c.emulator.screen().order().size()) + " region(s)" : "no region");
    };
  }
  if (what == "pixel") {
    NeedWords(w, 5, 5, "expect pixel X Y AARRGGBB");
    uint32_t x = Number(w[2], "X"), y = Number(w[3], "Y");
    std::string hex = w[4].rfind("0x", 0) == 0 || w[4].rfind("0X", 0) == 0 ? w[4] : "0x" + w[4];
    uint32_t colour = Number(hex, "the colour");
    if (x >= uint32_t(Screen::kWidth) || y >= uint32_t(Screen::kHeight))
      throw ScriptError{"pixel outside the screen"};
    return [=](Context& c) {
      uint32_t seen = c.emulator.screen().PixelAt(int(x), int(y));
      if (seen == colour) return Held();
      char text[2][16];
      snprintf(text[0], sizeof text[0], "%08X", colour);
      snprintf(text[1], sizeof text[1], "%08X", seen);
      return Failed(text[0], text[1]);
    };
  }
  if (what == "filelist") {
    NeedWords(w, 3, 3, "expect filelist open|closed");
    if (w[2] != "open" && w[2] != "closed") throw ScriptError{"usage: expect filelist open|closed"};
    bool open = w[2] == "open";
    return [=](Context& c) {
      bool seen = c.emulator.fileListOpen();
      if (seen == open) return Held();
      return Failed(open ? "file list open" : "file list closed",
                    seen ? "file list open" : "file list closed");
    };
  }
  if (what == "consumed" || what == "passed") {
    bool consumed = what == "consumed";
    NeedWords(w, 2, consumed ? 2 : 3, consumed ? "expect consumed" : "expect passed [CODE]");
    std::optional<uint32_t> code;
    if (w.size() == 3) code = Number(w[2], "a key code");
    return [=](Context& c) {
      if (!c.lastKey) return Error(kUsage, "expect " + what + " before any key or event");
      bool seen = *c.lastKey == 0;
      if (seen == consumed && (!code || *c.lastKey == *code)) return Held();
      return Failed(consumed ? "the key consumed (0)"
                    : code   ? "the key passed on as " + Hex32(*code)
                             : "the key passed on (non-zero)",
                    seen ? "consumed (0)" : "passed on as " + Hex32(*c.lastKey));
    };
  }
  if (what == "call" || what == "nocall") return ParseExpectCall(w, what == "call");
  if (what == "terminal") {
    if (w.size() < 3) throw ScriptError{"usage: expect terminal N TEXT"};
    int number = int(Number(w[2], "the terminal"));
    std::string text = Unescape(words.Rest(3));
    return [=](Context& c) {
      auto& terminals = c.emulator.terminals();
      auto found = terminals.find(number);
      if (found != terminals.end() && found->second.find(text) != std::string::npos) return Held();
      return Failed("terminal " + std::to_string(number) + " received " + Quoted(text),
                    found == terminals.end() ? "nothing on terminal " + std::to_string(number)
                                             : Quoted(found->second));
    };
  }
  throw ScriptError{Unknown("expectation", what, kExpectations)};
}

bool TakesText(const std::vector<std::string>& w) {
  return w[0] == "puttext" || w[0] == "screenshot" ||
         (w[0] == "expect" && w.size() > 1 && (w[1] == "text" || w[1] == "terminal"));
}

// The command as the messages quote it: without its comment, unless it ends in a TEXT.
std::string Source(const Words& words) {
  size_t end = TakesText(words.words) || words.count == words.starts.size()
                   ? words.line.size()
                   : words.starts[words.count];
  std::string source = words.line.substr(words.starts[0], end - words.starts[0]);
  while (!source.empty() && (source.back() == ' ' || source.back() == '\t')) source.pop_back();
  return source;
}

Step ParseLine(const Words& words, Parsing& parsing) {
  std::vector<std::string> w(words.words.begin(), words.words.begin() + long(words.count));
  const std::string& command = w[0];
  Step step;
  if (command == "file") {
    step.action = ParseFile(w);
  } else if (command == "folder") {
    step.action = ParseFolder(w);
  } else if (command == "put") {
    NeedWords(w, 2, SIZE_MAX, "put PATH HEX...");
    step.action = Put(Path(w[1]), Bytes(w, 2));
  } else if (command == "puttext") {
    NeedWords(w, 2, SIZE_MAX, "puttext PATH TEXT");
    step.action = Put(Path(w[1]), Unescape(words.Rest(2)));
  } else if (command == "play") {
    step.action = ParsePlay(w);
  } else if (command == "stop") {
    NeedWords(w, 1, 1, "stop");
    step.action = [](Context& c) {
      c.emulator.playback().Stop();
      return Held();
    };
  } else if (command == "startlength") {
    NeedWords(w, 2, 2, "startlength on|off");
    if (w[1] != "on" && w[1] != "off") throw ScriptError{"usage: startlength on|off"};
    bool on = w[1] == "on";
    step.action = [on](Context& c) {
      c.emulator.playback().lengthWhileStarting = on;
      return Held();
    };
  } else if (command == "key") {
    step.action = ParseKey(w);
  } else if (command == "event") {
    step.action = ParseEvent(w);
  } else if (command == "state") {
    step.action = ParseState(w);
  } else if (command == "takekey") {
    step.action = ParseTakeKey(w);
  } else if (command == "remove") {
    step.action = ParseRemove(w);
  } else if (command == "wait") {
    step.action = ParseWait(w);
  } else if (command == "restart") {
    step.action = ParseRestart(w);
  } else if (command == "language") {
    step.action = ParseLanguage(w);
  } else if (command == "screenshot") {
    step.action = ParseScreenshot(words);
  } else if (command == "expect") {
    step.action = ParseExpect(words, w, parsing);
  } else {
    throw ScriptError{Unknown("command", command, kCommands)};
  }
  return step;
}

// Every step of a script, checked; throws ScriptError with the line's number in front.
std::vector<Step> ParseSteps(std::string_view text, bool narrate, const std::string& script) {
  std::vector<Step> steps;
  Parsing parsing;
  parsing.script = script;
  int number = 0;
  size_t at = 0;
  while (at < text.size()) {
    number++;
    size_t end = text.find('\n', at);
    if (end == std::string_view::npos) end = text.size();
    Words words{std::string(text.substr(at, end - at))};
    at = end + 1;
    if (narrate && words.line.rfind("#:", 0) == 0) {
      Step say;
      say.line = number;
      say.story = true;
      std::string story = words.line.substr(words.line.size() > 2 && words.line[2] == ' ' ? 3 : 2);
      say.action = [story](Context& c) {
        c.narrator->Say(story);
        return Held();
      };
      steps.push_back(std::move(say));
      continue;
    }
    if (words.count == 0) continue;
    try {
      Step step = ParseLine(words, parsing);
      step.line = number;
      step.source = Source(words);
      steps.push_back(std::move(step));
    } catch (const ScriptError& error) {
      throw ScriptError{std::to_string(number) + ": " + error.message};
    }
  }
  return steps;
}

}  // namespace

std::string ReadScript(const std::string& path, std::string* text) {
  bool input = path == "-";
  int fd = input ? STDIN_FILENO : open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return strerror(errno);
  struct stat info;
  bool known = fstat(fd, &info) == 0;
  if (known && S_ISDIR(info.st_mode)) {
    if (!input) close(fd);
    return "it is a folder";
  }
  // Standard input that is a file is read from its start by every reader (tapemu's front end
  // hands the MIPS build the script that way); a pipe is read as it comes.
  bool fromStart = input && known && S_ISREG(info.st_mode);
  text->clear();
  std::string why;
  char buffer[65536];
  while (why.empty()) {
    ssize_t n = fromStart ? pread(fd, buffer, sizeof buffer, off_t(text->size()))
                          : read(fd, buffer, sizeof buffer);
    if (n == 0) break;
    if (n < 0) {
      if (errno != EINTR) why = strerror(errno);
      continue;
    }
    text->append(buffer, size_t(n));
    if (text->size() > kMaxScriptBytes)
      why = "it is longer than " + std::to_string(kMaxScriptBytes >> 20) + " MiB";
  }
  if (!input) close(fd);
  return why;
}

std::string ScriptName(const std::string& path) { return path == "-" ? "stdin" : path; }

bool CheckScript(std::string_view text, std::string* error) {
  try {
    ParseSteps(text, true, "");
    return true;
  } catch (const ScriptError& failure) {
    *error = failure.message;
    return false;
  }
}

namespace {

// Calls each(words) for every line of the text that is a command.
template <typename Each>
void ForEachCommand(std::string_view text, Each each) {
  size_t at = 0;
  while (at < text.size()) {
    size_t end = text.find('\n', at);
    if (end == std::string_view::npos) end = text.size();
    Words words{std::string(text.substr(at, end - at))};
    at = end + 1;
    if (words.count > 0) each(words);
  }
}

bool IsExpectScreen(const Words& words) {
  return words.count >= 3 && words.words[0] == "expect" && words.words[1] == "screen";
}

}  // namespace

std::vector<std::string> ScreenshotFiles(std::string_view text, const std::string& script,
                                         bool updateGoldens) {
  std::vector<std::string> files;
  ForEachCommand(text, [&](const Words& words) {
    try {
      if (words.count >= 2 && words.words[0] == "screenshot") {
        files.push_back(Unescape(words.Rest(1)));
      } else if (IsExpectScreen(words)) {
        std::string golden = Beside(script, Unescape(words.words[2]));
        files.push_back(SeenPicture(golden));
        files.push_back(DifferencePicture(golden));
        if (updateGoldens) files.push_back(golden);
      }
    } catch (const ScriptError&) {
    }
  });
  return files;
}

std::vector<std::string> GoldenFiles(std::string_view text, const std::string& script) {
  std::vector<std::string> files;
  ForEachCommand(text, [&](const Words& words) {
    if (!IsExpectScreen(words)) return;
    try {
      files.push_back(Beside(script, Unescape(words.words[2])));
    } catch (const ScriptError&) {
      files.emplace_back();  // the script does not run: what matters is each line's number
    }
  });
  return files;
}

int RunScript(Emulator& emulator, const std::string& path, const ScriptOptions& options) {
  const std::string name = ScriptName(path);
  // Printed on stderr, and told as a record for the --junit report.
  auto tell = [](int status, int line, const std::string& report) {
    fprintf(stderr, "%s\n", report.c_str());
    TellRecord(status, line, report.c_str());
  };
  std::string text;
  if (std::string why = ReadScript(path, &text); !why.empty()) {
    tell(kUsage, 0, "tapemu: cannot read the script " + name + ": " + why);
    return kUsage;
  }
  std::vector<Step> steps;
  try {
    steps = ParseSteps(text, options.narrate, path);
  } catch (const ScriptError& error) {
    tell(kUsage, atoi(error.message.c_str()), name + ":" + error.message);
    return kUsage;
  }

  std::optional<Narrator> narrator;
  if (options.narrate) narrator.emplace(emulator, stdout);
  Context context{emulator, narrator ? &*narrator : nullptr, std::nullopt, options.updateGoldens};
  // The story lines that open the script come before the TAP's start.
  bool told = !narrator;
  int previous = 0;
  int first = kPassed;  // the status of the first failed expectation, with keepGoing
  for (const Step& step : steps) {
    if (!told && (!step.story || (previous > 0 && step.line != previous + 1))) {
      narrator->TellStart();
      told = true;
    }
    previous = step.line;
    scriptLine = step.line;
    bool keys = step.source.rfind("key ", 0) == 0;
    if (narrator && !keys) narrator->Mark();
    Outcome outcome = step.action(context);
    if (outcome.status == kPassed) {
      if (narrator && !keys && !step.source.empty()) narrator->TellStep(step.source);
      continue;
    }
    scriptLine = 0;
    std::string where = name + ":" + std::to_string(step.line) + ": ";
    if (outcome.status == kFailed) {
      tell(kFailed, step.line,
           where + step.source + "\n  expected: " + outcome.expected +
               "\n  seen:     " + outcome.seen);
      if (narrator) narrator->Say("This did not hold: " + step.source);
      if (options.keepGoing) {
        if (first == kPassed) first = outcome.status;
        continue;
      }
    } else {
      tell(outcome.status, step.line, where + outcome.message);
    }
    return first != kPassed ? first : outcome.status;
  }
  if (!told) narrator->TellStart();
  scriptLine = 0;
  return first;
}

std::string ScriptWord(const std::string& word) {
  return HexEscaped(
      word, [](unsigned char c) { return c <= 0x20 || c >= 0x7F || c == '#' || c == '\\'; });
}

}  // namespace emu
