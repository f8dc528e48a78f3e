#include "cli/confine.h"

#include <fcntl.h>
#include <linux/capability.h>
#include <sched.h>
#include <seccomp.h>
#include <sys/ioctl.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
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

constexpr int kNewestKnownAbi = 6;  // the last ABI whose rights are written out here

// The rights this kernel knows in one of the ruleset's three fields: the ones written out here
// up to its ABI, and past kNewestKnownAbi every further one it accepts, asked for bit by bit, so
// that a right added since (the unix-socket connect, UDP) is denied too.
uint64_t KnownRights(int abi, int field) {
  uint64_t rights = 0;
  if (field == 0) {
    rights = (1ull << 13) - 1;
    if (abi >= 2) rights |= kRefer;
    if (abi >= 3) rights |= kTruncate;
    if (abi >= 5) rights |= kIoctlDev;
  } else if (field == 1) {
    if (abi >= 4) rights = 3;  // TCP bind and connect
  } else if (abi >= 6) {
    rights = 3;  // abstract unix sockets and signals
  }
  if (abi <= kNewestKnownAbi) return rights;
  for (int bit = 0; bit < 64; bit++) {
    RulesetAttr attr = {};
    uint64_t* slot = field == 0 ? &attr.handledFs : field == 1 ? &attr.handledNet : &attr.scoped;
    *slot = 1ull << bit;
    int fd = int(syscall(SYS_landlock_create_ruleset, &attr, sizeof attr, 0));
    if (fd < 0) continue;
    close(fd);
    rights |= 1ull << bit;
  }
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
    // Without a PID namespace nothing else keeps its signals in the run either.
    fprintf(stderr,
            "tapemu: this kernel has no Landlock: the TAP's files are not confined to its disk%s\n",
            confinement.ownPids ? "" : ", nor its signals to the run");
    return Confined::kNoLandlock;
  }
  RulesetAttr attr = {KnownRights(int(abi), 0), KnownRights(int(abi), 1), KnownRights(int(abi), 2)};
  // Sockets are refused by the seccomp filter whatever the ABI; what else is missing is told.
  std::string missing;
  if (abi < 3) missing = "truncating files outside the disk";
  if (abi < 6 && !confinement.ownPids)
    missing += std::string(missing.empty() ? "" : " or ") + "signalling this machine's processes";
  if (!missing.empty())
    fprintf(stderr, "tapemu: this kernel's Landlock (ABI %ld) does not stop the TAP %s\n", abi,
            missing.c_str());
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

bool DropCapabilities(std::string* error) {
  int last = 63;
  std::ifstream("/proc/sys/kernel/cap_last_cap") >> last;
  // Without CAP_SETPCAP the bounding set stays: a user other than root gains nothing from it
  // once no-new-privs is set, but root would on its next exec.
  bool bounded = true;
  for (int cap = 0; cap <= last && bounded; cap++)
    bounded = prctl(PR_CAPBSET_DROP, cap, 0, 0, 0) == 0 || errno == EINVAL;
  if (!bounded && (errno != EPERM || getuid() == 0 || geteuid() == 0)) {
    *error = std::string("cannot drop the capabilities: ") + strerror(errno);
    return false;
  }
  prctl(PR_CAP_AMBIENT, PR_CAP_AMBIENT_CLEAR_ALL, 0, 0, 0);
  __user_cap_header_struct header = {_LINUX_CAPABILITY_VERSION_3, 0};
  __user_cap_data_struct data[_LINUX_CAPABILITY_U32S_3] = {};
  if (syscall(SYS_capset, &header, data) != 0 || prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0) {
    *error = std::string("cannot drop the capabilities: ") + strerror(errno);
    return false;
  }
  return true;
}

bool RefuseSystemCalls(std::string* error, bool watchesDisk) {
  scmp_filter_ctx filter = seccomp_init(SCMP_ACT_ALLOW);
  if (filter == nullptr) {
    *error = "cannot make a seccomp filter";
    return false;
  }
  int failed = seccomp_attr_set(filter, SCMP_FLTATR_ACT_BADARCH, SCMP_ACT_KILL_PROCESS);
  // io_uring makes sockets and connects past this filter; the sanitizer build's LeakSanitizer
  // stops the threads with ptrace.
  std::string refused =
      "reboot kexec_load kexec_file_load init_module finit_module delete_module mount umount2 "
      "mount_setattr move_mount open_tree fsopen fsconfig fsmount fspick pivot_root chroot swapon "
      "swapoff sethostname setdomainname settimeofday clock_settime clock_adjtime adjtimex bpf "
      "perf_event_open process_vm_readv process_vm_writev add_key request_key keyctl unshare "
      "setns socket open_by_handle_at name_to_handle_at acct quotactl iopl ioperm syslog "
      "userfaultfd io_uring_setup io_uring_enter io_uring_register "
      // System V's and POSIX's shared memory, queues and semaphores name no file, outlive the
      // run, and the machine's own are reached by their keys and names.
      "ipc shmget shmat shmdt shmctl msgget msgsnd msgrcv msgctl semget semop semtimedop semctl "
      "mq_open mq_unlink mq_timedsend mq_timedreceive mq_notify mq_getsetattr "
      // Landlock lets a second name for a file be made wherever files may be made; the emulator
      // takes a file with one for a way out.
      "link linkat "
      // Landlock does not check what is watched: a watch tells the names of the files made and
      // opened in any folder of the machine.
      "fanotify_init";
  if (!watchesDisk) refused += " inotify_init inotify_init1";
#if !defined(TAPEMU_SANITIZED)
  refused += " ptrace";
#endif
  for (size_t at = 0; at < refused.size();) {
    size_t end = refused.find(' ', at);
    if (end == std::string::npos) end = refused.size();
    int call = seccomp_syscall_resolve_name(refused.substr(at, end - at).c_str());
    at = end + 1;
    if (call == __NR_SCMP_ERROR) continue;  // not a call of this architecture
    failed = failed ?: seccomp_rule_add(filter, SCMP_ACT_ERRNO(EPERM), call, 0);
  }

  // The newer clone takes its flags in memory, which a filter cannot read: the C library falls
  // back to clone, whose namespace flags are refused.
  failed = failed ?: seccomp_rule_add(filter, SCMP_ACT_ERRNO(ENOSYS), SCMP_SYS(clone3), 0);
  for (uint64_t flag : {CLONE_NEWNS, CLONE_NEWUTS, CLONE_NEWIPC, CLONE_NEWUSER, CLONE_NEWPID,
                        CLONE_NEWNET, CLONE_NEWCGROUP})
    failed = failed
                 ?: seccomp_rule_add(filter, SCMP_ACT_ERRNO(EPERM), SCMP_SYS(clone), 1,
                                     SCMP_A0(SCMP_CMP_MASKED_EQ, flag, flag));
  // The kernel reads an ioctl's request as 32 bits.
  for (unsigned long request : {TIOCSTI, TIOCLINUX})
    failed = failed
                 ?: seccomp_rule_add(filter, SCMP_ACT_ERRNO(EPERM), SCMP_SYS(ioctl), 1,
                                     SCMP_A1(SCMP_CMP_MASKED_EQ, 0xFFFFFFFFu, request));
  failed = failed ?: seccomp_load(filter);
  seccomp_release(filter);
  if (failed != 0) *error = std::string("cannot load the seccomp filter: ") + strerror(-failed);
  return failed == 0;
}

}  // namespace emu
