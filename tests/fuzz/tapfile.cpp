// TAP files as tapemu is given them: the loader's checks, then loading what passes them.
#include <fcntl.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>

#include "core/loader.h"
#include "fuzz.h"

namespace {

// The file every input is written to: in memory where the host has /dev/shm, removed at the end.
struct Scratch {
  std::string path;
  Scratch() {
    for (const char* folder : {"/dev/shm", "/tmp"}) {
      std::string pattern = std::string(folder) + "/fuzz-tapfile-XXXXXX";
      int fd = mkstemp(pattern.data());
      if (fd < 0) continue;
      close(fd);
      path = pattern;
      return;
    }
  }
  ~Scratch() { unlink(path.c_str()); }
};

// The system loader's trials, made by forks of a twin of this process, forked before the fuzzer
// filled this one with its tables: a fork of the fuzzer takes milliseconds, one of the small twin
// a fraction of that. The twin holds the same libraries, so the loader meets the same symbols in
// a trial as in the load that follows it. It ends with this process.
int trials = -1;  // this side of the socket to the twin

void Serve(int socket) {
  for (;;) {
    char byte;
    char control[CMSG_SPACE(sizeof(int))] = {};
    iovec data{&byte, 1};
    msghdr message{};
    message.msg_iov = &data;
    message.msg_iovlen = 1;
    message.msg_control = control;
    message.msg_controllen = sizeof control;
    if (recvmsg(socket, &message, 0) <= 0) _exit(0);
    cmsghdr* header = CMSG_FIRSTHDR(&message);
    int copy = -1;
    if (header != nullptr && header->cmsg_type == SCM_RIGHTS)
      memcpy(&copy, CMSG_DATA(header), sizeof copy);
    // The trial's byte stands for its status 0: the answer goes back at once, and the twin
    // waits for the child's end while the fuzzer goes on.
    int status = -1;
    int told[2] = {-1, -1};
    pid_t child = copy >= 0 && pipe2(told, O_CLOEXEC) == 0 ? fork() : -1;
    if (child == 0) {
      close(socket);
      emu::LoaderTrial(copy, told[1]);
    }
    if (copy >= 0) close(copy);
    if (told[1] >= 0) close(told[1]);
    ssize_t got = -1;
    while (child > 0 && (got = read(told[0], &byte, 1)) < 0 && errno == EINTR) {
    }
    if (told[0] >= 0) close(told[0]);
    bool survived = got == 1;
    if (survived) status = 0;
    while (child > 0 && !survived && waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    if (send(socket, &status, sizeof status, MSG_NOSIGNAL) != sizeof status) _exit(0);
    while (survived && waitpid(child, nullptr, 0) < 0 && errno == EINTR) {
    }
  }
}

__attribute__((constructor)) void StartTwin() {
  fuzz::PinLibraries();
  int pair[2];
  if (socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, pair) != 0) return;
  pid_t twin = fork();
  if (twin == 0) {
    close(pair[0]);
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (getppid() == 1) _exit(0);  // this process ended before the line above
    Serve(pair[1]);
  }
  close(pair[1]);
  if (twin > 0) trials = pair[0];
  else close(pair[0]);
}

// The twin's trial of the copy: its wait status, or -1 (a fork of this process tries it then).
int TrialInTwin(int copy) {
  if (trials < 0) return -1;
  char byte = 0;
  char control[CMSG_SPACE(sizeof(int))] = {};
  iovec data{&byte, 1};
  msghdr message{};
  message.msg_iov = &data;
  message.msg_iovlen = 1;
  message.msg_control = control;
  message.msg_controllen = sizeof control;
  cmsghdr* header = CMSG_FIRSTHDR(&message);
  header->cmsg_level = SOL_SOCKET;
  header->cmsg_type = SCM_RIGHTS;
  header->cmsg_len = CMSG_LEN(sizeof copy);
  memcpy(CMSG_DATA(header), &copy, sizeof copy);
  int status = -1;
  if (sendmsg(trials, &message, MSG_NOSIGNAL) != 1 ||
      recv(trials, &status, sizeof status, 0) != sizeof status)
    return -1;
  return status;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const Scratch file;
  FILE* out = fopen(file.path.c_str(), "wb");
  FUZZ_CHECK(out != nullptr);
  fwrite(data, 1, size, out);
  fclose(out);
  emu::Options options = fuzz::Options();
  // The loader is tried here, not the code of the TAPs the fuzzer makes up.
  options.tapConstructors = false;
  options.loaderTrial = TrialInTwin;
  emu::Emulator machine(options);
  std::string error;
  if (!machine.Load(file.path, &error))
    FUZZ_CHECK(!error.empty() && error.find('\n') == std::string::npos);
  return 0;
}
