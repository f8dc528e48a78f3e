#include "live/serve.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <httplib.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <thread>

#include "core/disk.h"
#include "core/number.h"
#include "core/status.h"
#include "live/live.h"
#include "live/page/page.h"

namespace emu {

namespace {

constexpr size_t kMaxBody = 4096;
constexpr size_t kMaxPath = 1024;
constexpr int kThreads = 16;
constexpr int kMaxStreams = 8;           // each holds one of the server's threads
constexpr time_t kKeepAliveSeconds = 1;  // an idle connection holds a thread as long
constexpr auto kReplyTime = std::chrono::seconds(10);
// A stream whose page has gone is noticed when a write fails: a comment every few seconds.
constexpr auto kStreamComment = std::chrono::seconds(2);
constexpr auto kEndTime = std::chrono::seconds(3);
constexpr auto kStartTime = std::chrono::seconds(60);  // a slow machine's qemu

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

void Answer(httplib::Response& res, int status, const std::string& json) {
  res.status = status;
  res.set_content(json, "application/json");
}

void Refuse(httplib::Response& res, int status, const std::string& reason) {
  res.status = status;
  res.set_content(reason + "\n", "text/plain; charset=utf-8");
}

// The emulator process and what it last published.
class Receiver {
 public:
  struct Reply {
    int status;
    std::string json;
  };
  struct Versions {
    uint64_t power = 0, state = 0, log = 0, frame = 0;
    bool operator==(const Versions&) const = default;
  };

  explicit Receiver(std::vector<std::string> command) : command_(std::move(command)) {}
  ~Receiver() { Stop(); }

  bool Start(std::string* error);
  void Stop();
  // Carries out a command in the emulator process and waits for its reply.
  Reply Send(const std::string& command);
  // Restarts the receiver: in the running process, or in a new one after a crash.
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

 private:
  void Read(pid_t child, int from);
  // Passes the process's reports on to stderr and keeps the last.
  void ReadReports(int from);

  std::vector<std::string> command_;
  std::thread reader_, reports_;
  std::string lastReport_;  // the reports' thread's until the process has ended
  std::mutex restarting_;   // one restart at a time
  std::mutex sending_;      // one command line at a time, and no line to a closed pipe

  std::mutex mutex_;  // guards everything below
  std::condition_variable changed_;
  pid_t child_ = -1;
  int to_ = -1;
  bool running_ = false;
  bool stopping_ = false;
  std::string crash_;  // why the emulator process ended
  uint64_t nextId_ = 1;
  std::map<uint64_t, std::promise<Reply>> waiting_;
  Versions versions_;
  std::shared_ptr<const std::string> frame_;
  std::string state_ = "null", log_ = "null";
};

bool Receiver::Start(std::string* error) {
  int commands[2] = {-1, -1}, messages[2] = {-1, -1}, errors[2] = {-1, -1};
  if (pipe2(commands, O_CLOEXEC) != 0 || pipe2(messages, O_CLOEXEC) != 0 ||
      pipe2(errors, O_CLOEXEC) != 0) {
    *error = strerror(errno);
    for (int fd : {commands[0], commands[1], messages[0], messages[1], errors[0], errors[1]})
      if (fd >= 0) close(fd);
    return false;
  }
  std::vector<char*> args;
  for (std::string& arg : command_) args.push_back(arg.data());
  args.push_back(nullptr);
  fflush(nullptr);
  pid_t child = fork();
  if (child == 0) {
    // Only async-signal-safe calls here. The emulator process reads its commands on 3, writes
    // its messages to 4 and its reports to 2, here; it gets none of the server's sockets and its
    // signals back.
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

void Receiver::Read(pid_t child, int from) {
  FILE* in = fdopen(from, "r");
  char* line = nullptr;
  size_t capacity = 0;
  for (ssize_t n; in != nullptr && (n = getline(&line, &capacity, in)) > 0;) {
    std::string text(line, size_t(n));
    if (text.back() == '\n') text.pop_back();
    std::string kind = text.substr(0, text.find(' '));
    std::string rest = text.size() > kind.size() ? text.substr(kind.size() + 1) : "";
    if (kind == "frame") {
      size_t size = strtoul(rest.c_str(), nullptr, 10);
      auto pixels = std::make_shared<std::string>(size, '\0');
      if (size > 64u << 20 || fread(pixels->data(), 1, size, in) != size) break;
      std::lock_guard lock(mutex_);
      frame_ = std::move(pixels);
      versions_.frame++;
    } else if (kind == "state" || kind == "log") {
      std::lock_guard lock(mutex_);
      (kind == "state" ? state_ : log_) = rest;
      (kind == "state" ? versions_.state : versions_.log)++;
    } else if (kind == "reply") {
      char* end = nullptr;
      uint64_t id = strtoull(rest.c_str(), &end, 10);
      int status = int(strtol(end, &end, 10));
      std::lock_guard lock(mutex_);
      auto waiting = waiting_.find(id);
      if (waiting == waiting_.end()) continue;
      waiting->second.set_value({status, *end == ' ' ? std::string(end + 1) : "{}"});
      waiting_.erase(waiting);
    }
    std::lock_guard lock(mutex_);
    changed_.notify_all();
  }
  free(line);
  if (in != nullptr) fclose(in);

  int status = 0;
  while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  reports_.join();
  // The process's last report says why it ended: "tapemu: the TAP crashed with signal 11 (SEGV)".
  std::string crash = lastReport_.rfind("tapemu: ", 0) == 0 ? lastReport_.substr(8) : "";
  bool reported = !crash.empty() && !WIFSIGNALED(status);
  if (WIFSIGNALED(status))
    crash = "the emulator died of signal " + std::to_string(WTERMSIG(status)) + " (" +
            strsignal(WTERMSIG(status)) + ")";
  else if (crash.empty())
    crash = "the emulator ended with status " + std::to_string(WEXITSTATUS(status));
  std::lock_guard sending(sending_);
  std::lock_guard lock(mutex_);
  if (child_ != child) return;
  if (!stopping_ && !reported) fprintf(stderr, "tapemu: %s\n", crash.c_str());
  running_ = false;
  crash_ = crash;
  if (to_ >= 0) close(to_);
  to_ = -1;
  for (auto& [id, reply] : waiting_)
    reply.set_value({409, "{\"error\": " + JsonString(crash) + "}"});
  waiting_.clear();
  versions_.power++;
  changed_.notify_all();
}

void Receiver::ReadReports(int from) {
  FILE* in = fdopen(from, "r");
  char* line = nullptr;
  size_t capacity = 0;
  for (ssize_t n; in != nullptr && (n = getline(&line, &capacity, in)) > 0;) {
    fwrite(line, 1, size_t(n), stderr);
    lastReport_.assign(line, size_t(n) - (line[n - 1] == '\n' ? 1 : 0));
  }
  free(line);
  if (in != nullptr) fclose(in);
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
  {
    std::unique_lock lock(mutex_);
    if (!changed_.wait_for(lock, kEndTime, [&] { return !running_; }) && child_ > 0)
      kill(child_, SIGKILL);
  }
  if (reader_.joinable()) reader_.join();
}

Receiver::Reply Receiver::Send(const std::string& command) {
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
      reply = waiting_[id].get_future();
      to = to_;
    }
    std::string line = std::to_string(id) + " " + command + "\n";
    for (size_t at = 0; at < line.size();) {
      ssize_t n = write(to, line.data() + at, line.size() - at);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;  // the process ended: its reader answers
      at += size_t(n);
    }
  }
  if (reply.wait_for(kReplyTime) != std::future_status::ready) {
    std::lock_guard lock(mutex_);
    waiting_.erase(id);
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
  if (running) return Send("restart");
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
  return log_;
}

void Routes(httplib::Server& server, Receiver& receiver, std::atomic<int>& streams) {
  server.set_pre_routing_handler([](const httplib::Request& req, httplib::Response& res) {
    std::string host = req.get_header_value("Host");
    if (!AllowedHost(host)) {
      Refuse(res, 403,
             "This receiver answers to localhost and IP addresses only, not to \"" +
                 host.substr(0, 100) + "\".");
      return httplib::Server::HandlerResponse::Handled;
    }
    if (req.method == "POST" && req.has_header("Origin") &&
        req.get_header_value("Origin") != "http://" + host) {
      Refuse(res, 403, "Actions come from this receiver's own page only.");
      return httplib::Server::HandlerResponse::Handled;
    }
    return httplib::Server::HandlerResponse::Unhandled;
  });
  server.set_error_handler([](const httplib::Request&, httplib::Response& res) {
    if (!res.body.empty()) return;
    const char* reason = res.status == 404   ? "No such page."
                         : res.status == 413 ? "The request is too large."
                         : res.status == 414 ? "The address is too long."
                                             : "Bad request.";
    Refuse(res, res.status, reason);
  });

  for (const PageFile& file : PageFiles())
    server.Get(file.path, [&file](const httplib::Request&, httplib::Response& res) {
      res.set_content(file.text.data(), file.text.size(), file.type);
    });
  server.Get("/screen", [&](const httplib::Request&, httplib::Response& res) {
    auto frame = receiver.frame();
    if (!frame) return Refuse(res, 503, "No picture yet.");
    res.set_content(*frame, "application/octet-stream");
  });
  server.Get("/state", [&](const httplib::Request&, httplib::Response& res) {
    Answer(res, 200,
           "{\"power\": " + receiver.power() + ", \"state\": " + receiver.state() +
               ", \"log\": " + receiver.log() + "}");
  });
  server.Get("/events", [&](const httplib::Request&, httplib::Response& res) {
    if (streams.fetch_add(1) >= kMaxStreams) {
      streams--;
      return Refuse(res, 503, "Too many pages are open.");
    }
    auto sent = std::make_shared<Receiver::Versions>();
    res.set_chunked_content_provider(
        "text/event-stream",
        [&, sent](size_t, httplib::DataSink& sink) {
          Receiver::Versions now = receiver.WaitForChange(*sent, kStreamComment);
          if (receiver.stopping()) return false;
          std::string out = now == *sent ? ": still here\n\n" : "";
          if (now.power != sent->power) out += "event: power\ndata: " + receiver.power() + "\n\n";
          if (now.state != sent->state) out += "event: state\ndata: " + receiver.state() + "\n\n";
          if (now.log != sent->log) out += "event: log\ndata: " + receiver.log() + "\n\n";
          if (now.frame != sent->frame)
            out += "event: frame\ndata: " + std::to_string(now.frame) + "\n\n";
          *sent = now;
          return sink.write(out.data(), out.size());
        },
        [&](bool) { streams--; });
  });

  auto reply = [](httplib::Response& res, const Receiver::Reply& r) {
    Answer(res, r.status, r.json);
  };
  server.Post("/key", [&](const httplib::Request& req, httplib::Response& res) {
    auto code = ParseNumber(req.get_param_value("code"));
    if (!code) return Refuse(res, 400, "code: a key code, decimal or 0x hex, up to 32 bits.");
    reply(res, receiver.Send("key " + std::to_string(*code)));
  });
  server.Post("/play", [&](const httplib::Request& req, httplib::Response& res) {
    std::string path = req.get_param_value("path");
    // A TAP path as the firmware's file list gives it, from the disk's root: nothing that ".."
    // or a doubled "/" could lead elsewhere.
    auto normal = Disk::Normalize("/", path.c_str());
    if (path.size() > kMaxPath || path.find('\0') != std::string::npos || path.empty() ||
        path[0] != '/' || !normal || *normal != path)
      return Refuse(res, 400, "path: a file's full path on the receiver's disk.");
    reply(res, receiver.Send("play " + Hex(path)));
  });
  server.Post("/restart", [&](const httplib::Request&, httplib::Response& res) {
    reply(res, receiver.Restart());
  });
  for (const char* path : {"/key", "/play", "/restart"})
    server.Get(path, [](const httplib::Request&, httplib::Response& res) {
      res.set_header("Allow", "POST");
      Refuse(res, 405, "This changes the receiver: POST only.");
    });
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

int Serve(const ServeAddress& address, std::vector<std::string> childArgs,
          const std::string& disk) {
  // SIGINT and SIGTERM end the server; every thread started from here leaves them to this one.
  sigset_t ending;
  sigemptyset(&ending);
  sigaddset(&ending, SIGINT);
  sigaddset(&ending, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &ending, nullptr);
  signal(SIGPIPE, SIG_IGN);

  std::string tempDisk;
  if (disk.empty()) {
    char pattern[] = "/tmp/tapemu-XXXXXX";
    if (mkdtemp(pattern) == nullptr) {
      fprintf(stderr, "tapemu: cannot create a disk in /tmp: %s\n", strerror(errno));
      return kNotLoaded;
    }
    tempDisk = pattern;
    for (const char* folder : {"/ProgramFiles", "/DataFiles", "/MediaFiles"})
      std::filesystem::create_directories(tempDisk + folder);
    childArgs.insert(childArgs.begin(), {"--disk", tempDisk});
  }
  // tapemu itself, which hands a MIPS TAP on to the MIPS build under qemu as ever.
  std::vector<std::string> command = {std::filesystem::read_symlink("/proc/self/exe").string()};
  command.push_back("--live-child");
  command.insert(command.end(), childArgs.begin(), childArgs.end());

  int status = kPassed;
  {
    Receiver receiver(command);
    std::string error;
    if (!receiver.Start(&error)) {
      fprintf(stderr, "tapemu: cannot start the emulator: %s\n", error.c_str());
      status = kNotLoaded;
    } else if (!receiver.WaitForStart(kStartTime)) {
      status = kNotLoaded;
    } else {
      httplib::Server server;
      std::atomic<int> streams = 0;
      server.new_task_queue = [] { return new httplib::ThreadPool(kThreads); };
      server.set_keep_alive_timeout(kKeepAliveSeconds);
      server.set_payload_max_length(kMaxBody);
      server.set_default_headers({
          {"Cache-Control", "no-store"},
          {"X-Content-Type-Options", "nosniff"},
          {"X-Frame-Options", "DENY"},
          {"Content-Security-Policy", "default-src 'self'; frame-ancestors 'none'"},
      });
      server.set_socket_options([](int socket) {
        int yes = 1;
        setsockopt(socket, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
      });
      if (address.host.find(':') != std::string::npos) server.set_address_family(AF_INET6);
      Routes(server, receiver, streams);
      int port = address.port;
      errno = 0;
      bool bound = port == 0 ? (port = server.bind_to_any_port(address.host)) > 0
                             : server.bind_to_port(address.host, port);
      if (!bound) {
        // The library keeps the reason in errno only; a port in use is the usual one.
        fprintf(stderr, "tapemu: cannot listen on %s port %d%s%s\n", address.host.c_str(),
                address.port, errno != 0 ? ": " : "", errno != 0 ? strerror(errno) : "");
        status = kUsage;
      } else {
        std::string host =
            address.host.find(':') != std::string::npos ? "[" + address.host + "]" : address.host;
        printf("tapemu: the receiver is live at http://%s:%d/\n", host.c_str(), port);
        fflush(stdout);
        std::thread listening([&] { server.listen_after_bind(); });
        int signal = 0;
        sigwait(&ending, &signal);
        receiver.Stop();
        server.stop();
        listening.join();
      }
    }
  }
  if (!tempDisk.empty()) {
    std::error_code error;
    std::filesystem::remove_all(tempDisk, error);
  }
  return status;
}

}  // namespace emu
