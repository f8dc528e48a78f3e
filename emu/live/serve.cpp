#include "live/serve.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <limits.h>
#include <microhttpd.h>
#include <netinet/in.h>
#include <png.h>
#include <poll.h>
#include <signal.h>
#include <strings.h>
#include <sys/prctl.h>
#include <sys/random.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <deque>
#include <filesystem>
#include <functional>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <thread>
#include <tuple>

#include "core/disk.h"
#include "core/number.h"
#include "core/status.h"
#include "core/terminal_text.h"
#include "live/live.h"
#include "live/page/page.h"
#include "live/protocol.h"

namespace emu {

namespace {

constexpr size_t kMaxBody = 4096;
constexpr size_t kMaxPath = 1024;
constexpr size_t kMaxAddress = 2048;  // a request's path; longer ones are told as such
constexpr int kMaxPictures = 8;       // pictures being sent at once, each a frame of 1.6 MB held
constexpr auto kReplyTime = std::chrono::seconds(10);
// A restart that gets no answer in this time is made by ending the process.
constexpr auto kRestartTime = std::chrono::seconds(5);
// A stream whose page has gone is noticed when a write fails: a comment every few seconds.
constexpr auto kStreamComment = std::chrono::seconds(2);
constexpr auto kEndTime = std::chrono::seconds(3);
constexpr auto kStartTime = std::chrono::seconds(60);  // a slow machine's qemu
constexpr size_t kFrameBytes = 720 * 576 * 4;
// The emulator process's messages: a disk's listing is the longest, a state far shorter.
constexpr size_t kMaxMessage = 8 << 20;
constexpr size_t kMaxState = 64 << 10;
constexpr size_t kPageNarration = 300;
constexpr size_t kPageCalls = 60;
constexpr size_t kStoryBytes = 8 << 20;  // the log to download keeps its last lines

bool Digits(const std::string& text) {
  return !text.empty() && text.size() <= 5 &&
         text.find_first_not_of("0123456789") == std::string::npos;
}

// "localhost" or an IP address, with or without a port: what no other site's name resolves to
// through DNS rebinding.
bool AllowedHost(const std::string& value) {
  std::string name = value;
  if (!name.empty() && name[0] == '[') {
    size_t close = name.find(']');
    if (close == std::string::npos) return false;
    if (close + 1 < name.size()) {
      if (name[close + 1] != ':' || !Digits(name.substr(close + 2))) return false;
    }
    in6_addr address;
    return inet_pton(AF_INET6, name.substr(1, close - 1).c_str(), &address) == 1;
  }
  size_t colon = name.find(':');
  if (colon != std::string::npos) {
    if (!Digits(name.substr(colon + 1))) return false;
    name = name.substr(0, colon);
  }
  for (char& c : name) c = char(tolower(static_cast<unsigned char>(c)));
  in_addr address;
  return name == "localhost" || inet_pton(AF_INET, name.c_str(), &address) == 1;
}

std::string Hex(const std::string& bytes) {
  std::string out;
  char two[3];
  for (unsigned char c : bytes) {
    snprintf(two, sizeof two, "%02x", c);
    out += two;
  }
  return out;
}

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  c = char(tolower(static_cast<unsigned char>(c)));
  return c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
}

// A form's field (application/x-www-form-urlencoded), its bytes as they were sent.
std::optional<std::string> FormField(const std::string& form, const std::string& name) {
  for (size_t at = 0; at <= form.size();) {
    size_t end = std::min(form.find('&', at), form.size());
    std::string field = form.substr(at, end - at);
    at = end + 1;
    size_t equals = field.find('=');
    if (field.substr(0, equals) != name) continue;
    std::string value;
    if (equals == std::string::npos) return value;
    for (size_t i = equals + 1; i < field.size(); i++) {
      if (field[i] == '+') {
        value += ' ';
      } else if (field[i] == '%' && i + 2 < field.size() && HexDigit(field[i + 1]) >= 0 &&
                 HexDigit(field[i + 2]) >= 0) {
        value += char(HexDigit(field[i + 1]) * 16 + HexDigit(field[i + 2]));
        i += 2;
      } else {
        value += field[i];
      }
    }
    return value;
  }
  return std::nullopt;
}

// The emulator process and what it last published.
class Receiver {
 public:
  struct Reply {
    int status;
    std::string json;
  };
  struct Versions {
    uint64_t power = 0, state = 0, log = 0, frame = 0, disk = 0;
    bool operator==(const Versions&) const = default;
  };

  explicit Receiver(std::vector<std::string> command);
  ~Receiver();

  bool Start(std::string* error);
  void Stop();
  // Carries out a command in the emulator process and waits for its reply.
  // A command that is not taken within `timeout` is never carried out, and answered 503; one
  // taken is answered when done, or after `timeout` again unless waitWhenTaken.
  Reply Send(const std::string& command, std::chrono::seconds timeout = kReplyTime,
             bool waitWhenTaken = true);
  // Restarts the receiver: in the running process, or in a new one after a crash or when the
  // running one does not answer.
  Reply Restart();

  Versions WaitForChange(const Versions& seen, std::chrono::milliseconds timeout);
  // Waits for the TAP's start; false when the emulator process ended first (a TAP that cannot be
  // loaded) or did not get there in time.
  bool WaitForStart(std::chrono::seconds timeout);
  bool stopping();
  std::shared_ptr<const std::string> frame();
  std::string power();
  std::string state();
  std::string log();
  std::string disk();
  // The narration and host calls since the server started, as text.
  std::string story();
  // The script of the last recording made; empty when there is none.
  std::string recording();

 private:
  // Runs on starter_: the emulator process ends with the thread that started it (it asks for
  // SIGKILL then), so every one is started by a thread that lives as long as the server.
  bool Fork(std::string* error);
  void Starting();
  void Read(pid_t child, int from);
  // Passes the process's reports on to stderr and keeps the last.
  void ReadReports(int from);
  // Ends the process and all it started (qemu, say), and waits until its reader has seen it.
  void Kill();
  // One message of the process, checked; the fault it shows, or empty.
  std::string Take(const std::string& kind, const std::string& rest, FILE* in);
  std::string Taken(uint64_t id);
  std::string Replied(uint64_t id, const std::string& answer);
  void Tell(const LogLines& lines);

  std::vector<std::string> command_;
  std::thread reader_, reports_;
  std::string lastReport_;  // the reports' thread's until the process has ended
  std::mutex restarting_;   // one restart at a time
  std::mutex sending_;      // one command line at a time, and no line to a closed pipe

  std::mutex startMutex_;  // guards the starter's job
  std::condition_variable startChanged_;
  bool startWanted_ = false, startQuit_ = false, started_ = false;
  std::string startError_;
  std::thread starter_;

  std::mutex mutex_;  // guards everything below
  std::condition_variable changed_;
  pid_t child_ = -1;
  pid_t killed_ = -1;  // a process ended by Kill(): no crash of its own to tell
  int to_ = -1;
  bool running_ = false;
  bool stopping_ = false;
  std::string crash_;  // why the emulator process ended
  uint64_t nextId_ = 1;
  struct Waiting {
    std::string verb;
    bool taken = false;  // the emulator process has it: done, whatever the wait
    std::promise<Reply> reply;
  };
  std::map<uint64_t, Waiting> waiting_;
  std::set<uint64_t> givenUp_;  // answered as not done: the process is told to drop them
  Versions versions_;
  std::shared_ptr<const std::string> frame_;
  std::string state_ = "null", disk_ = "{\"files\": [], \"cut\": 0}";
  std::deque<std::string> narration_, calls_;  // the page's
  std::deque<std::string> story_;              // the whole narration and calls, for download
  std::string recording_;
  size_t storyBytes_ = 0;
  bool storyCut_ = false;
};

Receiver::Receiver(std::vector<std::string> command)
    : command_(std::move(command)), starter_(&Receiver::Starting, this) {}

Receiver::~Receiver() {
  Stop();
  {
    std::lock_guard lock(startMutex_);
    startQuit_ = true;
  }
  startChanged_.notify_all();
  starter_.join();
}

void Receiver::Starting() {
  std::unique_lock lock(startMutex_);
  for (;;) {
    startChanged_.wait(lock, [&] { return startWanted_ || startQuit_; });
    if (startQuit_) return;
    std::string error;
    lock.unlock();
    bool started = Fork(&error);
    lock.lock();
    started_ = started;
    startError_ = error;
    startWanted_ = false;
    startChanged_.notify_all();
  }
}

bool Receiver::Start(std::string* error) {
  std::unique_lock lock(startMutex_);
  startChanged_.wait(lock, [&] { return !startWanted_; });
  startWanted_ = true;
  startChanged_.notify_all();
  startChanged_.wait(lock, [&] { return !startWanted_; });
  *error = startError_;
  return started_;
}

bool Receiver::Fork(std::string* error) {
  {
    // A restart that comes as the server ends starts nothing.
    std::lock_guard lock(mutex_);
    if (stopping_) {
      *error = "the server is ending";
      return false;
    }
  }
  int commands[2] = {-1, -1}, messages[2] = {-1, -1}, errors[2] = {-1, -1};
  if (pipe2(commands, O_CLOEXEC) != 0 || pipe2(messages, O_CLOEXEC) != 0 ||
      pipe2(errors, O_CLOEXEC) != 0) {
    *error = strerror(errno);
    for (int fd : {commands[0], commands[1], messages[0], messages[1], errors[0], errors[1]})
      if (fd >= 0) close(fd);
    return false;
  }
  // A command that finds the line full is answered at once: no thread waits on a TAP that hangs.
  fcntl(commands[1], F_SETFL, O_NONBLOCK);
  std::vector<char*> args;
  for (std::string& arg : command_) args.push_back(arg.data());
  args.push_back(nullptr);
  fflush(nullptr);
  pid_t parent = getpid();
  pid_t child = fork();
  if (child == 0) {
    // Only async-signal-safe calls here. The emulator process reads its commands on 3, writes
    // its messages to 4 and its reports to 2, here; it gets none of the server's sockets and its
    // signals back. It is a process group of its own, which a restart ends as one, and it ends
    // when the server does, however the server ends.
    setpgid(0, 0);
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (getppid() != parent) _exit(kNotLoaded);
    int in = fcntl(commands[0], F_DUPFD, 10), out = fcntl(messages[1], F_DUPFD, 10);
    if (in < 0 || out < 0 || dup2(in, 3) < 0 || dup2(out, 4) < 0 || dup2(errors[1], 2) < 0)
      _exit(kNotLoaded);
    close_range(5, ~0u, 0);
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    execvp(args[0], args.data());
    const char failed[] = "tapemu: cannot run the emulator process\n";
    if (write(STDERR_FILENO, failed, sizeof failed - 1) < 0) _exit(kNotLoaded);
    _exit(kNotLoaded);
  }
  close(commands[0]);
  close(messages[1]);
  close(errors[1]);
  if (child < 0) {
    *error = strerror(errno);
    close(commands[1]);
    close(messages[0]);
    close(errors[0]);
    return false;
  }
  setpgid(child, child);  // whichever of the two comes first
  if (reader_.joinable()) reader_.join();
  lastReport_.clear();
  reports_ = std::thread(&Receiver::ReadReports, this, errors[0]);
  {
    std::lock_guard lock(mutex_);
    child_ = child;
    to_ = commands[1];
    running_ = true;
    crash_.clear();
    versions_.power++;
    changed_.notify_all();
  }
  reader_ = std::thread(&Receiver::Read, this, child, messages[0]);
  return true;
}

// A line of at most `limit` bytes, without its newline; false at the end, or for a longer line.
bool ReadLine(FILE* in, std::string* line, size_t limit, bool* tooLong) {
  line->clear();
  for (int c; (c = getc_unlocked(in)) != EOF;) {
    if (c == '\n') return true;
    if (line->size() == limit) {
      *tooLong = true;
      return false;
    }
    line->push_back(char(c));
  }
  return false;
}

void Receiver::Read(pid_t child, int from) {
  FILE* in = fdopen(from, "r");
  std::string line, fault;
  bool tooLong = false;
  while (in != nullptr && fault.empty() && ReadLine(in, &line, kMaxMessage, &tooLong)) {
    std::string kind = line.substr(0, line.find(' '));
    std::string rest = line.size() > kind.size() ? line.substr(kind.size() + 1) : "";
    fault = Take(kind, rest, in);
  }
  if (tooLong) fault = "a line longer than " + std::to_string(kMaxMessage >> 20) + " MiB";
  if (!fault.empty()) kill(-child, SIGKILL);
  if (in != nullptr) fclose(in);

  int status = 0;
  while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  reports_.join();
  // The process's last report says why it ended: "tapemu: the TAP crashed with signal 11 (SEGV)".
  std::string crash = lastReport_.rfind("tapemu: ", 0) == 0 ? lastReport_.substr(8) : "";
  bool reported = !crash.empty() && !WIFSIGNALED(status);
  if (!fault.empty())
    crash = "the emulator broke its protocol (" + fault + ") and was ended";
  else if (WIFSIGNALED(status))
    crash = "the emulator died of signal " + std::to_string(WTERMSIG(status)) + " (" +
            strsignal(WTERMSIG(status)) + ")";
  else if (crash.empty())
    crash = "the emulator ended with status " + std::to_string(WEXITSTATUS(status));
  std::lock_guard sending(sending_);
  std::lock_guard lock(mutex_);
  if (child_ != child) return;
  if (!stopping_ && (!reported || !fault.empty()) && killed_ != child)
    fprintf(stderr, "tapemu: %s\n", crash.c_str());
  running_ = false;
  crash_ = crash;
  if (to_ >= 0) close(to_);
  to_ = -1;
  for (auto& [id, waiting] : waiting_)
    waiting.reply.set_value({409, "{\"error\": " + JsonString(crash) + "}"});
  waiting_.clear();
  givenUp_.clear();
  // A receiver that has stopped shows no picture.
  frame_.reset();
  versions_.power++;
  changed_.notify_all();
}

std::string Receiver::Take(const std::string& kind, const std::string& rest, FILE* in) {
  auto id = [&](std::string_view text) -> std::optional<uint64_t> {
    if (text.empty() || text.size() > 19 || text[0] == '0' ||
        text.find_first_not_of("0123456789") != std::string_view::npos)
      return std::nullopt;
    return strtoull(std::string(text).c_str(), nullptr, 10);
  };
  if (kind == "frame") {
    if (rest != std::to_string(kFrameBytes)) return "a picture of another size";
    auto pixels = std::make_shared<std::string>(kFrameBytes, '\0');
    if (fread(pixels->data(), 1, kFrameBytes, in) != kFrameBytes) return "a picture cut short";
    std::lock_guard lock(mutex_);
    frame_ = std::move(pixels);
    versions_.frame++;
  } else if (kind == "state" || kind == "disk") {
    if (rest.empty() || rest[0] != '{' || !JsonValid(rest))
      return "a " + kind + " that is no JSON object";
    if (kind == "state" && rest.size() > kMaxState) return "a state too large";
    std::lock_guard lock(mutex_);
    (kind == "state" ? state_ : disk_) = rest;
    (kind == "state" ? versions_.state : versions_.disk)++;
  } else if (kind == "log") {
    auto lines = ParseLog(rest);
    if (!lines) return "a log in another form";
    Tell(*lines);
  } else if (kind == "take") {
    auto number = id(rest);
    if (!number) return "a command taken without a number";
    return Taken(*number);
  } else if (kind == "reply") {
    size_t space = rest.find(' ');
    auto number = id(std::string_view(rest).substr(0, space));
    if (!number || space == std::string::npos) return "a reply without a number";
    return Replied(*number, rest.substr(space + 1));
  } else {
    return "an unknown message";
  }
  std::lock_guard lock(mutex_);
  changed_.notify_all();
  return "";
}

std::string Receiver::Taken(uint64_t id) {
  bool go;
  {
    std::lock_guard lock(mutex_);
    auto waiting = waiting_.find(id);
    if (waiting != waiting_.end()) {
      if (waiting->second.taken) return "a command taken twice";
      waiting->second.taken = true;
      go = true;
    } else if (givenUp_.erase(id) != 0) {
      go = false;
    } else {
      return "a command taken that was not sent";
    }
  }
  // The process waits for this word and reads meanwhile: the line has room soon.
  std::string word = (go ? "go " : "drop ") + std::to_string(id) + "\n";
  std::lock_guard sending(sending_);
  for (int tries = 0; to_ >= 0 && tries < 50; tries++) {
    ssize_t n = write(to_, word.data(), word.size());
    if (n == ssize_t(word.size())) return "";
    if (n < 0 && errno != EAGAIN && errno != EINTR) return "";  // the process ended
    pollfd room = {to_, POLLOUT, 0};
    poll(&room, 1, 100);
  }
  return to_ >= 0 ? "a command line it does not read" : "";
}

std::string Receiver::Replied(uint64_t id, const std::string& answer) {
  std::lock_guard lock(mutex_);
  auto waiting = waiting_.find(id);
  if (waiting == waiting_.end() || !waiting->second.taken) return "a reply to no command";
  const std::string& verb = waiting->second.verb;
  Reply reply;
  if ((verb == "key" || verb == "press") && (answer == "used" || answer == "passed")) {
    reply = {200, std::string("{\"used\": ") + (answer == "used" ? "true" : "false") + "}"};
  } else if (verb == "play" && answer == "done") {
    reply = {200, "{}"};
  } else if (verb == "play" && answer == "nofile") {
    reply = {404, "{\"error\": \"no such file on the receiver's disk\"}"};
  } else if (verb == "restart" && answer == "done") {
    reply = {200, "{}"};
  } else if (verb == "restart" && answer.rfind("failed ", 0) == 0 &&
             JsonStringBytes(answer.substr(7)) && answer.size() < 4096) {
    reply = {200, "{\"error\": " + answer.substr(7) + "}"};
  } else if (verb == "record" && answer == "done") {
    reply = {200, "{}"};
  } else if (verb == "record" && answer.rfind("failed ", 0) == 0 &&
             JsonStringBytes(answer.substr(7)) && answer.size() < 4096) {
    reply = {200, "{\"error\": " + answer.substr(7) + "}"};
  } else if (verb == "record" && answer.rfind("recorded ", 0) == 0) {
    // Two strings: the script, and the files that changed underneath, one a line.
    size_t space = answer.find("\" \"", 9);
    auto script = space == std::string::npos ? std::nullopt
                                             : JsonStringBytes(answer.substr(9, space + 1 - 9));
    auto underneath =
        space == std::string::npos ? std::nullopt : JsonStringBytes(answer.substr(space + 2));
    if (!script || !underneath) return "a recording of another form";
    std::string files = "[";
    for (size_t at = 0; at < underneath->size();) {
      size_t end = underneath->find('\n', at);
      if (end == std::string::npos) end = underneath->size();
      files += (files.size() > 1 ? ", " : "") + JsonString(underneath->substr(at, end - at));
      at = end + 1;
    }
    recording_ = *script;
    reply = {200, "{\"script\": " + JsonString(*script) + ", \"underneath\": " + files + "]}"};
  } else if (verb == "record" && answer == "bad") {
    reply = {409, "{\"error\": \"no recording is being made\"}"};
  } else if (verb == "press" && answer == "bad") {
    reply = {400, "{\"error\": \"no key of that name on this remote\"}"};
  } else if (answer == "bad") {
    reply = {400, "{\"error\": \"the emulator did not understand the command\"}"};
  } else {
    return "a reply of another form";
  }
  waiting->second.reply.set_value(std::move(reply));
  waiting_.erase(waiting);
  return "";
}

void Receiver::Tell(const LogLines& lines) {
  std::lock_guard lock(mutex_);
  for (const auto& [from, page, limit, prefix] :
       {std::tuple{&lines.narration, &narration_, kPageNarration, ""},
        std::tuple{&lines.calls, &calls_, kPageCalls, "call "}}) {
    for (const std::string& line : *from) {
      page->push_back(line);
      if (page->size() > limit) page->pop_front();
      story_.push_back(prefix + line);
      storyBytes_ += story_.back().size() + 1;
    }
  }
  while (storyBytes_ > kStoryBytes) {
    storyBytes_ -= story_.front().size() + 1;
    story_.pop_front();
    storyCut_ = true;
  }
  if (!lines.narration.empty() || !lines.calls.empty()) versions_.log++;
}

void Receiver::ReadReports(int from) {
  // Relayed as they come, made fit for a terminal; of the last line only its start is kept: a TAP
  // may write one without end.
  constexpr size_t kMaxReport = 4096;
  bool terminal = isatty(STDERR_FILENO) == 1;
  TerminalText text;
  std::string line;
  bool ended = false;  // the line read last had its line feed
  char buffer[65536];
  for (ssize_t n; (n = read(from, buffer, sizeof buffer)) != 0;) {
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) break;
    if (terminal) {
      std::string shown = text.Shown(buffer, size_t(n));
      fwrite(shown.data(), 1, shown.size(), stderr);
    } else {
      fwrite(buffer, 1, size_t(n), stderr);
    }
    for (ssize_t i = 0; i < n; i++) {
      if (ended) line.clear();
      ended = buffer[i] == '\n';
      if (!ended && line.size() < kMaxReport) line += buffer[i];
    }
    lastReport_ = line;
  }
  std::string rest = text.End();
  fwrite(rest.data(), 1, rest.size(), stderr);
  close(from);
}

void Receiver::Kill() {
  std::unique_lock lock(mutex_);
  if (!running_) return;
  // The process has not been waited for while it runs: its group is still its own.
  killed_ = child_;
  kill(-child_, SIGKILL);
  changed_.wait(lock, [&] { return !running_; });
}

void Receiver::Stop() {
  {
    std::lock_guard sending(sending_);
    std::lock_guard lock(mutex_);
    stopping_ = true;
    changed_.notify_all();
    // The emulator process ends when its command line closes, unless the TAP hangs.
    if (to_ >= 0) close(to_);
    to_ = -1;
  }
  bool ended;
  {
    std::unique_lock lock(mutex_);
    ended = changed_.wait_for(lock, kEndTime, [&] { return !running_; });
  }
  if (!ended) Kill();
  if (reader_.joinable()) reader_.join();
}

Receiver::Reply Receiver::Send(const std::string& command, std::chrono::seconds timeout,
                               bool waitWhenTaken) {
  std::future<Reply> reply;
  uint64_t id;
  {
    std::lock_guard sending(sending_);
    int to;
    {
      std::lock_guard lock(mutex_);
      if (!running_)
        return {409, "{\"error\": " + JsonString(crash_ + ": restart the receiver") + "}"};
      id = nextId_++;
      Waiting& waiting = waiting_[id];
      waiting.verb = command.substr(0, command.find(' '));
      reply = waiting.reply.get_future();
      to = to_;
    }
    // Shorter than a pipe's atomic write: the line goes in whole or not at all.
    std::string line = std::to_string(id) + " " + command + "\n";
    ssize_t n;
    while ((n = write(to, line.data(), line.size())) < 0 && errno == EINTR) {
    }
    if (n < 0 && errno == EAGAIN) {
      std::lock_guard lock(mutex_);
      waiting_.erase(id);
      return {503, "{\"error\": \"the receiver is busy: it has not taken the last commands\"}"};
    }
    // Any other failure: the process ended, and its reader answers.
  }
  while (reply.wait_for(timeout) != std::future_status::ready) {
    std::lock_guard lock(mutex_);
    auto waiting = waiting_.find(id);
    if (waiting == waiting_.end()) break;  // answered meanwhile
    // A command the process has taken is carried out: its answer is waited for (a TAP that
    // hangs ends with --timeout or a restart). One it has not taken never will be.
    if (waiting->second.taken && waitWhenTaken) continue;
    if (!waiting->second.taken) {
      waiting_.erase(waiting);
      givenUp_.insert(id);
    }
    return {503, "{\"error\": \"the receiver does not answer\"}"};
  }
  return reply.get();
}

Receiver::Reply Receiver::Restart() {
  std::lock_guard restarting(restarting_);
  bool running;
  {
    std::lock_guard lock(mutex_);
    if (stopping_) return {503, "{\"error\": \"the server is ending\"}"};
    running = running_;
  }
  if (running) {
    Reply reply = Send("restart", kRestartTime, false);
    bool failed = reply.status == 200 && reply.json != "{}";
    if (reply.status != 503 && !failed) return reply;
    // A TAP that hangs takes no command: a power cycle. So does a TAP file the process cannot
    // load again: one built anew since it started is another file than its confinement let in.
    fprintf(stderr, failed ? "tapemu: the TAP cannot be loaded again in its process; a new one "
                             "loads it\n"
                           : "tapemu: the receiver does not answer; it is started anew\n");
    Kill();
  }
  std::string error;
  if (!Start(&error)) return {500, "{\"error\": \"cannot start the emulator\"}"};
  return {200, "{}"};
}

Receiver::Versions Receiver::WaitForChange(const Versions& seen,
                                           std::chrono::milliseconds timeout) {
  std::unique_lock lock(mutex_);
  changed_.wait_for(lock, timeout, [&] { return stopping_ || !(versions_ == seen); });
  return versions_;
}

bool Receiver::WaitForStart(std::chrono::seconds timeout) {
  std::unique_lock lock(mutex_);
  bool ended = changed_.wait_for(lock, timeout, [&] { return !running_ || versions_.state > 0; });
  if (!ended)
    fprintf(stderr, "tapemu: the TAP did not start within %lld s\n",
            static_cast<long long>(timeout.count()));
  return running_ && versions_.state > 0;
}

bool Receiver::stopping() {
  std::lock_guard lock(mutex_);
  return stopping_;
}

std::shared_ptr<const std::string> Receiver::frame() {
  std::lock_guard lock(mutex_);
  return frame_;
}

std::string Receiver::power() {
  std::lock_guard lock(mutex_);
  return std::string("{\"running\": ") + (running_ ? "true" : "false") +
         ", \"crash\": " + (crash_.empty() ? "null" : JsonString(crash_)) + "}";
}

std::string Receiver::state() {
  std::lock_guard lock(mutex_);
  return state_;
}

std::string Receiver::log() {
  std::lock_guard lock(mutex_);
  auto list = [](const std::deque<std::string>& lines) {
    std::string out = "[";
    for (const std::string& line : lines) out += (out.size() > 1 ? ", " : "") + JsonString(line);
    return out + "]";
  };
  return "{\"narration\": " + list(narration_) + ", \"calls\": " + list(calls_) + "}";
}

std::string Receiver::disk() {
  std::lock_guard lock(mutex_);
  return disk_;
}

std::string Receiver::recording() {
  std::lock_guard lock(mutex_);
  return recording_;
}

std::string Receiver::story() {
  std::lock_guard lock(mutex_);
  std::string out = storyCut_ ? "(earlier lines left out)\n" : "";
  for (const std::string& line : story_) out += line + "\n";
  return out;
}

// The HTTP side. libmicrohttpd bounds what a client can make it hold: the request line and
// headers within kConnectionMemory, connections by kConnections and kConnectionsPerAddress; each
// connection has a thread of its own, so that a slow one holds no other. What is ours (Clients):
// the deadline of a request, room for new clients, bodies within kMaxBody, the event streams and
// what they may leave unread, kMaxPictures pictures.
using Clock = std::chrono::steady_clock;
struct Stream;

// A number no client can guess from those it has seen: the system's random bytes.
uint64_t Random() {
  uint64_t value = 0;
  while (getrandom(&value, sizeof value, 0) != ssize_t(sizeof value)) {
  }
  return value;
}

class Clients {
 public:
  Clients() : watch_(&Clients::Watch, this) {}
  ~Clients() {
    {
      std::lock_guard lock(mutex_);
      quit_ = true;
    }
    quitting_.notify_all();
    watch_.join();
    for (auto& [connection, client] : clients_) close(client.socket);
  }

  // A connection the door hands on, which came at `since`: its request's deadline counts from
  // then.
  void Arrived(int socket, Clock::time_point since);
  void Forget(int socket);
  void Started(MHD_Connection* connection);
  void Closed(MHD_Connection* connection);
  // The connection's request is whole and being answered; or its answer has gone and it waits
  // for the next request, which has kServeRequestSeconds from now.
  void Answering(MHD_Connection* connection, bool answering);
  // Takes a place for an event stream, making room where a stream does not read; false when
  // every place is held by one that does.
  bool OpenStream(MHD_Connection* connection, Stream* stream);
  void StreamEnded(Stream* stream);
  // A stream's next mark, sent after `produced` bytes; the page sends it back once it has read
  // that far.
  uint64_t Mark(Stream* stream, uint64_t produced);
  bool Read(uint64_t stream, uint64_t mark);

 private:
  struct Client {
    std::string address;
    int socket = -1;  // a duplicate, so that it cannot be another's by the time it is shut
    bool answering = false;
    bool shut = false;
    Clock::time_point since;
    Stream* stream = nullptr;
  };
  void Shut(Client& client);
  void Watch();

  std::mutex mutex_;
  std::condition_variable quitting_;
  bool quit_ = false;
  std::map<MHD_Connection*, Client> clients_;
  std::map<int, Clock::time_point> arrived_;
  std::thread watch_;
};

// An event stream: what changed since it last wrote, a comment when nothing did, and now and
// then a mark that the page returns (POST /events/read) to show it reads.
struct Stream {
  struct Site& site;
  Receiver::Versions sent;
  std::string pending;
  size_t at = 0;
  uint64_t id = 0;
  uint64_t produced = 0;  // bytes handed on
  Clock::time_point marked;
  struct Mark {
    uint64_t token, produced;
    Clock::time_point sent;
  };
  std::deque<Mark> unread;  // Clients' mutex guards it
  std::atomic<bool> shut = false;

  explicit Stream(struct Site& of) : site(of) {}
};

struct Site {
  explicit Site(Receiver& of) : receiver(of) {}
  Receiver& receiver;
  Clients clients;
  std::atomic<int> pictures = 0;
};

void Clients::Started(MHD_Connection* connection) {
  const MHD_ConnectionInfo* fd =
      MHD_get_connection_info(connection, MHD_CONNECTION_INFO_CONNECTION_FD);
  const MHD_ConnectionInfo* from =
      MHD_get_connection_info(connection, MHD_CONNECTION_INFO_CLIENT_ADDRESS);
  Client client;
  char text[INET6_ADDRSTRLEN] = "";
  if (from != nullptr && from->client_addr != nullptr) {
    const sockaddr* address = from->client_addr;
    if (address->sa_family == AF_INET6)
      inet_ntop(AF_INET6, &reinterpret_cast<const sockaddr_in6*>(address)->sin6_addr, text,
                sizeof text);
    else
      inet_ntop(AF_INET, &reinterpret_cast<const sockaddr_in*>(address)->sin_addr, text,
                sizeof text);
  }
  client.address = text;
  client.socket = fd != nullptr ? fcntl(fd->connect_fd, F_DUPFD_CLOEXEC, 0) : -1;
  client.since = Clock::now();
  std::lock_guard lock(mutex_);
  if (fd != nullptr) {
    if (auto came = arrived_.find(fd->connect_fd); came != arrived_.end()) {
      client.since = came->second;
      arrived_.erase(came);
    }
  }
  clients_[connection] = client;
  if (clients_.size() < kServeConnections - kServeRoom) return;
  // The places are nearly all taken: the oldest connection still waiting for its request, of the
  // address that holds the most, goes.
  std::map<std::string, size_t> held;
  for (auto& [c, other] : clients_) held[other.address]++;
  Client* oldest = nullptr;
  for (auto& [c, other] : clients_) {
    if (c == connection || other.answering || other.shut) continue;
    if (oldest == nullptr || held[other.address] > held[oldest->address] ||
        (held[other.address] == held[oldest->address] && other.since < oldest->since))
      oldest = &other;
  }
  if (oldest != nullptr) Shut(*oldest);
}

void Clients::Arrived(int socket, Clock::time_point since) {
  std::lock_guard lock(mutex_);
  arrived_[socket] = since;
}

void Clients::Forget(int socket) {
  std::lock_guard lock(mutex_);
  arrived_.erase(socket);
}

void Clients::Closed(MHD_Connection* connection) {
  std::lock_guard lock(mutex_);
  auto client = clients_.find(connection);
  if (client == clients_.end()) return;
  if (client->second.socket >= 0) close(client->second.socket);
  clients_.erase(client);
}

void Clients::Answering(MHD_Connection* connection, bool answering) {
  std::lock_guard lock(mutex_);
  auto client = clients_.find(connection);
  if (client == clients_.end()) return;
  client->second.answering = answering;
  client->second.since = Clock::now();
}

void Clients::Shut(Client& client) {
  client.shut = true;
  if (client.stream != nullptr) client.stream->shut = true;
  // libmicrohttpd's thread sees the connection end and closes it.
  if (client.socket >= 0) shutdown(client.socket, SHUT_RDWR);
}

bool Clients::OpenStream(MHD_Connection* connection, Stream* stream) {
  std::lock_guard lock(mutex_);
  auto mine = clients_.find(connection);
  if (mine == clients_.end()) return false;
  unsigned streams = 0;
  Client *laggard = nullptr, *ownLaggard = nullptr, *own = nullptr;
  auto lag = [&](const Client& client) {
    return client.stream->unread.empty() ? Clock::time_point::max()
                                         : client.stream->unread.front().sent;
  };
  unsigned fromHere = 0;
  for (auto& [c, client] : clients_) {
    if (client.stream == nullptr || client.shut) continue;
    streams++;
    if (laggard == nullptr || lag(client) < lag(*laggard)) laggard = &client;
    if (client.address != mine->second.address) continue;
    fromHere++;
    if (ownLaggard == nullptr || lag(client) < lag(*ownLaggard)) ownLaggard = &client;
    if (own == nullptr || client.since < own->since) own = &client;
  }
  if (fromHere >= kServeStreamsPerAddress) {
    // The address's own streams make room for it (a reload, a page left open): the one that
    // lags the most, or the oldest.
    Shut(lag(*ownLaggard) != Clock::time_point::max() ? *ownLaggard : *own);
  } else if (streams >= kServeStreams) {
    // Every address's make room where one has not read what it was sent a second ago; else the
    // oldest of an address that holds more than this one would, so that two addresses (any
    // local user can take 127.0.0.2) cannot hold every place.
    if (lag(*laggard) <= Clock::now() - std::chrono::seconds(1)) {
      Shut(*laggard);
    } else {
      std::map<std::string, unsigned> held;
      for (auto& [c, client] : clients_)
        if (client.stream != nullptr && !client.shut) held[client.address]++;
      Client* oldest = nullptr;
      for (auto& [c, client] : clients_) {
        if (client.stream == nullptr || client.shut || held[client.address] <= fromHere + 1)
          continue;
        if (oldest == nullptr || held[client.address] > held[oldest->address] ||
            (held[client.address] == held[oldest->address] && client.since < oldest->since))
          oldest = &client;
      }
      if (oldest == nullptr) return false;
      Shut(*oldest);
    }
  }
  stream->id = Random();
  mine->second.stream = stream;
  return true;
}

void Clients::StreamEnded(Stream* stream) {
  std::lock_guard lock(mutex_);
  for (auto& [c, client] : clients_)
    if (client.stream == stream) client.stream = nullptr;
}

uint64_t Clients::Mark(Stream* stream, uint64_t produced) {
  std::lock_guard lock(mutex_);
  uint64_t token = Random();
  stream->unread.push_back({token, produced, Clock::now()});
  return token;
}

bool Clients::Read(uint64_t id, uint64_t mark) {
  std::lock_guard lock(mutex_);
  for (auto& [c, client] : clients_) {
    Stream* stream = client.stream;
    if (stream == nullptr || stream->id != id) continue;
    auto found = std::find_if(stream->unread.begin(), stream->unread.end(),
                              [&](const Stream::Mark& m) { return m.token == mark; });
    if (found == stream->unread.end()) return false;
    stream->unread.erase(stream->unread.begin(), found + 1);
    return true;
  }
  return false;
}

void Clients::Watch() {
  std::unique_lock lock(mutex_);
  while (!quitting_.wait_for(lock, std::chrono::milliseconds(200), [&] { return quit_; })) {
    auto now = Clock::now();
    for (auto& [c, client] : clients_) {
      if (client.shut) continue;
      // A request has kServeRequestSeconds for its head and body, however slowly they come.
      bool late =
          !client.answering && now - client.since > std::chrono::seconds(kServeRequestSeconds);
      // A stream whose page does not read: the mark it was sent long ago has not come back, or
      // what it has not read outgrows kServeStreamUnread.
      Stream* stream = client.stream;
      bool unread =
          stream != nullptr && !stream->unread.empty() &&
          (now - stream->unread.front().sent > std::chrono::seconds(kServeStreamSeconds) ||
           stream->produced - stream->unread.front().produced > kServeStreamUnread);
      if (late || unread) Shut(client);
    }
  }
}

// One request's body, as it comes.
struct Request {
  std::string body;
  bool tooLarge = false;
};

MHD_Result Queue(MHD_Connection* connection, unsigned status, MHD_Response* response,
                 const char* type) {
  if (response == nullptr) return MHD_NO;
  for (const auto& [name, value] : std::initializer_list<std::pair<const char*, const char*>>{
           {"Cache-Control", "no-store"},
           {"X-Content-Type-Options", "nosniff"},
           {"X-Frame-Options", "DENY"},
           {"Content-Security-Policy", "default-src 'self'; frame-ancestors 'none'"},
       })
    MHD_add_response_header(response, name, value);
  if (type != nullptr) MHD_add_response_header(response, "Content-Type", type);
  // The next request comes on a new connection, through the door.
  MHD_add_response_header(response, "Connection", "close");
  MHD_Result result = MHD_queue_response(connection, status, response);
  MHD_destroy_response(response);
  return result;
}

MHD_Result Text(MHD_Connection* connection, unsigned status, const std::string& text,
                const char* type, const char* allow = nullptr) {
  MHD_Response* response = MHD_create_response_from_buffer(
      text.size(), const_cast<char*>(text.data()), MHD_RESPMEM_MUST_COPY);
  if (response != nullptr && allow != nullptr) MHD_add_response_header(response, "Allow", allow);
  return Queue(connection, status, response, type);
}

MHD_Result Refuse(MHD_Connection* connection, unsigned status, const std::string& reason,
                  const char* allow = nullptr) {
  return Text(connection, status, reason + "\n", "text/plain; charset=utf-8", allow);
}

// A file to save: the browser offers it under name.
MHD_Result Download(MHD_Connection* connection, const std::string& bytes, const char* name,
                    const char* type) {
  MHD_Response* response = MHD_create_response_from_buffer(
      bytes.size(), const_cast<char*>(bytes.data()), MHD_RESPMEM_MUST_COPY);
  if (response != nullptr)
    MHD_add_response_header(response, "Content-Disposition",
                            ("attachment; filename=\"" + std::string(name) + "\"").c_str());
  return Queue(connection, MHD_HTTP_OK, response, type);
}

MHD_Result Answer(MHD_Connection* connection, const Receiver::Reply& reply) {
  return Text(connection, unsigned(reply.status), reply.json, "application/json");
}

std::string Header(MHD_Connection* connection, const char* name) {
  const char* value = MHD_lookup_connection_value(connection, MHD_HEADER_KIND, name);
  return value != nullptr ? value : "";
}

// A field of the form in the body, or of the address's query.
std::optional<std::string> Field(MHD_Connection* connection, const Request& request,
                                 const char* name) {
  if (auto value = FormField(request.body, name)) return value;
  const char* value = MHD_lookup_connection_value(connection, MHD_GET_ARGUMENT_KIND, name);
  if (value != nullptr) return std::string(value);
  return std::nullopt;
}

ssize_t StreamMore(void* cls, uint64_t, char* buffer, size_t max) {
  auto& stream = *static_cast<Stream*>(cls);
  Receiver& receiver = stream.site.receiver;
  if (stream.shut) return MHD_CONTENT_READER_END_WITH_ERROR;
  if (stream.at == stream.pending.size()) {
    std::string& out = stream.pending;
    out.clear();
    if (stream.produced == 0)
      out = "event: hello\ndata: {\"stream\": \"" + std::to_string(stream.id) + "\"}\n\n";
    Receiver::Versions now =
        out.empty() ? receiver.WaitForChange(stream.sent, kStreamComment) : stream.sent;
    if (receiver.stopping()) return MHD_CONTENT_READER_END_OF_STREAM;
    if (now.power != stream.sent.power) out += "event: power\ndata: " + receiver.power() + "\n\n";
    if (now.state != stream.sent.state) out += "event: state\ndata: " + receiver.state() + "\n\n";
    if (now.log != stream.sent.log) out += "event: log\ndata: " + receiver.log() + "\n\n";
    if (now.frame != stream.sent.frame)
      out += "event: frame\ndata: " + std::to_string(now.frame) + "\n\n";
    if (now.disk != stream.sent.disk)
      out += "event: disk\ndata: " + std::to_string(now.disk) + "\n\n";
    auto time = Clock::now();
    if (stream.produced == 0 || time - stream.marked >= kStreamComment) {
      stream.marked = time;
      uint64_t token = stream.site.clients.Mark(&stream, stream.produced + out.size());
      out += "event: mark\ndata: " + std::to_string(token) + "\n\n";
    }
    if (out.empty()) out = ": still here\n\n";
    stream.sent = now;
    stream.at = 0;
  }
  size_t n = std::min(max, stream.pending.size() - stream.at);
  memcpy(buffer, stream.pending.data() + stream.at, n);
  stream.at += n;
  stream.produced += n;
  return ssize_t(n);
}

void StreamEnded(void* cls) {
  auto* stream = static_cast<Stream*>(cls);
  stream->site.clients.StreamEnded(stream);
  delete stream;
}

struct Picture {
  Site& site;
  std::shared_ptr<const std::string> frame;
};

void PictureSent(void* cls) {
  auto* picture = static_cast<Picture*>(cls);
  picture->site.pictures--;
  delete picture;
}

// The composed screen, 720 x 576 RGBA, as a PNG; empty when libpng fails.
std::string Png(const std::string& rgba) {
  png_image image = {};
  image.version = PNG_IMAGE_VERSION;
  image.width = 720;
  image.height = 576;
  image.format = PNG_FORMAT_RGBA;
  png_alloc_size_t size = 0;
  if (png_image_write_get_memory_size(image, size, 0, rgba.data(), 0, nullptr) == 0) return "";
  std::string png(size, '\0');
  if (png_image_write_to_memory(&image, png.data(), &size, 0, rgba.data(), 0, nullptr) == 0)
    return "";
  png.resize(size);
  return png;
}

MHD_Result Get(Site& site, MHD_Connection* connection, const std::string& path, bool head) {
  for (const PageFile& file : PageFiles())
    if (path == file.path)
      return Queue(
          connection, MHD_HTTP_OK,
          MHD_create_response_from_buffer(file.text.size(), const_cast<char*>(file.text.data()),
                                          MHD_RESPMEM_PERSISTENT),
          file.type);
  Receiver& receiver = site.receiver;
  if (path == "/favicon.ico") {
    // The page names its icon; other clients ask here.
    return Queue(connection, MHD_HTTP_NO_CONTENT,
                 MHD_create_response_from_buffer(0, nullptr, MHD_RESPMEM_PERSISTENT), nullptr);
  }
  if (path == "/screen") {
    auto frame = receiver.frame();
    // None while the receiver has stopped: the page shows black.
    if (!frame)
      return Queue(connection, MHD_HTTP_NO_CONTENT,
                   MHD_create_response_from_buffer(0, nullptr, MHD_RESPMEM_PERSISTENT), nullptr);
    if (site.pictures.fetch_add(1) >= kMaxPictures) {
      site.pictures--;
      return Refuse(connection, 503, "Too many pictures are being sent.");
    }
    auto* picture = new Picture{site, frame};
    return Queue(connection, MHD_HTTP_OK,
                 MHD_create_response_from_buffer_with_free_callback_cls(
                     frame->size(), const_cast<char*>(frame->data()), &PictureSent, picture),
                 "application/octet-stream");
  }
  if (path == "/state")
    return Text(connection, MHD_HTTP_OK,
                "{\"power\": " + receiver.power() + ", \"state\": " + receiver.state() +
                    ", \"log\": " + receiver.log() + ", \"disk\": " + receiver.disk() + "}",
                "application/json");
  if (path == "/disk") return Text(connection, MHD_HTTP_OK, receiver.disk(), "application/json");
  if (path == "/log.txt")
    return Download(connection, receiver.story(), "tapemu.log", "text/plain; charset=utf-8");
  if (path == "/recording.tapemu") {
    std::string script = receiver.recording();
    if (script.empty()) return Refuse(connection, 404, "No recording has been made.");
    return Download(connection, script, "recording.tapemu", "text/plain; charset=utf-8");
  }
  if (path == "/screen.png") {
    auto frame = receiver.frame();
    if (!frame) return Refuse(connection, 503, "No picture: the receiver shows none.");
    std::string png = Png(*frame);
    if (png.empty()) return Refuse(connection, 500, "The picture could not be made.");
    return Download(connection, png, "screen.png", "image/png");
  }
  if (path == "/events") {
    if (head)
      return Queue(connection, MHD_HTTP_OK,
                   MHD_create_response_from_buffer(0, nullptr, MHD_RESPMEM_PERSISTENT),
                   "text/event-stream");
    auto* stream = new Stream(site);
    if (!site.clients.OpenStream(connection, stream)) {
      delete stream;
      return Refuse(connection, 503, "Too many pages are open.");
    }
    return Queue(connection, MHD_HTTP_OK,
                 MHD_create_response_from_callback(MHD_SIZE_UNKNOWN, 4096, &StreamMore, stream,
                                                   &StreamEnded),
                 "text/event-stream");
  }
  if (path == "/key" || path == "/play" || path == "/restart" || path.rfind("/record/", 0) == 0)
    return Refuse(connection, 405, "This changes the receiver: POST only.", "POST");
  return Refuse(connection, 404, "No such page.");
}

std::optional<uint64_t> Number64(const std::string& text) {
  if (text.empty() || text.size() > 20 || text.find_first_not_of("0123456789") != std::string::npos)
    return std::nullopt;
  errno = 0;
  uint64_t value = strtoull(text.c_str(), nullptr, 10);
  if (errno != 0) return std::nullopt;
  return value;
}

MHD_Result Post(Site& site, MHD_Connection* connection, const std::string& path,
                const Request& request) {
  Receiver& receiver = site.receiver;
  if (path == "/key") {
    auto name = Field(connection, request, "name");
    if (name) {
      if (name->empty() || name->size() > 8 ||
          name->find_first_not_of("abcdefghijklmnopqrstuvwxyz0123456789") != std::string::npos)
        return Refuse(connection, 400, "name: a key's name as the page shows it, ok or 5, say.");
      return Answer(connection, receiver.Send("press " + *name));
    }
    auto text = Field(connection, request, "code");
    auto code = text ? ParseNumber(*text) : std::nullopt;
    if (!code || *code == 0)
      return Refuse(connection, 400,
                    "code: a key code other than 0, decimal or 0x hex, up to 32 bits; or name: "
                    "a key's name.");
    return Answer(connection, receiver.Send("key " + std::to_string(*code)));
  }
  if (path == "/play") {
    std::string path = Field(connection, request, "path").value_or("");
    // A TAP path as the firmware's file list gives it, from the disk's root: nothing that ".."
    // or a doubled "/" could lead elsewhere.
    auto normal = Disk::Normalize("/", path.c_str());
    if (path.size() > kMaxPath || path.find('\0') != std::string::npos || path.empty() ||
        path[0] != '/' || !normal || *normal != path)
      return Refuse(connection, 400, "path: a file's full path on the receiver's disk.");
    return Answer(connection, receiver.Send("play " + Hex(path)));
  }
  if (path == "/restart") return Answer(connection, receiver.Restart());
  if (path == "/record/start") {
    Receiver::Reply reply = receiver.Send("record start");
    // The TAP file could not be loaded again in the process (rebuilt since): a new one loads it.
    if (reply.status == 200 && reply.json != "{}" && receiver.Restart().json == "{}")
      reply = receiver.Send("record start");
    return Answer(connection, reply);
  }
  if (path == "/record/stop") return Answer(connection, receiver.Send("record stop"));
  if (path == "/events/read") {
    auto stream = Number64(Field(connection, request, "stream").value_or(""));
    auto mark = Number64(Field(connection, request, "mark").value_or(""));
    if (!stream || !mark || !site.clients.Read(*stream, *mark))
      return Refuse(connection, 404, "No such stream or mark.");
    return Text(connection, MHD_HTTP_OK, "{}", "application/json");
  }
  return Refuse(connection, 404, "No such page.");
}

// The reason a request is refused before its body is read; empty when it is not.
MHD_Result Screen(MHD_Connection* connection, const char* url, const std::string& verb,
                  bool* refused) {
  *refused = true;
  // A header that says two things is read one way here and maybe another way by whatever sits
  // between: refused.
  struct Count {
    int host = 0, length = 0;
  } count;
  MHD_get_connection_values(
      connection, MHD_HEADER_KIND,
      [](void* cls, MHD_ValueKind, const char* key, const char*) {
        auto* count = static_cast<Count*>(cls);
        count->host += strcasecmp(key, "Host") == 0;
        count->length += strcasecmp(key, "Content-Length") == 0;
        return MHD_YES;
      },
      &count);
  if (count.host > 1 || count.length > 1)
    return Refuse(connection, 400, "A request names its Host and its Content-Length once.");
  std::string host = Header(connection, "Host");
  if (!AllowedHost(host))
    return Refuse(connection, 403,
                  "This receiver answers to localhost and IP addresses only, not to \"" +
                      host.substr(0, 100) + "\".");
  const char* origin = MHD_lookup_connection_value(connection, MHD_HEADER_KIND, "Origin");
  if (verb == "POST" && origin != nullptr && origin != "http://" + host)
    return Refuse(connection, 403, "Actions come from this receiver's own page only.");
  if (strlen(url) > kMaxAddress) return Refuse(connection, 414, "The address is too long.");
  if (verb != "GET" && verb != "HEAD" && verb != "POST")
    return Refuse(connection, 405, "This receiver takes GET and POST only.", "GET, POST");
  std::string length = Header(connection, "Content-Length");
  if (!length.empty() && (length.size() > 6 || strtoul(length.c_str(), nullptr, 10) > kMaxBody))
    return Refuse(connection, 413, "The request is too large.");
  *refused = false;
  return MHD_YES;
}

MHD_Result Handle(void* cls, MHD_Connection* connection, const char* url, const char* method,
                  const char*, const char* upload, size_t* uploadSize, void** context) {
  Site& site = *static_cast<Site*>(cls);
  std::string verb = method;
  if (*context == nullptr) {
    // The headers are in, no body yet: what is refused is refused before it is read.
    bool refused;
    MHD_Result result = Screen(connection, url, verb, &refused);
    if (refused) {
      site.clients.Answering(connection, true);
      return result;
    }
    *context = new Request;
    return MHD_YES;
  }
  auto& request = *static_cast<Request*>(*context);
  if (*uploadSize > 0) {
    // A body sent in chunks or without its length: the connection goes once it is too large.
    if (request.body.size() + *uploadSize > kMaxBody) return MHD_NO;
    request.body.append(upload, *uploadSize);
    *uploadSize = 0;
    return MHD_YES;
  }
  site.clients.Answering(connection, true);
  if (verb == "POST") return Post(site, connection, url, request);
  return Get(site, connection, url, verb == "HEAD");
}

void Completed(void* cls, MHD_Connection* connection, void** context, MHD_RequestTerminationCode) {
  static_cast<Site*>(cls)->clients.Answering(connection, false);
  delete static_cast<Request*>(*context);
  *context = nullptr;
}

void Notify(void* cls, MHD_Connection* connection, void**, MHD_ConnectionNotificationCode code) {
  Clients& clients = static_cast<Site*>(cls)->clients;
  if (code == MHD_CONNECTION_NOTIFY_STARTED)
    clients.Started(connection);
  else
    clients.Closed(connection);
}

// The door: a connection's request head is looked at before libmicrohttpd reads it, and what it
// could read two ways is refused here (libmicrohttpd answers a Content-Length it cannot take
// with its status line and headers twice). Every answer closes its connection, so every request
// comes through. A head has kServeRequestSeconds to come whole; the door holds a bounded number
// of connections, and one more takes the place of the oldest of the address that holds the most.
class Door {
 public:
  Door(int listening, MHD_Daemon* daemon, Clients& clients)
      : listening_(listening), daemon_(daemon), clients_(clients) {
    fcntl(listening_, F_SETFL, fcntl(listening_, F_GETFL) | O_NONBLOCK);
    if (pipe2(wake_, O_CLOEXEC | O_NONBLOCK) != 0) wake_[0] = wake_[1] = -1;
    thread_ = std::thread(&Door::Run, this);
  }
  ~Door() {
    quit_ = true;
    if (wake_[1] >= 0 && write(wake_[1], "", 1) < 0) {
    }
    thread_.join();
    for (const Waiting& w : waiting_) close(w.fd);
    for (int fd : wake_)
      if (fd >= 0) close(fd);
    close(listening_);
  }

 private:
  struct Waiting {
    int fd;
    sockaddr_storage address;
    socklen_t size;
    std::string host;
    Clock::time_point since;
    size_t seen = 0;  // bytes of its head peeked at so far
    Clock::time_point looked;
  };

  void Run();
  void Accept();
  // Looks at what has come of a head: false while it is not whole.
  bool Look(Waiting& waiting);
  void Refuse(int fd, const std::string& reason, const char* status = "400 Bad Request");

  int listening_;
  MHD_Daemon* daemon_;
  Clients& clients_;
  int wake_[2] = {-1, -1};
  std::atomic<bool> quit_ = false;
  std::vector<Waiting> waiting_;
  std::thread thread_;
};

constexpr size_t kDoorPlaces = 64;
constexpr size_t kDoorPlacesPerAddress = 16;

// Why a request head is refused; empty when it is not.
std::string Ambiguity(std::string_view head) {
  int hosts = 0, lengths = 0, chunked = 0;
  for (size_t at = head.find('\n'); at != std::string_view::npos && at + 1 < head.size();) {
    size_t end = head.find('\n', at + 1);
    if (end == std::string_view::npos) break;
    std::string_view line = head.substr(at + 1, end - at - 1);
    at = end;
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (line.empty()) break;
    size_t colon = line.find(':');
    if (colon == std::string_view::npos) continue;
    std::string name(line.substr(0, colon));
    for (char& c : name) c = char(tolower(static_cast<unsigned char>(c)));
    std::string_view value = line.substr(colon + 1);
    while (!value.empty() && (value.front() == ' ' || value.front() == '\t'))
      value.remove_prefix(1);
    while (!value.empty() && (value.back() == ' ' || value.back() == '\t')) value.remove_suffix(1);
    hosts += name == "host";
    chunked += name == "transfer-encoding";
    if (name == "content-length") {
      lengths++;
      if (value.empty() || value.size() > 18 ||
          value.find_first_not_of("0123456789") != std::string_view::npos)
        return "Content-Length: a number of bytes.";
    }
  }
  if (hosts > 1 || lengths > 1) return "A request names its Host and its Content-Length once.";
  if (lengths > 0 && chunked > 0) return "A request has a Content-Length or a Transfer-Encoding.";
  return "";
}

// libmicrohttpd keeps each header and each field of the address in the connection's memory; one
// that runs out while it reads the fields closes the connection without an answer.
constexpr size_t kMaxEntries = 128;

// The headers of a head and the fields of its address's query.
size_t Entries(std::string_view head) {
  size_t line = head.find('\n');
  std::string_view first = head.substr(0, line);
  size_t entries = 0;
  if (size_t query = first.find('?'); query != std::string_view::npos) {
    std::string_view fields = first.substr(query, first.find(' ', query) - query);
    entries += size_t(std::count(fields.begin(), fields.end(), '&')) + 1;
  }
  for (size_t at = line; at != std::string_view::npos && at + 1 < head.size(); at = head.find('\n', at + 1))
    entries++;
  return entries;
}

void Door::Run() {
  while (!quit_) {
    std::vector<pollfd> fds = {{listening_, POLLIN, 0}, {wake_[0], POLLIN, 0}};
    // A head that has begun to come is looked at again on the next round, not when its socket
    // is readable (it always is, with what was peeked at).
    for (const Waiting& w : waiting_) fds.push_back({w.fd, short(w.seen == 0 ? POLLIN : 0), 0});
    poll(fds.data(), fds.size(), 100);
    if (quit_) return;
    auto now = Clock::now();
    std::vector<Waiting> still;
    for (size_t i = 0; i < waiting_.size(); i++) {
      Waiting& w = waiting_[i];
      bool due =
          w.seen == 0 ? fds[2 + i].revents != 0 : now - w.looked >= std::chrono::milliseconds(100);
      bool done = due && Look(w);
      if (!done && now - w.since > std::chrono::seconds(kServeRequestSeconds)) {
        close(w.fd);
        done = true;
      }
      if (!done) still.push_back(w);
    }
    waiting_ = std::move(still);
    if ((fds[0].revents & POLLIN) != 0) Accept();
  }
}

void Door::Accept() {
  for (;;) {
    Waiting w;
    w.size = sizeof w.address;
    w.fd = accept4(listening_, reinterpret_cast<sockaddr*>(&w.address), &w.size,
                   SOCK_CLOEXEC | SOCK_NONBLOCK);
    if (w.fd < 0) return;
    char text[INET6_ADDRSTRLEN] = "";
    if (w.address.ss_family == AF_INET6)
      inet_ntop(AF_INET6, &reinterpret_cast<sockaddr_in6*>(&w.address)->sin6_addr, text,
                sizeof text);
    else
      inet_ntop(AF_INET, &reinterpret_cast<sockaddr_in*>(&w.address)->sin_addr, text, sizeof text);
    w.host = text;
    w.since = Clock::now();
    std::map<std::string, size_t> held;
    for (const Waiting& other : waiting_) held[other.host]++;
    if (waiting_.size() >= kDoorPlaces || held[w.host] >= kDoorPlacesPerAddress) {
      // The oldest of the address that holds the most (this one's, when it is over its share).
      auto victim = waiting_.end();
      for (auto it = waiting_.begin(); it != waiting_.end(); ++it) {
        bool mine = held[w.host] >= kDoorPlacesPerAddress;
        if (mine && it->host != w.host) continue;
        if (victim == waiting_.end() || held[it->host] > held[victim->host]) victim = it;
      }
      if (victim != waiting_.end()) {
        close(victim->fd);
        waiting_.erase(victim);
      }
    }
    waiting_.push_back(w);
  }
}

bool Door::Look(Waiting& w) {
  std::string head(kServeConnectionMemory, '\0');
  ssize_t n = recv(w.fd, head.data(), head.size(), MSG_PEEK | MSG_DONTWAIT);
  if (n == 0 || (n < 0 && errno != EAGAIN && errno != EINTR)) {
    close(w.fd);
    return true;
  }
  if (n <= 0) return false;
  head.resize(size_t(n));
  w.seen = head.size();
  w.looked = Clock::now();
  size_t end = head.find("\r\n\r\n");
  if (end == std::string::npos) end = head.find("\n\n");
  // A head larger than a connection may hold goes on, for libmicrohttpd to refuse.
  if (end == std::string::npos && head.size() < kServeConnectionMemory) return false;
  std::string reason = Ambiguity(end == std::string::npos ? head : head.substr(0, end + 2));
  if (!reason.empty()) {
    Refuse(w.fd, reason);
    return true;
  }
  if (Entries(end == std::string::npos ? head : head.substr(0, end + 2)) > kMaxEntries) {
    Refuse(w.fd, "A request holds at most " + std::to_string(kMaxEntries) +
                     " headers and fields of its address.",
           "431 Request Header Fields Too Large");
    return true;
  }
  // libmicrohttpd takes it, or closes it.
  int flags = fcntl(w.fd, F_GETFL);
  fcntl(w.fd, F_SETFL, flags & ~O_NONBLOCK);
  clients_.Arrived(w.fd, w.since);
  if (MHD_add_connection(daemon_, w.fd, reinterpret_cast<sockaddr*>(&w.address), w.size) != MHD_YES)
    clients_.Forget(w.fd);  // not taken: the number is free again
  return true;
}

void Door::Refuse(int fd, const std::string& reason, const char* status) {
  std::string body = reason + "\n";
  std::string reply = std::string("HTTP/1.1 ") + status + "\r\nConnection: close\r\n"
                      "Content-Type: text/plain; charset=utf-8\r\nCache-Control: no-store\r\n"
                      "X-Content-Type-Options: nosniff\r\nContent-Length: " +
                      std::to_string(body.size()) + "\r\n\r\n" + body;
  if (send(fd, reply.data(), reply.size(), MSG_NOSIGNAL | MSG_DONTWAIT) < 0) {
  }
  shutdown(fd, SHUT_WR);
  close(fd);
}

// The listening socket, made here so that a port that cannot be had is told with the reason.
int Listen(const ServeAddress& address, int* port, std::string* error) {
  bool v6 = address.host.find(':') != std::string::npos;
  sockaddr_storage storage = {};
  socklen_t size;
  if (v6) {
    auto* in = reinterpret_cast<sockaddr_in6*>(&storage);
    in->sin6_family = AF_INET6;
    in->sin6_port = htons(uint16_t(address.port));
    inet_pton(AF_INET6, address.host.c_str(), &in->sin6_addr);
    size = sizeof *in;
  } else {
    auto* in = reinterpret_cast<sockaddr_in*>(&storage);
    in->sin_family = AF_INET;
    in->sin_port = htons(uint16_t(address.port));
    inet_pton(AF_INET, address.host.c_str(), &in->sin_addr);
    size = sizeof *in;
  }
  int fd = socket(v6 ? AF_INET6 : AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  int yes = 1;
  if (fd < 0 || setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes) != 0 ||
      bind(fd, reinterpret_cast<sockaddr*>(&storage), size) != 0 || listen(fd, SOMAXCONN) != 0 ||
      getsockname(fd, reinterpret_cast<sockaddr*>(&storage), &size) != 0) {
    *error = strerror(errno);
    if (fd >= 0) close(fd);
    return -1;
  }
  *port = ntohs(v6 ? reinterpret_cast<sockaddr_in6*>(&storage)->sin6_port
                   : reinterpret_cast<sockaddr_in*>(&storage)->sin_port);
  return fd;
}

}  // namespace

bool ParseServeAddress(const std::string& text, ServeAddress* address, std::string* error) {
  std::string host = address->host;
  std::string port = text;
  if (!text.empty() && text[0] == '[') {
    size_t close = text.find("]:");
    in6_addr v6;
    if (close == std::string::npos ||
        inet_pton(AF_INET6, text.substr(1, close - 1).c_str(), &v6) != 1) {
      *error = "bad address for --serve: " + text;
      return false;
    }
    host = text.substr(1, close - 1);
    port = text.substr(close + 2);
  } else if (size_t colon = text.rfind(':'); colon != std::string::npos) {
    in_addr v4;
    host = text.substr(0, colon);
    port = text.substr(colon + 1);
    if (inet_pton(AF_INET, host.c_str(), &v4) != 1) {
      *error = "bad address for --serve: " + text + " (an IP address, not a name)";
      return false;
    }
  }
  if (!Digits(port) || std::stoul(port) > 65535) {
    *error = "bad port for --serve: " + text;
    return false;
  }
  address->host = host;
  address->port = int(std::stoul(port));
  return true;
}

int Serve(const ServeAddress& address, std::vector<std::string> childArgs) {
  // SIGINT and SIGTERM end the server; every thread started from here leaves them to this one.
  sigset_t ending;
  sigemptyset(&ending);
  sigaddset(&ending, SIGINT);
  sigaddset(&ending, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &ending, nullptr);
  signal(SIGPIPE, SIG_IGN);

  // tapemu itself, which hands a MIPS TAP on to the MIPS build under qemu as ever.
  std::vector<std::string> command = {std::filesystem::read_symlink("/proc/self/exe").string()};
  command.push_back("--live-child");
  command.insert(command.end(), childArgs.begin(), childArgs.end());

  Receiver receiver(command);
  std::string error;
  if (!receiver.Start(&error)) {
    fprintf(stderr, "tapemu: cannot start the emulator: %s\n", error.c_str());
    return kNotLoaded;
  }
  if (!receiver.WaitForStart(kStartTime)) return kNotLoaded;
  int port = 0;
  int listening = Listen(address, &port, &error);
  if (listening < 0) {
    // Said with what to do: another port, from make live too, or any free one.
    fprintf(stderr,
            "tapemu: cannot listen on %s port %d: %s; serve on another port with --serve "
            "[ADDR:]PORT (make live LIVE_ADDRESS=PORT), or on a free one with --serve 0\n",
            address.host.c_str(), address.port, error.c_str());
    return kUsage;
  }
  Site site(receiver);
  MHD_Daemon* daemon = MHD_start_daemon(
      MHD_USE_INTERNAL_POLLING_THREAD | MHD_USE_THREAD_PER_CONNECTION | MHD_USE_POLL |
          MHD_USE_NO_LISTEN_SOCKET | MHD_USE_ITC |
          (address.host.find(':') != std::string::npos ? MHD_USE_IPv6 : 0),
      0, nullptr, nullptr, &Handle, &site, MHD_OPTION_CONNECTION_LIMIT, kServeConnections,
      MHD_OPTION_PER_IP_CONNECTION_LIMIT, kServeConnectionsPerAddress,
      MHD_OPTION_CONNECTION_MEMORY_LIMIT, kServeConnectionMemory, MHD_OPTION_CONNECTION_TIMEOUT,
      kServeIdleSeconds, MHD_OPTION_THREAD_STACK_SIZE, kServeThreadStack,
      MHD_OPTION_NOTIFY_COMPLETED, &Completed, &site, MHD_OPTION_NOTIFY_CONNECTION, &Notify, &site,
      MHD_OPTION_END);
  if (daemon == nullptr) {
    fprintf(stderr, "tapemu: cannot serve on %s port %d\n", address.host.c_str(), port);
    close(listening);
    return kUsage;
  }
  auto door = std::make_unique<Door>(listening, daemon, site.clients);
  std::string host =
      address.host.find(':') != std::string::npos ? "[" + address.host + "]" : address.host;
  printf("tapemu: the receiver is live at http://%s:%d/\n", host.c_str(), port);
  fflush(stdout);
  int signal = 0;
  sigwait(&ending, &signal);
  receiver.Stop();
  door.reset();  // and the listening socket with it
  MHD_stop_daemon(daemon);
  return kPassed;
}

}  // namespace emu
