// tapemu --serve's address: an IP address and a port, never a name. And the server flooded by
// hostile clients on the loopback, from many of its addresses: its memory stays within the bound
// serve.h states, a page's requests and its event stream are answered all the while, and a
// request that comes a byte at a time is cut at its deadline. What its emulator process reports
// is not kept whole.
#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "live/serve.h"

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

TEST(ServeAddress, TakesAPortWithAnIpAddressOrNone) {
  const struct {
    const char* text;
    const char* host;
    int port;
  } cases[] = {
      {"8470", "127.0.0.1", 8470},         {"0", "127.0.0.1", 0},   {"127.0.0.1:0", "127.0.0.1", 0},
      {"0.0.0.0:65535", "0.0.0.0", 65535}, {"[::1]:80", "::1", 80},
  };
  for (const auto& c : cases) {
    emu::ServeAddress address;
    std::string error;
    ASSERT_TRUE(emu::ParseServeAddress(c.text, &address, &error)) << c.text << ": " << error;
    EXPECT_EQ(address.host, c.host) << c.text;
    EXPECT_EQ(address.port, c.port) << c.text;
  }
  for (const char* bad : {"", "65536", "localhost:80", "1.2.3:80", "[::1]", "::1:80", "80x",
                          "127.0.0.1:", "-1", "127.0.0.1:123456"}) {
    emu::ServeAddress address;
    std::string error;
    EXPECT_FALSE(emu::ParseServeAddress(bad, &address, &error)) << bad;
    EXPECT_FALSE(error.empty()) << bad;
  }
}

// A kilobyte figure of /proc/PID/status ("VmRSS", "VmHWM" the peak), in bytes.
size_t Memory(pid_t pid, const std::string& name) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(status, line);)
    if (line.rfind(name + ":", 0) == 0)
      return size_t(strtoull(line.c_str() + name.size() + 1, nullptr, 10)) << 10;
  return 0;
}

// A connection to the server from one of the loopback's addresses (127.0.0.FROM); writes give up
// after a second.
int Connect(int port, int from) {
  int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address = {};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK + uint32_t(from - 1));
  if (bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) return close(fd), -1;
  address.sin_port = htons(uint16_t(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  timeval second = {1, 0};
  setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &second, sizeof second);
  setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &second, sizeof second);
  if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) return close(fd), -1;
  return fd;
}

// Sends what more() makes until the server stops taking it or `limit` bytes went.
size_t Pour(int fd, const std::string& head, const std::function<std::string()>& more,
            size_t limit) {
  size_t sent = 0;
  for (std::string block = head; sent < limit; block = more()) {
    ssize_t n = send(fd, block.data(), block.size(), MSG_NOSIGNAL);
    if (n <= 0) break;
    sent += size_t(n);
  }
  return sent;
}

// A page's request; true when it is answered 200 within five seconds.
bool Answered(int port, const std::string& path) {
  int fd = Connect(port, 1);
  if (fd < 0) return false;
  std::string request = "GET " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n";
  send(fd, request.data(), request.size(), MSG_NOSIGNAL);
  std::string reply;
  char buffer[4096];
  auto end = Clock::now() + 5s;
  while (Clock::now() < end && reply.find("\r\n\r\n") == std::string::npos) {
    ssize_t n = recv(fd, buffer, sizeof buffer, 0);
    if (n == 0) break;
    if (n > 0) reply.append(buffer, size_t(n));
  }
  close(fd);
  return reply.rfind("HTTP/1.1 200", 0) == 0;
}

// tapemu --serve on a port of its own, its temporary folders in folder and, with err, its
// standard error on that descriptor. The server's process, and its port (0 when it told none).
struct Served {
  pid_t pid;
  int port;
};
Served Serve(const char* folder, const char* tap, int err = -1) {
  int out[2];
  if (pipe2(out, O_CLOEXEC) != 0) return {-1, 0};
  std::string tmp = std::string("TMPDIR=") + folder;
  std::string tapemu = std::string(TOBRIN_BUILD_DIR) + "/tapemu";
  std::string file = std::string(TOBRIN_BUILD_DIR) + "/" + tap;
  pid_t server = fork();
  if (server == 0) {
    dup2(out[1], 1);
    if (err >= 0) dup2(err, 2);
    putenv(tmp.data());
    execl(tapemu.c_str(), "tapemu", "--serve", "127.0.0.1:0", file.c_str(),
          static_cast<char*>(nullptr));
    _exit(127);
  }
  close(out[1]);
  std::string said;
  char buffer[256];
  for (ssize_t n;
       said.find('\n') == std::string::npos && (n = read(out[0], buffer, sizeof buffer)) > 0;)
    said.append(buffer, size_t(n));
  close(out[0]);
  size_t at = said.find("127.0.0.1:");
  return {server, at == std::string::npos ? 0 : atoi(said.c_str() + at + 10)};
}

TEST(ServeFlood, StaysWithinItsMemoryBoundAndServesEveryPage) {
  char folder[] = "/tmp/tapemu-flood-XXXXXX";
  ASSERT_NE(mkdtemp(folder), nullptr);
  Served served = Serve(folder, "probe.tap");
  pid_t server = served.pid;
  int port = served.port;  // not a structured binding: clang 14 cannot capture one
  ASSERT_GT(server, 0);
  ASSERT_NE(port, 0);
  ASSERT_TRUE(Answered(port, "/"));
  ASSERT_TRUE(Answered(port, "/state"));
  size_t rest = Memory(server, "VmRSS");

  // Each flood from addresses of its own, all at once, bounded in bytes and in time.
  std::atomic<bool> flooding = true;
  std::vector<int> held;  // idle and slow connections, closed at the end
  std::mutex heldMutex;
  auto hold = [&](int fd) {
    std::lock_guard lock(heldMutex);
    held.push_back(fd);
  };
  const std::string host = "Host: 127.0.0.1\r\n";
  std::vector<std::thread> floods;
  // Idle connections: 300 from one address, 64 of them let in.
  floods.emplace_back([&] {
    for (int i = 0; i < 300; i++)
      if (int fd = Connect(port, 2); fd >= 0) hold(fd);
  });
  // Sixteen slow clients, a byte of their headers every 100 ms.
  floods.emplace_back([&] {
    std::vector<int> slow;
    for (int i = 0; i < 16; i++)
      if (int fd = Connect(port, 3); fd >= 0) slow.push_back(fd);
    std::string request = "GET /state HTTP/1.1\r\n" + host + "X-Slow: " + std::string(1000, 's');
    for (size_t i = 0; flooding && i < request.size(); i++) {
      for (int fd : slow) send(fd, &request[i], 1, MSG_NOSIGNAL);
      std::this_thread::sleep_for(100ms);
    }
    for (int fd : slow) hold(fd);
  });
  // Headers without end, a line without end, an address without end: 50 clients, 4 MB each.
  for (int kind = 0; kind < 3; kind++)
    floods.emplace_back([&, kind] {
      for (int i = 0; i < 50 && flooding; i++) {
        int fd = Connect(port, 4 + kind);
        if (fd < 0) continue;
        std::string head = kind == 2 ? "GET /" : "GET / HTTP/1.1\r\n" + host;
        Pour(
            fd, head,
            [&] {
              return kind == 0
                         ? std::string(4096, 'h').replace(0, 4, "X-a:").replace(4094, 2, "\r\n")
                         : std::string(4096, 'x');
            },
            4 << 20);
        close(fd);
      }
    });
  // Bodies past their bound: chunked, without a length, with a length too large.
  floods.emplace_back([&] {
    for (int i = 0; i < 50 && flooding; i++) {
      int fd = Connect(port, 7);
      if (fd < 0) continue;
      const std::string heads[] = {
          "POST /key HTTP/1.1\r\n" + host + "Transfer-Encoding: chunked\r\n\r\n",
          "POST /key HTTP/1.0\r\n" + host + "\r\n",
          "POST /key HTTP/1.1\r\n" + host + "Content-Length: 100000000\r\n\r\n",
      };
      Pour(
          fd, heads[i % 3],
          [&] {
            return i % 3 == 0 ? "1000\r\n" + std::string(4096, 'b') + "\r\n"
                              : std::string(4096, 'b');
          },
          4 << 20);
      close(fd);
    }
  });
  // More idle connections than there are places, 64 from each of six addresses.
  for (int from = 10; from < 16; from++)
    floods.emplace_back([&, from] {
      for (int i = 0; i < 64; i++)
        if (int fd = Connect(port, from); fd >= 0) hold(fd);
    });
  // Eight event streams that are never read, from addresses of their own.
  floods.emplace_back([&] {
    for (int from = 20; from < 28; from++) {
      int fd = Connect(port, from);
      if (fd < 0) continue;
      std::string request = "GET /events HTTP/1.1\r\n" + host + "\r\n";
      send(fd, request.data(), request.size(), MSG_NOSIGNAL);
      hold(fd);
    }
  });
  // Pictures asked for and never read.
  floods.emplace_back([&] {
    for (int i = 0; i < 60; i++) {
      int fd = Connect(port, 8);
      if (fd < 0) continue;
      std::string request = "GET /screen HTTP/1.1\r\n" + host + "\r\n";
      send(fd, request.data(), request.size(), MSG_NOSIGNAL);
      hold(fd);
    }
  });

  int answered = 0, asked = 0;
  for (auto end = Clock::now() + 3s; Clock::now() < end; std::this_thread::sleep_for(200ms)) {
    asked++;
    answered += Answered(port, "/state");
  }
  // A page's stream takes the place of one that is not read.
  EXPECT_TRUE(Answered(port, "/events")) << "a page's event stream was refused";
  flooding = false;
  for (std::thread& flood : floods) flood.join();
  EXPECT_EQ(answered, asked) << "a page's requests went unanswered during the flood";
  EXPECT_TRUE(Answered(port, "/state"));
  size_t peak = Memory(server, "VmHWM");
  EXPECT_LE(peak, rest + emu::kServeMemoryBound)
      << "at rest " << (rest >> 10) << " KiB, at the peak " << (peak >> 10) << " KiB";
  printf("the server: %zu KiB at rest, %zu KiB at the flood's peak (the bound: %zu KiB more)\n",
         rest >> 10, peak >> 10, emu::kServeMemoryBound >> 10);
  for (int fd : held) close(fd);

  // A byte of the head every 200 ms: the request is cut at its deadline, however it trickles.
  int slow = Connect(port, 30);
  ASSERT_GE(slow, 0);
  std::string request = "GET /state HTTP/1.1\r\n" + host + "X-Slow: " + std::string(1000, 's');
  auto start = Clock::now();
  bool cut = false;
  for (size_t i = 0; i < request.size() && !cut && Clock::now() - start < 30s; i++) {
    cut = send(slow, &request[i], 1, MSG_NOSIGNAL) <= 0;
    pollfd closed = {slow, POLLIN, 0};
    cut |= poll(&closed, 1, 200) > 0;
  }
  close(slow);
  EXPECT_TRUE(cut) << "a request that trickles was never cut";
  EXPECT_LE(Clock::now() - start, std::chrono::seconds(emu::kServeRequestSeconds + 2));

  kill(server, SIGTERM);
  int status = -1;
  waitpid(server, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  std::error_code error;
  std::filesystem::remove_all(folder, error);
}

// What the emulator process writes to its standard error reaches the server's as it comes: a
// line without end, 256 MiB of it, is not kept whole in the server's memory.
TEST(ServeReports, AnEndlessLineIsNotKept) {
  char folder[] = "/tmp/tapemu-reports-XXXXXX";
  ASSERT_NE(mkdtemp(folder), nullptr);
  int err[2];
  ASSERT_EQ(pipe2(err, O_CLOEXEC), 0);
  Served served = Serve(folder, "escape.tap", err[1]);
  pid_t server = served.pid;
  int port = served.port;
  close(err[1]);
  ASSERT_GT(server, 0);
  ASSERT_NE(port, 0);
  char buffer[65536];
  ASSERT_TRUE(Answered(port, "/state"));
  size_t rest = Memory(server, "VmRSS");
  int fd = Connect(port, 1);
  ASSERT_GE(fd, 0);
  std::string request =
      "POST /key?code=0xE10E HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: 0\r\n\r\n";
  send(fd, request.data(), request.size(), MSG_NOSIGNAL);
  size_t relayed = 0;
  pollfd reports = {err[0], POLLIN, 0};
  for (auto end = Clock::now() + 60s; relayed < (256u << 20) && Clock::now() < end;) {
    if (poll(&reports, 1, 1000) <= 0) continue;
    ssize_t n = read(err[0], buffer, sizeof buffer);
    if (n <= 0) break;
    relayed += size_t(n);
  }
  close(fd);
  EXPECT_GE(relayed, 256u << 20);
  size_t peak = Memory(server, "VmHWM");
  EXPECT_LE(peak, rest + (32u << 20))
      << "at rest " << (rest >> 10) << " KiB, at the peak " << (peak >> 10) << " KiB";
  kill(server, SIGTERM);
  for (ssize_t n; (n = read(err[0], buffer, sizeof buffer)) > 0;) {
  }
  close(err[0]);
  int status = -1;
  waitpid(server, &status, 0);
  std::error_code error;
  std::filesystem::remove_all(folder, error);
}

}  // namespace
