#include "cli/options.h"

#include <getopt.h>

#include <algorithm>
#include <optional>
#include <string_view>

#include "core/nearest.h"
#include "core/number.h"
#include "core/png_file.h"
#if !defined(__mips__)
#include "live/serve.h"
#endif

namespace emu {

const char kUsageLine[] = "usage: tapemu [options] TAPFILE [SCRIPT|-]";

const std::vector<OptionInfo>& OptionTable() {
  static const std::vector<OptionInfo> table = {
    {"disk", 0, "DIR",
     "the receiver's disk, made when missing with the folders /ProgramFiles, /DataFiles and "
     "/MediaFiles (default: such a disk in a fresh temporary folder, removed afterwards)"},
    {"lang", 0, "N", "on-screen language, TAP_GetSystemVar(1): 0 English, 2 German (default 0)"},
    {"sysid", 0, "N", "TAP_GetSystemId() (default 0)"},
    {"model", 0, "'ID NAME REMOTE'",
     "a model of the model table \"/ProgramFiles/Settings/FirmwareTMS.dat\", written before the "
     "start; repeat it for more, in file order (--sysid 0x1234 --model '0x1234 TRF-2400 2': "
     "remote type 2)"},
    {"chdir-ok", 0, "V", "what TAP_Hdd_ChangeDir returns on success, 0 or 1 (default 0)"},
    {"start-folder", 0, "DIR", "the TAP's current folder at its start (default /ProgramFiles)"},
    {"utf8", 0, "", "the firmware keeps its names in UTF-8"},
    {"without", 0, "GROUP", "leave out firmware symbols: tasks, osd, media, or one symbol"},
    {"tick-start", 0, "N", "first value of TAP_GetTick (default 0)"},
    {"rate", 0, "R", "blocks a playback advances per tick (default 1)"},
    {"start-delay", 0, "T", "ticks a new playback reports no position (default 10)"},
    {"block-size", 0, "B", "bytes per block (default 9024)"},
    {"pts", 0, "LIST", "pseudo-terminals that open, e.g. 1,3"},
    {"screenshots", 0, "DIR", "a PNG of the screen at every TAP_Osd_Sync"},
    {"trace", 0, "FILE",
     "every host call as a JSON line (FILE may not be the TAP, the script or the backdrop)"},
    {"fail", 0, "CALL[@N]",
     "the host call CALL fails as the firmware fails it (no handle, 0 items, nothing created, "
     "removed or started, the folder unchanged, no block, no event queued) at its Nth call of the run, restarts "
     "included, or at every call; repeatable. CALL is one of the failing calls listed below"},
    {"max-written", 0, "MIB",
     "the most the TAP may write to the disk through its calls; past it the run ends, exit "
     "status 4 (default " +
         std::to_string(kDefaultMaxWritten) + "; files the script makes are not counted)"},
    {"backdrop", 0, "PNG",
     "the picture behind the screen while something plays, at most " +
         std::to_string(kMaxPictureSide) + " x " + std::to_string(kMaxPictureSide) +
         " pixels (default: a stand-in painted for the file and its position)"},
    {"timeout", 0, "S",
     "end the run when a call into the TAP has not returned after S seconds (found within 2 S; "
     "a TAP that stops this watch in its process is ended after 3 S + 5 seconds; default: wait "
     "for ever)"},
    {"narrate", 0, "", "tell every step of the script as a viewer would"},
    {"update-goldens", 0, "",
     "expect screen writes the screen over each golden picture it does not match (or that is "
     "missing), and holds"},
    {"keep-going", 0, "",
     "run the script on past a failed expectation and report every one; the exit status is "
     "that of the first, unless the TAP then crashes, hangs or passes a bound, which ends the "
     "run with its own status"},
    {"junit", 0, "FILE",
     "write a JUnit XML report of the run to FILE, as CI systems read it: the script as one "
     "test case with its failed expectations and their lines, or the error that ended it, and "
     "the run's time"},
#if !defined(__mips__)
    {"serve", 0, "[ADDR:]PORT",
     "the receiver live as a web page, in real time, on 127.0.0.1 unless ADDR is given; PORT 0 "
     "takes a free one (no script)"},
#endif
    {"live-child", 0, "", ""},
    {"help", 'h', "", "this text"},
    {"version", 0, "", "the version of tapemu and the commit it was built from"},
  };
  return table;
}

namespace {

// getopt_long's code for the option at index i of OptionTable(), clear of every letter.
constexpr int kFirstLong = 0x100;

std::string Named(const OptionInfo& entry) { return "--" + entry.name; }

// "unknown option --narate": with the nearest option when one is close, and where to look.
std::string UnknownOption(const std::string& word) {
  std::string text = "unknown option " + word;
  std::string name = word.rfind("--", 0) == 0 ? word.substr(2, word.find('=') - 2) : "";
  std::vector<std::string> names;
  for (const OptionInfo& entry : OptionTable())
    if (!entry.help.empty()) names.push_back(entry.name);
  std::vector<std::string> starting;
  for (const std::string& candidate : names)
    if (!name.empty() && candidate.rfind(name, 0) == 0) starting.push_back("--" + candidate);
  if (starting.size() > 1) {
    text = "ambiguous option " + word + ": it begins";
    for (size_t i = 0; i < starting.size(); i++)
      text += (i == 0 ? " " : i + 1 == starting.size() ? " and " : ", ") + starting[i];
    return text;
  }
  std::string near = name.empty() ? "" : Nearest(name, names);
  if (!near.empty()) text += " (did you mean --" + near + "?)";
  return text;
}

// The value of one option into the command; false with a message.
bool TakeValue(const OptionInfo& entry, const std::string& value, Command* command,
               std::string* error) {
  Options& o = command->options;
  const std::string& name = entry.name;
  std::optional<uint32_t> number = ParseNumber(value);
  bool numeric = number.has_value();
  uint32_t n = number.value_or(0);
  auto need = [&](bool ok) {
    if (!ok) *error = "bad value for " + Named(entry) + ": " + value;
    return ok;
  };
  if (name == "disk") {
    o.disk = value;
  } else if (name == "lang") {
    if (!need(numeric)) return false;
    o.language = n;
  } else if (name == "sysid") {
    if (!need(numeric)) return false;
    o.systemId = n;
  } else if (name == "model") {
    Model model;
    std::string why;
    if (!ParseModel(value, &model, &why)) {
      *error = "bad value for --model: " + why;
      return false;
    }
    command->models.push_back(model);
  } else if (name == "max-written") {
    if (!need(numeric && n > 0 && n <= 1u << 20)) return false;
    o.maxWritten = uint64_t(n) << 20;
  } else if (name == "chdir-ok") {
    if (!need(numeric && n <= 1)) return false;
    o.chdirSuccess = int32_t(n);
  } else if (name == "start-folder") {
    if (!need(!value.empty() && value[0] == '/')) return false;
    o.startFolder = *Disk::Normalize("/", value.c_str());
  } else if (name == "without") {
    auto group = FirmwareGroups().find(value);
    if (group != FirmwareGroups().end()) {
      o.without.insert(group->second.begin(), group->second.end());
    } else {
      const auto& all = FirmwareSymbols();
      if (!need(std::find(all.begin(), all.end(), value) != all.end())) return false;
      o.without.insert(value);
    }
  } else if (name == "tick-start") {
    if (!need(numeric)) return false;
    o.tickStart = n;
  } else if (name == "rate") {
    if (!need(numeric)) return false;
    o.rate = n;
  } else if (name == "start-delay") {
    if (!need(numeric)) return false;
    o.startDelay = n;
  } else if (name == "block-size") {
    if (!need(numeric && n > 0)) return false;
    o.blockSize = n;
  } else if (name == "pts") {
    size_t at = 0;
    while (at <= value.size()) {
      size_t end = value.find(',', at);
      if (end == std::string::npos) end = value.size();
      auto terminal = ParseNumber(std::string_view(value).substr(at, end - at));
      if (!need(terminal && *terminal < 1000)) return false;
      o.pts.insert(int(*terminal));
      at = end + 1;
    }
  } else if (name == "screenshots") {
    o.screenshots = value;
  } else if (name == "trace") {
    o.trace = value;
  } else if (name == "fail") {
    size_t at = value.find('@');
    std::string call = value.substr(0, at);
    std::optional<uint32_t> nth =
        at == std::string::npos ? 0 : ParseNumber(std::string_view(value).substr(at + 1));
    const auto& calls = FailingCalls();
    bool known = std::find(calls.begin(), calls.end(), call) != calls.end();
    if (!need(known && nth && (at == std::string::npos || *nth > 0))) return false;
    o.fail[call].insert(*nth);
  } else if (name == "timeout") {
    if (!need(numeric)) return false;
    command->timeout = n;
  } else if (name == "backdrop") {
    command->backdrop = value;
  } else if (name == "junit") {
    if (!need(!value.empty())) return false;
    command->junit = value;
#if !defined(__mips__)
  } else if (name == "serve") {
    ServeAddress address;
    if (!ParseServeAddress(value, &address, error)) return false;
    command->serve = value;
#endif
  }
  return true;
}

// An option without a value; true when the parse ends here (--help, --version).
bool TakeFlag(const OptionInfo& entry, Command* command) {
  if (entry.name == "utf8") command->options.utf8 = true;
  if (entry.name == "narrate") command->narrate = true;
  if (entry.name == "keep-going") command->keepGoing = true;
  if (entry.name == "update-goldens") command->updateGoldens = true;
  if (entry.name == "live-child") command->liveChild = true;
  if (entry.name == "help") command->help = true;
  if (entry.name == "version") command->version = true;
  return command->help || command->version;
}

}  // namespace

bool ParseCommand(const std::vector<std::string>& args, Command* command, std::string* error) {
  command->options.maxWritten = uint64_t(kDefaultMaxWritten) << 20;
  command->options.maxMemory = uint64_t(kMaxTapMemory) << 20;
  const std::vector<OptionInfo>& table = OptionTable();
  std::vector<option> longOptions;
  // '-': the files come back in their place as code 1, whatever POSIXLY_CORRECT says; ':': a
  // missing value comes back as ':', told apart from an unknown option.
  std::string letters = "-:";
  for (size_t i = 0; i < table.size(); i++) {
    bool valued = !table[i].value.empty();
    longOptions.push_back({table[i].name.c_str(), valued ? required_argument : no_argument, nullptr,
                           kFirstLong + int(i)});
    if (table[i].letter != 0) letters += std::string(1, table[i].letter) + (valued ? ":" : "");
  }
  longOptions.push_back({nullptr, 0, nullptr, 0});

  // getopt_long may reorder the words it is given: copies of them, so that args stays as it is.
  std::vector<std::string> words = {"tapemu"};
  words.insert(words.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (std::string& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);
  int argc = int(words.size());

  command->words.clear();
  std::vector<std::string> positional;
  optind = 0;  // glibc's full restart, for a second parse in one process
  opterr = 0;
  int code;
  while ((code = getopt_long(argc, argv.data(), letters.c_str(), longOptions.data(), nullptr)) !=
         -1) {
    if (code == 1) {
      positional.push_back(optarg);
      continue;
    }
    const std::string word = optind - 1 < argc ? argv[optind - 1] : "";
    auto entry = std::find_if(table.begin(), table.end(), [&](const OptionInfo& s) {
      int known = code == '?' || code == ':' ? optopt : code;
      return known == s.letter || known == kFirstLong + int(&s - table.data());
    });
    if (code == '?') {
      if (optopt == 0)
        *error = UnknownOption(word);
      else if (optopt >= kFirstLong && entry != table.end())
        *error = Named(*entry) + " takes no value";
      else
        *error = UnknownOption("-" + std::string(1, char(optopt)));
      return false;
    }
    if (entry == table.end()) {
      *error = "unknown option " + word;
      return false;
    }
    if (code == ':') {
      *error = Named(*entry) + " needs a value";
      return false;
    }
    command->words.push_back(Named(*entry));
    if (entry->value.empty()) {
      if (TakeFlag(*entry, command)) return true;
      continue;
    }
    command->words.push_back(optarg);
    if (!TakeValue(*entry, optarg, command, error)) return false;
  }

  positional.insert(positional.end(), argv.begin() + optind, argv.begin() + argc);
  if (positional.empty() || positional.size() > 2) {
    *error = "give a TAP file and at most one script";
    return false;
  }
  if (std::find(positional.begin(), positional.end(), "") != positional.end()) {
    *error = positional[0].empty() ? "the TAP file's name is empty" : "the script's name is empty";
    return false;
  }
  command->tapFile = positional[0];
  if (positional.size() == 2) command->script = positional[1];
  if (!command->serve.empty() && !command->script.empty()) {
    *error = "--serve runs no script";
    return false;
  }
  if (command->tapFile == "-") {
    *error = "the TAP file cannot come from standard input, only the script (-)";
    return false;
  }
  command->words.push_back("--");
  for (const std::string& file : positional)
    command->words.push_back(file != "-" && file[0] == '-' ? "./" + file : file);
  return true;
}

}  // namespace emu
