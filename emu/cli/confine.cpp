#include "cli/confine.h"

#include <fcntl.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <utility>

namespace emu {

namespace {

// The kernel's interface, written out: the system's headers may predate the newer rights.
struct RulesetAttr {
  uint64_t handledFs;
  uint64_t handledNet;
  uint64_t scoped;
};

struct __attribute__((packed)) PathBeneathAttr {
  uint64_t allowed;
  int32_t parentFd;
};

constexpr int kRulePathBeneath = 1;
constexpr uint32_t kGetVersion = 1;

constexpr uint64_t kExecute = 1ull << 0;
constexpr uint64_t kWriteFile = 1ull << 1;
constexpr uint64_t kReadFile = 1ull << 2;
constexpr uint64_t kReadDir = 1ull << 3;
constexpr uint64_t kRemoveDir = 1ull << 4;
constexpr uint64_t kRemoveFile = 1ull << 5;
constexpr uint64_t kMakeDir = 1ull << 7;
constexpr uint64_t kMakeReg = 1ull << 8;
constexpr uint64_t kRefer = 1ull << 13;     // ABI 2
constexpr uint64_t kTruncate = 1ull << 14;  // ABI 3
constexpr uint64_t kIoctlDev = 1ull << 15;  // ABI 5
// The rights a rule on a file (not a folder) may carry.
constexpr uint64_t kFileRights = kExecute | kWriteFile | kReadFile | kTruncate | kIoctlDev;

constexpr uint64_t kBindTcp = 1ull << 0;     // ABI 4
constexpr uint64_t kConnectTcp = 1ull << 1;  // ABI 4

constexpr uint64_t kScopeAbstractSocket = 1ull << 0;  // ABI 6
constexpr uint64_t kScopeSignal = 1ull << 1;          // ABI 6

// Every file system right this ABI knows: each is denied unless a rule grants it.
uint64_t HandledFs(int abi) {
  uint64_t rights = (1ull << 13) - 1;
  if (abi >= 2) rights |= kRefer;
  if (abi >= 3) rights |= kTruncate;
  if (abi >= 5) rights |= kIoctlDev;
  return rights;
}

class Ruleset {
 public:
  Ruleset(int fd, uint64_t handled) : fd_(fd), handled_(handled) {}
  ~Ruleset() { close(fd_); }
  Ruleset(const Ruleset&) = delete;
  Ruleset& operator=(const Ruleset&) = delete;

  // Grants rights below path (only the file rights when it is a file); a path this process
  // cannot reach, which the confined one could not either, is left out. false when the kernel
  // refuses the rule: errno tells why.
  bool Allow(const std::string& path, uint64_t rights) {
    int target = open(path.c_str(), O_PATH | O_CLOEXEC);
    if (target < 0) return true;
    struct stat info;
    if (fstat(target, &info) != 0) {
      close(target);
      return true;
    }
    if (!S_ISDIR(info.st_mode)) rights &= kFileRights;
    PathBeneathAttr rule = {rights & handled_, target};
    int result = rule.allowed == 0
                     ? 0
                     : int(syscall(SYS_landlock_add_rule, fd_, kRulePathBeneath, &rule, 0));
    int saved = errno;
    close(target);
    errno = saved;
    return result == 0;
  }
  bool Restrict() {
    return prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0 &&
           syscall(SYS_landlock_restrict_self, fd_, 0) == 0;
  }

 private:
  int fd_;
  uint64_t handled_;
};

}  // namespace

Confined Confine(const Confinement& confinement, std::string* error) {
  long abi = syscall(SYS_landlock_create_ruleset, nullptr, 0, kGetVersion);
  if (abi < 0) {
    if (errno != ENOSYS && errno != EOPNOTSUPP) {
      *error = std::string("cannot ask the kernel for Landlock: ") + strerror(errno);
      return Confined::kFailed;
    }
    fputs("tapemu: this kernel has no Landlock: the TAP runs unconfined\n", stderr);
    return Confined::kNoLandlock;
  }
  RulesetAttr attr = {HandledFs(int(abi)), 0, 0};
  if (abi >= 4) attr.handledNet = kBindTcp | kConnectTcp;
  if (abi >= 6) attr.scoped = kScopeAbstractSocket | kScopeSignal;
  int fd = int(syscall(SYS_landlock_create_ruleset, &attr, sizeof attr, 0));
  if (fd < 0) {
    *error = std::string("cannot make a Landlock ruleset: ") + strerror(errno);
    return Confined::kFailed;
  }
  Ruleset rules(fd, attr.handledFs);
  const uint64_t read = kReadFile | kReadDir;
  const uint64_t makeFiles = kWriteFile | kTruncate | kMakeReg | kRemoveFile;
  const uint64_t everything = read | makeFiles | kMakeDir | kRemoveDir | kRefer;
  const std::pair<const std::vector<std::string>&, uint64_t> groups[] = {
      {confinement.disk, everything},
      {confinement.outputFolders, makeFiles},
      {confinement.outputFiles, kWriteFile | kTruncate},
      {confinement.readable, read},
      {confinement.programs, kExecute | kReadFile},
  };
  for (const auto& [paths, rights] : groups) {
    for (const std::string& path : paths) {
      if (rules.Allow(path, rights)) continue;
      *error = "cannot grant the TAP " + path + ": " + strerror(errno);
      return Confined::kFailed;
    }
  }
  // The rule holds this process's /proc entry as it is now; kept open, the entry stays that one.
  open("/proc/self", O_PATH);
  if (!rules.Restrict()) {
    *error = std::string("cannot confine the TAP: ") + strerror(errno);
    return Confined::kFailed;
  }
  return Confined::kYes;
}

}  // namespace emu
