#include "core/watch.h"

#include <sys/mman.h>
#include <sys/time.h>
#include <sys/uio.h>
#include <ucontext.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

#include "core/status.h"
#include "core/tap_symbols.h"

namespace emu {

volatile sig_atomic_t scriptLine = 0;
volatile sig_atomic_t tapCalls = 0;
volatile sig_atomic_t tapDepth = 0;

namespace {

uint32_t timeout = 0;
int resultFd = -1;
int recordFd = -1;
int watchFd = -1;
char advice[200];
bool placed = false;
sig_atomic_t callsAtLastAlarm = -1;

// Only async-signal-safe calls from here to the end of the namespace: the reports come from
// signal handlers too.
[[noreturn]] void Report(const char* what, int status, const char* where = "") {
  char line[700];
  int n = snprintf(line, sizeof line, "tapemu: %s", what);
  if (scriptLine > 0 && n > 0 && size_t(n) < sizeof line)
    n += snprintf(line + n, sizeof line - size_t(n), " at script line %d", int(scriptLine));
  if (where[0] != '\0' && n > 0 && size_t(n) < sizeof line)
    n += snprintf(line + n, sizeof line - size_t(n), ", %s%s", where, advice);
  if (n < 0 || size_t(n) >= sizeof line - 1) n = int(sizeof line) - 2;
  line[n] = '\0';
  TellRecord(status, int(scriptLine), line + 8);
  line[n++] = '\n';
  if (write(STDERR_FILENO, line, size_t(n)) < 0) n = 0;
  TellResult(status);
  _exit(status);
}

// Where the signal found the program, as the kernel (or qemu, for the MIPS build) saved it.
uintptr_t CrashAddress(void* context) {
  auto* saved = static_cast<ucontext_t*>(context);
#if defined(__x86_64__)
  return uintptr_t(saved->uc_mcontext.gregs[REG_RIP]);
#elif defined(__mips__)
  return uintptr_t(saved->uc_mcontext.pc);
#elif defined(__aarch64__)
  return uintptr_t(saved->uc_mcontext.pc);
#else
  (void)saved;
  return 0;
#endif
}

// Where a jump to an address that holds no code came from, or 0: the return address, which a
// call through a null or stale pointer (a firmware function looked up and not found) leaves on
// the stack on x86-64 and in $ra on MIPS. Only for a fault at the address of the instruction
// itself, where nothing has run since the jump.
uintptr_t JumpedFrom(const siginfo_t* info, void* context, uintptr_t pc) {
  if (info == nullptr || uintptr_t(info->si_addr) != pc) return 0;
  auto* saved = static_cast<ucontext_t*>(context);
#if defined(__x86_64__)
  uintptr_t top = uintptr_t(saved->uc_mcontext.gregs[REG_RSP]);
  uintptr_t page = top & ~uintptr_t(sysconf(_SC_PAGESIZE) - 1);
  unsigned char resident;
  // Read only from a mapped page: a fault here, inside the handler, would end the report.
  if (top % sizeof(uintptr_t) != 0 || mincore(reinterpret_cast<void*>(page), 1, &resident) != 0)
    return 0;
  return *reinterpret_cast<const uintptr_t*>(top);
#elif defined(__mips__)
  return uintptr_t(saved->uc_mcontext.gregs[31]);
#else
  (void)saved;
  return 0;
#endif
}

void OnCrash(int signal, siginfo_t* info, void* context) {
  char what[120];
  const char* name = sigabbrev_np(signal) != nullptr ? sigabbrev_np(signal) : "?";
  if (tapDepth > 0) {
    char where[400] = "";
    if (placed) {
      uintptr_t pc = CrashAddress(context);
      DescribeTapAddress(pc, where, sizeof where);
      uintptr_t from = InTapImage(pc) ? 0 : JumpedFrom(info, context, pc);
      if (from != 0 && InTapImage(from)) {
        char back[200];
        DescribeTapAddress(from, back, sizeof back);
        size_t n = strlen(where);
        // "in F+0x1c of file.tap" or "at file.tap+0x2f0"
        snprintf(where + n, sizeof where - n, ", returning to %s",
                 back + (strncmp(back, "in ", 3) == 0 ? 3 : strncmp(back, "at ", 3) == 0 ? 3 : 0));
      }
    }
    snprintf(what, sizeof what, "the TAP crashed with signal %d (%s)", signal, name);
    Report(what, kCrashed, where);
  }
  snprintf(what, sizeof what, "tapemu itself crashed with signal %d (%s), a fault of tapemu",
           signal, name);
  Report(what, kInternal);
}

void OnAlarm(int) {
  if (tapDepth > 0 && tapCalls == callsAtLastAlarm) {
    char what[80];
    snprintf(what, sizeof what, "the TAP did not return within %u second%s", timeout,
             timeout == 1 ? "" : "s");
    Report(what, kCrashed);
  }
  callsAtLastAlarm = tapCalls;
  if (watchFd >= 0 && write(watchFd, "w", 1) < 0 && errno != EAGAIN) watchFd = -1;
}

}  // namespace

void WatchTap(uint32_t timeoutSeconds) {
  // A stack of its own, so that a TAP that overran its stack is reported too.
  static std::vector<char> stack(1 << 16);
  stack_t alternate = {};
  alternate.ss_sp = stack.data();
  alternate.ss_size = stack.size();
  sigaltstack(&alternate, nullptr);
  struct sigaction action = {};
  action.sa_sigaction = OnCrash;
  action.sa_flags = SA_ONSTACK | SA_SIGINFO;
  for (int signal : {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT, SIGTRAP, SIGSYS})
    sigaction(signal, &action, nullptr);
  timeout = timeoutSeconds;
  if (timeout == 0) return;
  action = {};
  action.sa_handler = OnAlarm;
  action.sa_flags = SA_ONSTACK | SA_RESTART;
  sigaction(SIGALRM, &action, nullptr);
  // A call still running at two alarms in a row has run for at least one period.
  itimerval period = {};
  period.it_interval.tv_sec = timeout;
  period.it_value.tv_sec = timeout;
  setitimer(ITIMER_REAL, &period, nullptr);
}

void PlaceCrashes(const std::string& text) {
  snprintf(advice, sizeof advice, "%s", text.c_str());
  placed = true;
}

void TellResultOn(int fd) { resultFd = fd; }

void TellRecordsOn(int fd) { recordFd = fd; }

void TellWatchOn(int fd) { watchFd = fd; }

void TellRecord(int status, int line, const char* text) {
  char head[48];
  int n = snprintf(head, sizeof head, "%d %d %zu\n", status, line, strlen(text));
  if (recordFd < 0 || n <= 0) return;
  iovec parts[3] = {{head, size_t(n)}, {const_cast<char*>(text), strlen(text)}, {head + n - 1, 1}};
  if (writev(recordFd, parts, 3) < 0) recordFd = -1;
}

void TellResult(int status) {
  char byte = char(status);
  if (resultFd >= 0 && write(resultFd, &byte, 1) != 1) resultFd = -1;
}

void TapOverBound(const char* what) {
  fflush(nullptr);
  char line[120];
  snprintf(line, sizeof line, "the TAP %s", what);
  Report(line, kCrashed);
}

void TapExited(int status) {
  fflush(nullptr);
  char what[80];
  snprintf(what, sizeof what, "the TAP exited (exit(%d))", status);
  Report(what, kCrashed);
}

}  // namespace emu
