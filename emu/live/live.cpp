#include "live/live.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <deque>
#include <filesystem>
#include <map>
#include <set>

#include "core/number.h"
#include "core/status.h"
#include "le.h"
#include "script/narrate.h"
#include "script/script.h"

namespace emu {

std::string JsonString(const std::string& bytes) {
  std::string out = "\"";
  for (unsigned char c : bytes) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += char(c);
    } else if (c < 0x20 || c >= 0x7F) {
      char escape[8];
      snprintf(escape, sizeof escape, "\\u%04x", c);
      out += escape;
    } else {
      out += char(c);
    }
  }
  return out + "\"";
}

namespace {

constexpr auto kTick = std::chrono::milliseconds(10);
constexpr uint32_t kPublishTicks = 10;  // state and a playing picture, ten times a second
constexpr uint32_t kClockTicks = 100;   // the tick on the page, at least once a second
// A tick's narration and calls beyond these are cut (a TAP that calls without end).
constexpr size_t kNarrationLines = 300;
constexpr size_t kCalls = 300;
constexpr size_t kDiskEntries = 20000;
// The disk is listed again when it changed, at most this often while it keeps changing; every
// few seconds where the system cannot tell.
constexpr auto kListingTime = std::chrono::milliseconds(500);
constexpr auto kUnwatchedListingTime = std::chrono::seconds(2);
constexpr uint32_t kDiskEvents = IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO | IN_MODIFY |
                                 IN_CLOSE_WRITE | IN_ATTRIB | IN_DELETE_SELF | IN_MOVE_SELF;
constexpr size_t kCommandLine = 16384;

std::string Json(const std::string& bytes) { return JsonString(bytes); }

std::string Json(bool value) { return value ? "true" : "false"; }

std::string JsonList(const std::deque<std::string>& items) {
  std::string out = "[";
  for (const std::string& item : items) out += (out.size() > 1 ? ", " : "") + Json(item);
  return out + "]";
}

bool EndsWith(const std::string& text, const char* end) {
  size_t n = strlen(end);
  return text.size() >= n && text.compare(text.size() - n, n, end) == 0;
}

bool WriteAll(int fd, const char* data, size_t size) {
  while (size > 0) {
    ssize_t n = write(fd, data, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    data += n;
    size -= size_t(n);
  }
  return true;
}

ssize_t WriteNarration(void* cookie, const char* data, size_t size) {
  static_cast<std::string*>(cookie)->append(data, size);
  return ssize_t(size);
}

// The calls a TAP makes at every idle tick; the page's list of host calls leaves them out there.
const std::set<std::string> kRoutineCalls = {"TAP_GetState", "TAP_GetTick", "TAP_Hdd_GetPlayInfo"};

// The calls by which a TAP changes the disk: a change of a file none of them named while a
// recording was made came from elsewhere.
const std::set<std::string> kDiskCalls = {"TAP_Hdd_Delete", "TAP_Hdd_Create", "TAP_Hdd_Fopen",
                                          "TAP_Hdd_Fwrite", "open", "write"};

std::string Hex32(uint32_t value) {
  char text[16];
  snprintf(text, sizeof text, "0x%X", value);
  return text;
}

// A remote of type 2 sends these codes for the keys the TAP acts on; the TAP's key translation
// turns them into the codes of the standard remote.
const std::pair<uint32_t, uint32_t> kRemoteType2[] = {
    {0x10048, 0x10024}, {0x10045, 0x10025}, {0x10046, 0x10026}, {0x10049, 0x1003E},
    {0x10047, 0x1003F}, {0x10044, 0x10045}, {0x1003F, 0x10047}, {0x10024, 0x10048},
    {0x10025, 0x10049}, {0x10026, 0x1004A},
};

class Loop {
 public:
  Loop(Emulator& emulator, int out)
      : e_(emulator),
        out_(out),
        narration_(fopencookie(&told_, "w", {nullptr, WriteNarration, nullptr, nullptr})),
        narrator_(e_, narration_),
        changes_(inotify_init1(IN_NONBLOCK | IN_CLOEXEC)) {}
  ~Loop() {
    fclose(narration_);
    if (changes_ >= 0) close(changes_);
  }

  int Run(int in);

 private:
  // Waits up to `timeout` ms (-1: for ever) for commands and disk changes; false when the front
  // has closed the line or sent a line too long.
  bool Read(int timeout);
  void Command(const std::string& line);
  // Tells the front the command is taken; true when the front lets it go ahead.
  bool Take(const std::string& id);
  // One command: whether it changed anything, and the answer of its reply.
  std::pair<bool, std::string> CarryOut(const std::string& verb, const std::string& argument);
  std::pair<bool, std::string> Recording(const std::string& argument);
  bool Playable(const std::string& path) const;
  void Reply(const std::string& id, const std::string& answer);
  void Tick();
  void AfterStep(bool action);
  void Publish(bool action);
  void PublishFrame();
  void ReadReceiverFiles();
  uint32_t RemoteCode(uint32_t key) const;
  // The remote's keys by the names the page gives them, with the codes this receiver's remote
  // sends.
  std::vector<std::pair<std::string, uint32_t>> Keys() const;
  std::string State() const;
  // Tobrin's question on the screen: which of its buttons is selected, for the page's words.
  std::string Dialog() const;
  // Lists the recordings and media files into disk_, and watches their folders for changes.
  std::string ListDisk();
  void Watch(const std::string& folder);
  void ReadChanges();

  Emulator& e_;
  int in_ = -1, out_;
  bool broken_ = false;  // the front is gone
  bool ended_ = false;   // the front closed the command line
  std::string input_;    // a command line not yet whole
  std::deque<std::string> inbox_;
  std::string playing_;  // the playback last published: a change sends the picture
  std::string told_;     // narration not yet sent
  FILE* narration_;
  Narrator narrator_;
  std::deque<std::string> lines_, calls_;  // not yet sent
  std::string state_;
  uint32_t stateTick_ = 0;
  std::vector<uint32_t> screen_;
  std::chrono::steady_clock::time_point nextPlayingFrame_;
  uint32_t startKey_ = 0x10049, deleteKey_ = 0x10026, remoteType_ = 1;
  std::string model_;
  int changes_;  // inotify on the disk's folders; -1 where there is none
  bool watched_ = false;
  bool diskChanged_ = true;
  std::chrono::steady_clock::time_point listed_;
  std::string disk_;  // the listing last sent

  // What is done on the page, written as a scenario script (Record).
  struct Snapshot {
    long long size;
    std::optional<std::string> bytes;  // a small file's; a large one is kept by its size
    bool sparse;                       // a large one that holds no data (a recording's stand-in)
  };
  std::map<std::string, Snapshot> SnapshotDisk() const;
  void Record(const std::string& step);
  std::string Recorded();
  bool recording_ = false;
  uint32_t recordedTick_ = 0;
  std::map<std::string, Snapshot> before_;
  std::string steps_;
  size_t stepCount_ = 0;
  std::set<std::string> named_;  // the disk's names the TAP's calls named while recording
  std::string underneath_;       // the files changed by something else, one a line
};

int Loop::Run(int in) {
  in_ = in;
  ReadReceiverFiles();
  narrator_.TellStart();
  AfterStep(true);
  using Clock = std::chrono::steady_clock;
  auto next = Clock::now() + kTick;
  while (!broken_) {
    while (!inbox_.empty() && !broken_) {
      std::string line = std::move(inbox_.front());
      inbox_.pop_front();
      Command(line);
    }
    auto wait = std::chrono::ceil<std::chrono::milliseconds>(next - Clock::now()).count();
    if (!Read(int(std::max<int64_t>(wait, 0)))) return ended_ ? kPassed : kUsage;
    auto now = Clock::now();
    if (now < next) continue;
    Tick();
    next += kTick;
    // Slower than real time (under qemu, say): the lost time is dropped rather than raced.
    if (now - next > std::chrono::seconds(1)) next = now;
  }
  return kPassed;
}

bool Loop::Read(int timeout) {
  pollfd fds[2] = {{in_, POLLIN, 0}, {changes_, POLLIN, 0}};
  int ready = poll(fds, changes_ >= 0 ? 2 : 1, timeout);
  if (ready < 0) return errno == EINTR;
  if (ready > 0 && (fds[1].revents & POLLIN) != 0) ReadChanges();
  if (ready == 0 || fds[0].revents == 0) return true;
  char buffer[4096];
  ssize_t n = read(in_, buffer, sizeof buffer);
  if (n < 0) return errno == EINTR || errno == EAGAIN;
  if (n == 0) {
    ended_ = true;  // the front closed the line: the end
    return false;
  }
  input_.append(buffer, size_t(n));
  for (size_t end; (end = input_.find('\n')) != std::string::npos;) {
    inbox_.push_back(input_.substr(0, end));
    input_.erase(0, end + 1);
  }
  return input_.size() <= kCommandLine;
}

bool Loop::Take(const std::string& id) {
  std::string take = "take " + id + "\n";
  broken_ |= !WriteAll(out_, take.data(), take.size());
  // The front says whether it still waits for the command: one it has answered as not done
  // (it gave up waiting) is never carried out.
  for (;;) {
    for (auto it = inbox_.begin(); it != inbox_.end(); ++it) {
      if (*it == "go " + id || *it == "drop " + id) {
        bool go = (*it)[0] == 'g';
        inbox_.erase(it);
        return go;
      }
    }
    if (broken_ || !Read(-1)) {
      broken_ = true;
      return false;
    }
  }
}

void Loop::Reply(const std::string& id, const std::string& answer) {
  std::string line = "reply " + id + " " + answer + "\n";
  broken_ |= !WriteAll(out_, line.data(), line.size());
}

void Loop::Command(const std::string& line) {
  std::string id = line.substr(0, line.find(' '));
  if (id == "go" || id == "drop") return;  // for a command already let go
  std::string rest = line.size() > id.size() ? line.substr(id.size() + 1) : "";
  std::string verb = rest.substr(0, rest.find(' '));
  std::string argument = rest.size() > verb.size() ? rest.substr(verb.size() + 1) : "";
  if (!Take(id)) return;
  auto [done, answer] = CarryOut(verb, argument);
  // What the command changed is published before its reply, so that the page that asked sees it.
  if (done) AfterStep(true);
  Reply(id, answer);
}

std::pair<bool, std::string> Loop::CarryOut(const std::string& verb,
                                             const std::string& argument) {
  if (verb == "key" || verb == "press") {
    std::optional<uint32_t> code;
    if (verb == "key") code = ParseNumber(argument);
    for (const auto& [name, sent] : Keys())
      if (verb == "press" && name == argument) code = sent;
    if (!code || *code == 0) return {false, "bad"};
    Record("key " + Hex32(*code));
    narrator_.Mark();
    uint32_t result = e_.Key(*code);
    narrator_.TellKey(*code, result);
    return {true, result == 0 ? "used" : "passed"};
  }
  if (verb == "play") {
    std::string path;
    for (size_t i = 0; i + 1 < argument.size(); i += 2)
      path += char(strtoul(argument.substr(i, 2).c_str(), nullptr, 16));
    if (!Playable(path)) return {false, "nofile"};
    PlayRequest request;
    request.path = path;
    request.rate = e_.options().rate;
    narrator_.Mark();
    if (!e_.Play(request)) return {false, "nofile"};
    Record("play " + ScriptWord(path));
    narrator_.TellStep("play " + path);
    return {true, "done"};
  }
  if (verb == "record") return Recording(argument);
  if (verb == "restart") {
    Record("restart");
    narrator_.Mark();
    std::string error;
    bool started = e_.Restart(&error);
    ReadReceiverFiles();
    narrator_.TellStep("restart");
    if (!started) narrator_.Say("The TAP cannot be loaded: " + error);
    return {true, started ? "done" : "failed " + Json(error)};
  }
  return {false, "bad"};
}

// A file the firmware's list would offer: a regular file under /DataFiles or /MediaFiles that
// the disk lets the TAP reach, and not the side file of a recording beside it.
bool Loop::Playable(const std::string& path) const {
  if (path.rfind("/DataFiles/", 0) != 0 && path.rfind("/MediaFiles/", 0) != 0) return false;
  if (!e_.disk().IsFile(path) || e_.disk().Size(path) < 0) return false;
  if (EndsWith(path, ".inf") || EndsWith(path, ".nav"))
    return !e_.disk().IsFile(path.substr(0, path.size() - 4));
  return true;
}

void Loop::Tick() {
  e_.Wait(1);
  narrator_.TellTicks();
  AfterStep(false);
}

void Loop::AfterStep(bool action) {
  bool synced = false;
  for (const Call& call : e_.trace().calls()) {
    synced |= call.name == "TAP_Osd_Sync";
    if (recording_ && kDiskCalls.count(call.name) != 0 && named_.size() < 10000)
      named_.insert(Trace::Describe(call));
    if ((action || kRoutineCalls.count(call.name) == 0) && calls_.size() < kCalls)
      calls_.push_back("[tick " + std::to_string(call.tick) + "] " + Trace::Describe(call));
  }
  // The trace of a session that runs for hours would grow without end; the narrator has told it
  // and the front keeps the calls.
  e_.trace().Clear();
  narrator_.Mark();

  fflush(narration_);
  for (size_t at = 0; at < told_.size();) {
    size_t end = told_.find('\n', at);
    if (end == std::string::npos) end = told_.size();
    std::string line = told_.substr(at, end - at);
    at = end + 1;
    if (line.empty() || lines_.size() >= kNarrationLines) continue;
    // What ticks brought is told indented, with the tick it came at where that is not this one.
    if (!action && line.rfind("         ", 0) == 0) {
      line.erase(0, 9);
      if (line.rfind("[tick ", 0) != 0) line = "[tick " + std::to_string(e_.tick()) + "] " + line;
    }
    lines_.push_back(std::move(line));
  }
  told_.clear();

  // The picture follows the receiver whatever ended or started a playback: a deletion, the end
  // of the file, a key of the firmware's.
  const Playback& p = e_.playback();
  std::string playing = p.active() ? p.path() : "";
  bool started = playing != playing_;
  playing_ = playing;
  bool due = action || started || e_.tick() % kPublishTicks == 0;
  bool moving = due && p.active() && std::chrono::steady_clock::now() >= nextPlayingFrame_;
  if (synced || moving || action || started) PublishFrame();
  if (due) Publish(action);
}

void Loop::Publish(bool action) {
  std::string out;
  if (!lines_.empty() || !calls_.empty()) {
    out += "log {\"narration\": " + JsonList(lines_) + ", \"calls\": " + JsonList(calls_) + "}\n";
    lines_.clear();
    calls_.clear();
  }
  auto now = std::chrono::steady_clock::now();
  if (!watched_ && now - listed_ >= kUnwatchedListingTime) diskChanged_ = true;
  if (diskChanged_ && now - listed_ >= kListingTime) {
    std::string disk = ListDisk();
    if (disk != disk_) out += "disk " + disk + "\n";
    disk_ = std::move(disk);
  }
  std::string state = State();
  if (state != state_ || action || e_.tick() - stateTick_ >= kClockTicks) {
    stateTick_ = e_.tick();
    out += "state {\"tick\": " + std::to_string(stateTick_) + ", " + state.substr(1) + "\n";
    state_ = std::move(state);
  }
  broken_ |= !WriteAll(out_, out.data(), out.size());
}

void Loop::PublishFrame() {
  auto start = std::chrono::steady_clock::now();
  std::vector<uint32_t> screen = e_.screen().Compose();
  if (screen != screen_) {
    std::string out = "frame " + std::to_string(screen.size() * 4) + "\n";
    size_t at = out.size();
    out.resize(at + screen.size() * 4);
    for (uint32_t argb : screen) {
      out[at++] = char(argb >> 16);
      out[at++] = char(argb >> 8);
      out[at++] = char(argb);
      out[at++] = char(0xFF);  // composed over opaque black
    }
    screen_ = std::move(screen);
    broken_ |= !WriteAll(out_, out.data(), out.size());
  }
  // A picture can cost more than a tick (on a slow machine, under qemu): the pictures of a
  // playback take at most a quarter of the time, so that the ticks keep the clock.
  nextPlayingFrame_ = start + 4 * (std::chrono::steady_clock::now() - start);
}

bool ListedBefore(const std::string& a, const std::string& b);

std::vector<std::pair<std::string, uint32_t>> Loop::Keys() const {
  std::vector<std::pair<std::string, uint32_t>> keys = {
      {"start", startKey_}, {"delete", deleteKey_}, {"ok", 0x1001E},    {"up", 0x1000F},
      {"down", 0x10015},    {"left", 0x10047},      {"right", 0x10048}, {"exit", 0x10017},
      {"stop", 0x1003C},    {"list", 0x10042},      {"red", 0x1003F},   {"green", 0x10024},
      {"yellow", 0x10025},  {"blue", 0x10026},
  };
  for (uint32_t digit = 0; digit < 10; digit++) keys.push_back({std::to_string(digit), 0x10000 + digit});
  for (auto& [name, code] : keys) code = RemoteCode(code);
  return keys;
}

uint32_t Loop::RemoteCode(uint32_t key) const {
  if (remoteType_ != 2) return key;
  for (auto [seen, sent] : kRemoteType2)
    if (seen == key) return sent;
  return key;
}

void Loop::ReadReceiverFiles() {
  startKey_ = 0x10049;
  deleteKey_ = 0x10026;
  if (auto ini = e_.disk().ReadFile("/ProgramFiles/Settings/Tobrin/tb.ini")) {
    for (size_t at = 0; at < ini->size();) {
      size_t end = std::min(ini->find('\n', at), ini->size());
      std::string line = ini->substr(at, end - at);
      at = end + 1;
      size_t equals = line.find('=');
      if (equals == std::string::npos) continue;
      std::string name = line.substr(0, equals);
      std::transform(name.begin(), name.end(), name.begin(), ::tolower);
      uint32_t value = uint32_t(strtoul(line.c_str() + equals + 1, nullptr, 10));
      if (name == "startkey" && value != 0) startKey_ = value;
      if (name == "delkey" && value != 0) deleteKey_ = value;
    }
  }
  // The receiver's model and its remote, from the model table where the TAP finds it.
  remoteType_ = 1;
  model_.clear();
  for (const char* path :
       {"/ProgramFiles/FirmwareTMS.dat", "/ProgramFiles/Settings/FirmwareTMS.dat"}) {
    auto table = e_.disk().ReadFile(path);
    if (!table || table->size() < 20) continue;
    auto* bytes = reinterpret_cast<const uint8_t*>(table->data());
    if (ReadLE32(bytes) != 0x12345678 || ReadLE32(bytes + 8) != 0) continue;
    uint32_t count = ReadLE32(bytes + 12);
    for (uint32_t i = 0; i < count && 20 + 348 * (uint64_t(i) + 1) <= table->size(); i++) {
      const uint8_t* entry = bytes + 20 + 348 * i;
      if (ReadLE16(entry) != e_.options().systemId) continue;
      const char* name = reinterpret_cast<const char*>(entry + 4);
      model_.assign(name, strnlen(name, 316));
      remoteType_ = ReadLE32(entry + 320);
      break;
    }
    break;
  }
}

std::string Loop::State() const {
  const Options& o = e_.options();
  const Playback& p = e_.playback();
  uint32_t tick = e_.tick();
  std::string out = "{\"tap\": " + Json(e_.programName()) + ", \"loaded\": " + Json(e_.loaded());
  out += ", \"options\": {\"language\": " + std::to_string(o.language) +
         ", \"systemId\": " + std::to_string(o.systemId) + ", \"utf8\": " + Json(o.utf8) +
         ", \"model\": " + Json(model_) + ", \"remoteType\": " + std::to_string(remoteType_) +
         "}, \"remote\": {";
  bool first = true;
  for (const auto& [name, code] : Keys()) {
    out += std::string(first ? "" : ", ") + "\"" + name + "\": " + std::to_string(code);
    first = false;
  }
  out += "}, \"playing\": ";
  if (p.active()) {
    out += "{\"path\": " + Json(p.path()) + ", \"mode\": " + std::to_string(p.mode()) +
           ", \"block\": " + std::to_string(p.current(tick)) +
           ", \"total\": " + std::to_string(p.total(tick)) + "}";
  } else {
    out += "null";
  }
  out += ", \"fileList\": " + Json(e_.fileListOpen()) +
         ", \"windows\": " + std::to_string(e_.screen().order().size()) +
         ", \"dialog\": " + Dialog() + ", \"recording\": " + Json(recording_);
  return out + "}";
}

std::string Loop::Dialog() const {
  // Tobrin's confirmation dialog, known by its place and size; the button without the highlight
  // is filled plain.
  constexpr uint32_t kPlainButton = 0xFF242424;
  for (int number : e_.screen().order()) {
    const Screen::Region* region = e_.screen().Find(number);
    if (region == nullptr || region->x != 180 || region->y != 212 || region->width != 360 ||
        region->height != 155)
      continue;
    auto plain = [&](int x) {
      return region->pixels[size_t(122 * region->width + x)] == kPlainButton;
    };
    if (plain(202)) return "\"yes\"";
    if (plain(62)) return "\"no\"";
    return "\"none\"";
  }
  return "null";
}

void Loop::Watch(const std::string& folder) {
  watched_ &= changes_ >= 0 && inotify_add_watch(changes_, folder.c_str(), kDiskEvents) >= 0;
}

void Loop::ReadChanges() {
  alignas(inotify_event) char events[4096];
  while (read(changes_, events, sizeof events) > 0) diskChanged_ = true;
}

constexpr size_t kSmallFile = 64 << 10;      // kept whole in a recording's snapshot
constexpr size_t kSnapshotBytes = 8 << 20;  // all the small files kept, at most
constexpr size_t kRecordedSteps = 100000;

std::map<std::string, Loop::Snapshot> Loop::SnapshotDisk() const {
  namespace fs = std::filesystem;
  std::map<std::string, Snapshot> files;
  auto root = e_.disk().HostPath("/");
  if (!root) return files;
  size_t kept = 0;
  std::error_code error;
  for (fs::recursive_directory_iterator it(*root, fs::directory_options::skip_permission_denied,
                                           error),
       end;
       !error && it != end && files.size() < kDiskEntries; it.increment(error)) {
    std::error_code gone;
    fs::file_status status = it->symlink_status(gone);
    if (gone || !fs::is_regular_file(status)) {
      if (!gone && fs::is_symlink(status)) it.disable_recursion_pending();
      continue;
    }
    std::string path = "/" + it->path().lexically_relative(*root).string();
    long long size = e_.disk().Size(path);
    if (size < 0) continue;
    Snapshot file{size, std::nullopt, false};
    if (size_t(size) <= kSmallFile && kept + size_t(size) <= kSnapshotBytes) {
      file.bytes = e_.disk().ReadFile(path);
      if (file.bytes) kept += file.bytes->size();
    } else if (auto host = e_.disk().HostPath(path)) {
      int fd = open(host->c_str(), O_RDONLY | O_CLOEXEC);
      file.sparse = fd >= 0 && lseek(fd, 0, SEEK_DATA) < 0 && errno == ENXIO;
      if (fd >= 0) close(fd);
    }
    files[path] = std::move(file);
  }
  return files;
}

void Loop::Record(const std::string& step) {
  if (!recording_ || stepCount_ >= kRecordedSteps) return;
  if (e_.tick() != recordedTick_) steps_ += "wait " + std::to_string(e_.tick() - recordedTick_) + "\n";
  recordedTick_ = e_.tick();
  steps_ += step + "\n";
  stepCount_++;
}

std::pair<bool, std::string> Loop::Recording(const std::string& argument) {
  if (argument == "start") {
    // From a receiver as tapemu starts one, so that the script replays what was done: nothing
    // plays, the TAP starts afresh.
    recording_ = false;
    narrator_.Mark();
    e_.playback().Stop();
    std::string error;
    // The script restarts afresh too: the calls that --fail counts count from there on both.
    bool started = e_.Restart(&error, true);
    ReadReceiverFiles();
    narrator_.Say("Recording: the receiver restarts, and what you do is written as a script.");
    if (!started) {
      narrator_.Say("The TAP cannot be loaded: " + error);
      return {true, "failed " + Json(error)};
    }
    before_ = SnapshotDisk();
    steps_.clear();
    stepCount_ = 0;
    named_.clear();
    recordedTick_ = e_.tick();
    recording_ = true;
    return {true, "done"};
  }
  if (argument == "stop" && recording_) {
    std::string script = Recorded();
    recording_ = false;
    before_.clear();
    narrator_.Say("The recording is done.");
    return {true, "recorded " + Json(script) + " " + Json(underneath_)};
  }
  return {false, "bad"};
}

// The script: the disk put back as it was when the recording started, a restart, the steps,
// and what the receiver shows at the end.
std::string Loop::Recorded() {
  const Options& o = e_.options();
  std::string head = "# Recorded on tapemu's live page. Replay it on the same disk:\n#   tapemu --disk DISK";
  if (o.language != 0) head += " --lang " + std::to_string(o.language);
  if (o.systemId != 0) head += " --sysid " + Hex32(o.systemId);
  if (o.rate != 1) head += " --rate " + std::to_string(o.rate);
  if (o.utf8) head += " --utf8";
  // Every firmware variant in force: a replay on another one may take another road.
  const Options plain;
  if (o.chdirSuccess != plain.chdirSuccess) head += " --chdir-ok " + std::to_string(o.chdirSuccess);
  if (o.startFolder != plain.startFolder) head += " --start-folder " + ScriptWord(o.startFolder);
  for (const std::string& symbol : o.without) head += " --without " + symbol;
  if (o.tickStart != plain.tickStart) head += " --tick-start " + Hex32(o.tickStart);
  if (o.startDelay != plain.startDelay) head += " --start-delay " + std::to_string(o.startDelay);
  if (o.blockSize != plain.blockSize) head += " --block-size " + std::to_string(o.blockSize);
  for (const auto& [call, nths] : o.fail)
    for (uint32_t nth : nths) {
      head += " --fail " + call;
      if (nth != 0) head += '@' + std::to_string(nth);
    }
  head += " TAP THIS-FILE\n";
  auto after = SnapshotDisk();
  std::string restore, expects, underneath;
  auto named = [&](const std::string& path) {
    std::string name = path.substr(path.rfind('/') + 1);
    if (EndsWith(name, ".inf") || EndsWith(name, ".nav")) name.resize(name.size() - 4);
    // The name whole, as a call's quoted argument gives it or ends its path ("m.rec" is not
    // named by a call on "Film.rec"), with or without a side file's ending.
    for (const std::string& call : named_) {
      for (size_t at = call.find(name); at != std::string::npos; at = call.find(name, at + 1)) {
        std::string after = call.substr(at + name.size(), 5);
        if (at > 0 && (call[at - 1] == '"' || call[at - 1] == '/') &&
            (after[0] == '"' || after == ".inf\"" || after == ".nav\""))
          return true;
      }
    }
    return false;
  };
  for (const auto& [path, was] : before_) {
    auto now = after.find(path);
    bool same = now != after.end() && now->second.size == was.size &&
                now->second.bytes == was.bytes && now->second.sparse == was.sparse;
    if (same) continue;
    if (now == after.end()) expects += "expect absent " + ScriptWord(path) + "\n";
    if (!named(path)) underneath += path + "\n";
    if (was.bytes) {
      std::string hex;
      char two[4];
      for (unsigned char c : *was.bytes) {
        snprintf(two, sizeof two, " %02X", c);
        hex += two;
      }
      restore += "put " + ScriptWord(path) + hex + "\n";
    } else if (was.sparse && was.size % o.blockSize == 0) {
      restore += "file " + ScriptWord(path) + " blocks=" + std::to_string(was.size / o.blockSize) + "\n";
    } else {
      restore += "# " + ScriptWord(path) + " held data that is not written back here\n";
      underneath += path + "\n";
    }
  }
  for (const auto& [path, now] : after) {
    if (before_.count(path) != 0) continue;
    restore += "remove " + ScriptWord(path) + "\n";
    expects += "expect exists " + ScriptWord(path) + "\n";
    if (!named(path)) underneath += path + "\n";
  }
  std::string script = head;
  if (!underneath.empty()) {
    script += "# The disk changed meanwhile where the TAP did not change it; the replay may differ:\n";
    for (size_t at = 0; at < underneath.size();) {
      size_t end = underneath.find('\n', at);
      script += "#   " + ScriptWord(underneath.substr(at, end - at)) + "\n";
      at = end + 1;
    }
  }
  underneath_ = underneath;
  script += restore + "restart afresh\n" + steps_;
  if (e_.tick() != recordedTick_) script += "wait " + std::to_string(e_.tick() - recordedTick_) + "\n";
  const Playback& p = e_.playback();
  if (p.active())
    script += "expect playing " + ScriptWord(p.path()) + " block=" +
              std::to_string(p.current(e_.tick())) + " mode=" + std::to_string(p.mode()) + "\n";
  else
    script += "expect stopped\n";
  script += std::string("expect dialog ") + (e_.screen().empty() ? "hidden" : "shown") + "\n";
  script += std::string("expect filelist ") + (e_.fileListOpen() ? "open" : "closed") + "\n";
  return script + expects;
}

// Folders before files at each level, then names as a person reads them: case aside, then byte
// for byte.
bool ListedBefore(const std::string& a, const std::string& b) {
  size_t i = 0, j = 0;
  for (;;) {
    size_t endA = std::min(a.find('/', i), a.size()), endB = std::min(b.find('/', j), b.size());
    bool folderA = endA < a.size(), folderB = endB < b.size();
    if (folderA != folderB) return folderA;
    std::string_view nameA(a.data() + i, endA - i), nameB(b.data() + j, endB - j);
    if (nameA != nameB) {
      for (size_t k = 0; k < std::min(nameA.size(), nameB.size()); k++) {
        int x = tolower(static_cast<unsigned char>(nameA[k]));
        int y = tolower(static_cast<unsigned char>(nameB[k]));
        if (x != y) return x < y;
      }
      if (nameA.size() != nameB.size()) return nameA.size() < nameB.size();
      return nameA < nameB;
    }
    if (!folderA) return false;
    i = endA + 1;
    j = endB + 1;
  }
}

// The recordings and media files as JSON, in the order ListedBefore gives; side files go with
// the file they belong to. A file that is gone when it is looked at, or that the disk does not
// let the TAP reach (a hard link), is left out; a folder that goes while it is listed ends the
// listing, and the disk is listed again.
std::string Loop::ListDisk() {
  namespace fs = std::filesystem;
  diskChanged_ = false;
  listed_ = std::chrono::steady_clock::now();
  watched_ = true;
  if (auto root = e_.disk().HostPath("/")) Watch(*root);
  std::map<std::string, long long> files;
  bool cut = false;
  for (const char* folder : {"/DataFiles", "/MediaFiles"}) {
    auto host = e_.disk().HostPath(folder);
    std::error_code error;
    if (!host || !fs::is_directory(*host, error)) continue;
    Watch(*host);
    for (fs::recursive_directory_iterator
             it(*host, fs::directory_options::skip_permission_denied, error),
         end;
         !error && it != end && !cut; it.increment(error)) {
      std::error_code gone;
      fs::file_status status = it->symlink_status(gone);
      if (gone) continue;
      if (fs::is_symlink(status)) {
        it.disable_recursion_pending();
      } else if (fs::is_directory(status)) {
        Watch(it->path().string());
      } else if (fs::is_regular_file(status)) {
        std::string path = folder + ("/" + it->path().lexically_relative(*host).string());
        long long size = e_.disk().Size(path);
        if (size < 0) continue;
        cut = files.size() == kDiskEntries;
        if (!cut) files[path] = size;
      }
    }
    diskChanged_ |= bool(error);
  }
  std::vector<std::string> order;
  for (const auto& [file, size] : files) {
    if ((EndsWith(file, ".inf") || EndsWith(file, ".nav")) &&
        files.count(file.substr(0, file.size() - 4)) != 0)
      continue;
    order.push_back(file);
  }
  std::sort(order.begin(), order.end(), ListedBefore);
  std::string out = "{\"files\": [";
  for (const std::string& file : order) {
    out += std::string(out.back() == '[' ? "" : ", ") + "{\"path\": " + Json(file) +
           ", \"size\": " + std::to_string(files[file]) + ", \"sides\": [";
    bool first = true;
    for (const char* side : {".inf", ".nav"}) {
      if (files.count(file + side) == 0) continue;
      out += std::string(first ? "" : ", ") + Json(std::string(side));
      first = false;
    }
    out += "]}";
  }
  return out + "], \"cut\": " + std::to_string(cut ? kDiskEntries : 0) + "}";
}

}  // namespace

int RunLive(Emulator& emulator, int in, int out) {
  signal(SIGPIPE, SIG_IGN);
  Loop loop(emulator, out);
  return loop.Run(in);
}

}  // namespace emu
