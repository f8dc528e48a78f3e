#include "emulator.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <vector>

#include "core/memory_disk.h"
#include "core/watch.h"
#include "le.h"

namespace emu {

namespace {

Emulator* current = nullptr;

struct FirmwareSymbol {
  const char* symbol;
  const char* object;  // firmware/fw_<object>.so
  const char* group;
};

const FirmwareSymbol kFirmware[] = {
    {"_tapTask", "tapTask", "tasks"},
    {"_curTapTask", "curTapTask", "tasks"},
    {"_osdInfo", "osdInfo", "osd"},
    {"_Z23Appl_StartPlaybackMediaPKcjbb", "Appl_StartPlaybackMedia", "media"},
    {"_Z22ApplHdd_SaveWorkFolderv", "ApplHdd_SaveWorkFolder", "media"},
    {"_Z25ApplHdd_RestoreWorkFolderv", "ApplHdd_RestoreWorkFolder", "media"},
    {"_Z21ApplHdd_SetWorkFolderPv", "ApplHdd_SetWorkFolder", "media"},
    {"_Z20ApplHdd_SelectFolderPvPKc", "ApplHdd_SelectFolder", "media"},
    {"_hddDivxFolder", "hddDivxFolder", "media"},
    {"_Z26Appl_ConvertToValidUTF8StrPhi", "Appl_ConvertToValidUTF8Str", "utf8"},
};

std::string ExecutableFolder() {
  std::error_code error;
  auto path = std::filesystem::read_symlink("/proc/self/exe", error);
  return error ? "." : path.parent_path().string();
}

// 2026-12-22 20:15:00, a fixed evening so that runs repeat.
constexpr uint16_t kDefaultMjd = 61396;
constexpr uint32_t kDefaultSeconds = 20 * 3600 + 15 * 60;

}  // namespace

Emulator& Current() { return *current; }

std::string MakeTemporaryFolder() {
  const char* tmp = getenv("TMPDIR");
  std::string pattern =
      std::string(tmp != nullptr && tmp[0] != '\0' ? tmp : "/tmp") + "/tapemu-XXXXXX";
  return mkdtemp(pattern.data()) != nullptr ? pattern : "";
}

const std::map<std::string, std::vector<std::string>>& FirmwareGroups() {
  static const auto groups = [] {
    std::map<std::string, std::vector<std::string>> map;
    for (const auto& f : kFirmware) map[f.group].push_back(f.symbol);
    return map;
  }();
  return groups;
}

const std::vector<std::string>& FailingCalls() {
  static const std::vector<std::string> calls = {
#include "failing_calls.inc"
  };
  return calls;
}

const std::vector<std::string>& FirmwareSymbols() {
  static const auto symbols = [] {
    std::vector<std::string> list;
    for (const auto& f : kFirmware) list.push_back(f.symbol);
    return list;
  }();
  return symbols;
}

// Implemented in host/: fill the TAP interface and the firmware hooks.
void BindTapInterface(void* libtap);
void BindFirmwareHook(void* object, const char* name);
void BindLibcShim(void* shim);

Emulator::Emulator(Options options)
    : options_(std::move(options)), playback_(options_.blockSize, options_.startDelay) {
  current = this;
  if (options_.libDir.empty()) options_.libDir = ExecutableFolder();
  if (options_.memoryDisk) {
    disk_ = std::make_unique<MemoryDisk>();
  } else {
    if (options_.disk.empty()) {
      options_.disk = MakeTemporaryFolder();
      options_.removeDisk = true;
      if (options_.disk.empty())
        setupError_ = std::string("cannot make a disk: ") + strerror(errno);
    }
    disk_ = std::make_unique<Disk>(options_.disk);
    if (options_.removeDisk) tempDisk_ = options_.disk;
  }
  if (options_.removeDisk || options_.memoryDisk)
    for (const char* folder : {"/ProgramFiles", "/DataFiles", "/MediaFiles"})
      disk_->MakeFolders(folder);
  tick_ = options_.tickStart;
  trace_.Keep(options_.keepTrace);
  clockMjd_ = kDefaultMjd;
  clockSeconds_ = kDefaultSeconds;
  if (!options_.trace.empty() && setupError_.empty() && !trace_.OpenFile(options_.trace))
    setupError_ = "--trace: cannot write " + options_.trace + ": " + strerror(errno);
  if (!options_.screenshots.empty() && setupError_.empty())
    if (std::string error = PrepareFolder(options_.screenshots); !error.empty())
      setupError_ = "--screenshots: " + error;
  screen_.SetRegionTable(osdTable_);
  screen_.SetShotFolder(options_.screenshots);
  screen_.SetVideoSource([this] {
    return Video{playback_.active(), playback_.path(), playback_.current(tick_),
                 playback_.total(tick_)};
  });
  LoadFirmware(&firmwareError_);
}

Emulator::~Emulator() {
  Unload();
  UnloadFirmware();
  if (!tempDisk_.empty()) {
    std::error_code error;
    std::filesystem::remove_all(tempDisk_, error);
  }
  current = nullptr;
}

void Emulator::SetClock(uint16_t mjd, uint8_t hour, uint8_t minute, uint8_t second) {
  clockMjd_ = mjd;
  clockSeconds_ = hour * 3600u + minute * 60u + second;
}

bool Emulator::LoadFirmware(std::string* error) {
  std::string lib = options_.libDir + "/";
  // The TAP's three needed libraries, under their receiver names: a TAP that is loaded later
  // finds them by soname.
  libtap_ = dlopen((lib + "libtap.so").c_str(), RTLD_NOW | RTLD_GLOBAL);
  void* libdl0 = libtap_ ? dlopen((lib + "lib/libdl.so.0").c_str(), RTLD_NOW) : nullptr;
  void* libc0 = libdl0 ? dlopen((lib + "lib/libc.so.0").c_str(), RTLD_NOW) : nullptr;
  if (libc0 == nullptr) {
    *error = std::string("cannot load the TAP interface: ") + dlerror();
    return false;
  }
  firmware_.push_back(libdl0);
  firmware_.push_back(libc0);
  BindTapInterface(libtap_);
  BindLibcShim(libc0);

  for (const auto& f : kFirmware) {
    if (options_.without.count(f.symbol) != 0) continue;
    if (strcmp(f.group, "utf8") == 0 && !options_.utf8) continue;
    std::string path = lib + "firmware/fw_" + f.object + ".so";
    void* object = dlopen(path.c_str(), RTLD_NOW | RTLD_GLOBAL);
    if (object == nullptr) {
      *error = std::string("cannot load firmware symbol ") + f.symbol + ": " + dlerror();
      return false;
    }
    firmware_.push_back(object);
    void* address = dlsym(object, f.symbol);
    if (strcmp(f.symbol, "_tapTask") == 0) taskTable_ = static_cast<TapTaskEntry*>(address);
    if (strcmp(f.symbol, "_curTapTask") == 0) currentTask_ = static_cast<uint32_t*>(address);
    if (strcmp(f.symbol, "_hddDivxFolder") == 0)
      mediaFolderVariable_ = static_cast<uint8_t**>(address);
    if (strcmp(f.symbol, "_osdInfo") == 0) {
      osdTable_ = static_cast<TapOsdRegionRecord*>(address);
      screen_.SetRegionTable(osdTable_);
    }
    BindFirmwareHook(object, f.object);
  }
  return true;
}

void Emulator::UnloadFirmware() {
  for (auto it = firmware_.rbegin(); it != firmware_.rend(); ++it) dlclose(*it);
  firmware_.clear();
  if (libtap_ != nullptr) dlclose(libtap_);
  libtap_ = nullptr;
  taskTable_ = ownTaskTable_;
  currentTask_ = &ownCurrentTask_;
  osdTable_ = ownOsdTable_;
  mediaFolderVariable_ = &ownMediaFolderPointer_;
  screen_.SetRegionTable(osdTable_);
}

namespace {

std::string MachineName(uint16_t machine) {
  switch (machine) {
    case 3:
      return "x86";
    case 8:
      return "MIPS";
    case 40:
      return "ARM";
    case 62:
      return "x86-64";
    case 183:
      return "AArch64";
    default:
      return "ELF machine " + std::to_string(machine);
  }
}

uint64_t Field(const std::vector<uint8_t>& bytes, size_t at, bool wide) {
  uint64_t value = ReadLE32(bytes.data() + at);
  if (wide) value |= uint64_t(ReadLE32(bytes.data() + at + 4)) << 32;
  return value;
}

// A file's bytes; empty when it cannot be read.
std::vector<uint8_t> FileBytes(const std::string& path) {
  std::vector<uint8_t> bytes;
  int in = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (in < 0) return bytes;
  uint8_t buffer[65536];
  ssize_t n;
  while ((n = read(in, buffer, sizeof buffer)) > 0) bytes.insert(bytes.end(), buffer, buffer + n);
  close(in);
  return bytes;
}

// A program header of a file that CheckElf has passed: every one lies inside the file, and so does
// the part each names.
struct Segment {
  uint32_t type, flags;
  uint64_t offset, address, fileSize, memorySize;
};
std::vector<Segment> Segments(const std::vector<uint8_t>& bytes) {
  bool wide = bytes[4] == 2;
  uint64_t phoff = Field(bytes, wide ? 32 : 28, wide);
  uint16_t phentsize = ReadLE16(bytes.data() + (wide ? 54 : 42));
  uint16_t phnum = ReadLE16(bytes.data() + (wide ? 56 : 44));
  std::vector<Segment> segments;
  for (uint16_t i = 0; i < phnum; i++) {
    size_t at = size_t(phoff + uint64_t(phentsize) * i);
    segments.push_back(
        {ReadLE32(bytes.data() + at), ReadLE32(bytes.data() + at + (wide ? 4 : 24)),
         Field(bytes, at + (wide ? 8 : 4), wide), Field(bytes, at + (wide ? 16 : 8), wide),
         Field(bytes, at + (wide ? 32 : 16), wide), Field(bytes, at + (wide ? 40 : 20), wide)});
  }
  return segments;
}

// Calls each(tag, value offset) for the entries of the dynamic section up to DT_NULL.
template <typename Each>
void ForEachDynamic(const std::vector<uint8_t>& bytes, Each each) {
  bool wide = bytes[4] == 2;
  const size_t entry = wide ? 16 : 8;
  for (const Segment& segment : Segments(bytes)) {
    if (segment.type != 2) continue;  // PT_DYNAMIC
    for (uint64_t d = segment.offset; d + entry <= segment.offset + segment.fileSize; d += entry) {
      uint64_t tag = Field(bytes, size_t(d), wide);
      if (tag == 0) break;
      each(tag, size_t(d));
    }
  }
}

// The ELF header's own checks, and every table and loaded part it names inside the file: the
// loader maps what lies past the end and the TAP would fault on it.
bool CheckElf(const std::string& path, std::string* error) {
  int fd = open(path.c_str(), O_RDONLY);
  if (fd < 0) {
    *error = "cannot open " + path + ": " + strerror(errno);
    return false;
  }
  struct stat info;
  std::vector<uint8_t> bytes;
  if (fstat(fd, &info) == 0 && S_ISREG(info.st_mode)) {
    bytes.resize(size_t(info.st_size));
    size_t got = 0;
    ssize_t n;
    while (got < bytes.size() && (n = read(fd, bytes.data() + got, bytes.size() - got)) > 0)
      got += size_t(n);
    bytes.resize(got);
  }
  close(fd);
  if (!S_ISREG(info.st_mode)) {
    *error = path + " is not a file";
    return false;
  }
  if (bytes.size() < 20 || memcmp(bytes.data(),
                                  "\x7f"
                                  "ELF",
                                  4) != 0) {
    *error = path + " is not an ELF file";
    return false;
  }
  uint16_t machine = ReadLE16(bytes.data() + 18);
  bool wide = bytes[4] == 2;
#if defined(__mips__)
  const uint16_t own = 8;
  const bool ownWide = false;
#else
  const uint16_t own = 62;
  const bool ownWide = true;
#endif
  if (machine != own || (bytes[4] != 1 && bytes[4] != 2) || wide != ownWide || bytes[5] != 1) {
    std::string kind = bytes[4] == 1 ? "32-bit " : bytes[4] == 2 ? "64-bit " : "";
    kind += bytes[5] == 1 ? "little-endian " : bytes[5] == 2 ? "big-endian " : "";
    *error = path + " is built for another architecture (" + kind + MachineName(machine) +
             "); this tapemu runs " + (ownWide ? "64-bit" : "32-bit") + " little-endian " +
             MachineName(own) + " TAPs";
    return false;
  }
  uint64_t size = bytes.size();
  auto inside = [&](uint64_t offset, uint64_t length) {
    return offset <= size && length <= size - offset;
  };
  bool whole = inside(0, wide ? 64 : 52);
  if (whole) {
    uint64_t phoff = Field(bytes, wide ? 32 : 28, wide);
    uint64_t shoff = Field(bytes, wide ? 40 : 32, wide);
    uint16_t phentsize = ReadLE16(bytes.data() + (wide ? 54 : 42));
    uint16_t phnum = ReadLE16(bytes.data() + (wide ? 56 : 44));
    uint16_t shentsize = ReadLE16(bytes.data() + (wide ? 58 : 46));
    uint16_t shnum = ReadLE16(bytes.data() + (wide ? 60 : 48));
    whole = inside(phoff, uint64_t(phentsize) * phnum) &&
            (shnum == 0 || inside(shoff, uint64_t(shentsize) * shnum)) &&
            (phnum == 0 || phentsize >= (wide ? 40 : 32));
    for (uint16_t i = 0; whole && i < phnum; i++) {
      size_t at = size_t(phoff + uint64_t(phentsize) * i);
      whole = inside(Field(bytes, at + (wide ? 8 : 4), wide),
                     Field(bytes, at + (wide ? 32 : 16), wide));
    }
  }
  if (!whole) {
    *error = path + " is truncated: its ELF headers name parts beyond its " + std::to_string(size) +
             " bytes";
    return false;
  }
  return true;
}

// Deep binding: the TAP's own needed libraries come before this process's symbols, as on the
// receiver, where they are all it has. The sanitizers' runtime refuses it; their build of the TAP
// reaches the emulator's open, write and close by names of their own (tap_libc.h).
#ifdef TOBRIN_SANITIZE
constexpr int kTapBinding = RTLD_NOW | RTLD_LOCAL;
#else
constexpr int kTapBinding = RTLD_NOW | RTLD_LOCAL | RTLD_DEEPBIND;
#endif

// A file's bytes with its constructors and destructors taken out of its dynamic section (their tags
// made DT_DEBUG, which a loaded object's loader ignores), in a file of memory; -1 when it cannot
// be made.
int WithoutConstructors(std::vector<uint8_t> bytes) {
  if (bytes.empty()) return -1;
  const size_t entry = bytes[4] == 2 ? 16 : 8;
  ForEachDynamic(bytes, [&](uint64_t tag, size_t at) {
    // DT_INIT, DT_FINI, DT_INIT_ARRAY, DT_FINI_ARRAY, DT_PREINIT_ARRAY
    if (tag == 12 || tag == 13 || tag == 25 || tag == 26 || tag == 32) {
      bytes[at] = 21;
      for (size_t b = 1; b < entry / 2; b++) bytes[at + b] = 0;
    }
  });
  int fd = memfd_create("tap", MFD_CLOEXEC);
  size_t written = 0;
  ssize_t n;
  while (fd >= 0 && written < bytes.size() &&
         (n = write(fd, bytes.data() + written, bytes.size() - written)) > 0)
    written += size_t(n);
  if (fd >= 0 && written < bytes.size()) {
    close(fd);
    fd = -1;
  }
  return fd;
}

// The tables of constructors and destructors that the dynamic section names, each with its size
// and inside what the file maps: the system loader reads them without a check, and would fault
// at the load or at dlclose, in this process. Empty, or why the file is refused.
std::string TablesOutside(const std::vector<uint8_t>& bytes, const std::string& path) {
  if (bytes.empty()) return "";  // the load itself will show
  bool wide = bytes[4] == 2;
  // [start, end) of each loaded segment, and of those that hold code
  std::vector<std::pair<uint64_t, uint64_t>> mapped, code;
  for (const Segment& segment : Segments(bytes)) {
    if (segment.type != 1 || segment.address + segment.memorySize < segment.address) continue;
    mapped.emplace_back(segment.address, segment.address + segment.memorySize);
    if ((segment.flags & 1) != 0) code.push_back(mapped.back());  // PF_X
  }
  std::map<uint64_t, uint64_t> dynamic;  // the first entry of each tag
  ForEachDynamic(bytes, [&](uint64_t tag, size_t at) {
    dynamic.emplace(tag, Field(bytes, at + (wide ? 8 : 4), wide));
  });
  auto inside = [](uint64_t start, uint64_t size, const auto& ranges) {
    for (const auto& [from, to] : ranges)
      if (start >= from && size <= to - from && start - from <= to - from - size) return true;
    return false;
  };
  // DT_INIT_ARRAY, DT_FINI_ARRAY, DT_PREINIT_ARRAY with their sizes; DT_INIT and DT_FINI.
  for (const auto& [array, size] : {std::pair{25u, 27u}, {26u, 28u}, {32u, 33u}}) {
    if (dynamic.count(array) == 0) continue;
    if (dynamic.count(size) == 0 || !inside(dynamic[array], dynamic[size], mapped))
      return path + " cannot be loaded: a table of its constructors or destructors lies outside it";
  }
  for (uint64_t function : {12u, 13u})
    if (dynamic.count(function) != 0 && !inside(dynamic[function], 1, code))
      return path + " cannot be loaded: its constructor or destructor lies outside its code";
  return "";
}

// The system loader trusts the files it maps: a damaged dynamic section or symbol table that
// the ELF checks let through faults inside dlopen or dlclose. A child process loads and closes the
// file first, without its constructors and destructors, so that such a file is refused instead of
// taken for a crash of the TAP, and the TAP's own code runs once, at the load; their tables are
// checked apart (TablesOutside).
bool LoaderSurvives(const std::vector<uint8_t>& bytes, const std::string& path,
                    std::string* error) {
  pid_t child = fork();
  if (child < 0) return true;  // no way to tell: the load itself will show
  if (child == 0) {
    TellResultOn(-1);
    for (int signal : {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT, SIGALRM})
      std::signal(signal, SIG_DFL);
    int null = open("/dev/null", O_WRONLY);
    if (null >= 0) dup2(null, STDERR_FILENO);
    alarm(10);
    int copy = WithoutConstructors(bytes);
    if (copy < 0) _exit(0);  // the load itself will show
    void* tap = dlopen(("/proc/self/fd/" + std::to_string(copy)).c_str(), kTapBinding);
    if (tap != nullptr) {
      for (const char* symbol : {"__tap_Header__", "__TAP_Init_", "__tap_program_name__"})
        dlsym(tap, symbol);
      dlclose(tap);  // a refused file is closed again, and a damaged fini table faults there
    }
    _exit(0);
  }
  int status = 0;
  while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  if (WIFEXITED(status) && WEXITSTATUS(status) == 0) return true;
  *error = path + " cannot be loaded: the system loader fails on it (" +
           (WIFSIGNALED(status) ? strsignal(WTERMSIG(status))
                                : "exit " + std::to_string(WEXITSTATUS(status))) +
           ")";
  return false;
}

// The system loader's message names what the file names, such as a needed library, byte for byte:
// a line end or another control byte in it would break the one line of the refusal.
std::string OneLine(std::string text) {
  for (char& c : text)
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = '?';
  return text;
}

}  // namespace

bool Emulator::Load(const std::string& tapFile, std::string* error) {
  Unload();
  if (!firmwareError_.empty()) {
    *error = firmwareError_;
    return false;
  }
  if (!CheckElf(tapFile, error)) return false;
  // Read once for the checks below and the copy without constructors.
  const std::vector<uint8_t> bytes = FileBytes(tapFile);
  if (std::string outside = TablesOutside(bytes, tapFile); !outside.empty()) {
    *error = outside;
    return false;
  }
  if (!LoaderSurvives(bytes, tapFile, error)) return false;
  void* tap;
  {
    // Its constructors are the TAP's code.
    InTap running;
    if (options_.tapConstructors) {
      tap = dlopen(std::filesystem::absolute(tapFile).c_str(), kTapBinding);
    } else {
      int copy = WithoutConstructors(bytes);
      tap = copy >= 0 ? dlopen(("/proc/self/fd/" + std::to_string(copy)).c_str(), kTapBinding)
                      : nullptr;
      if (copy >= 0) close(copy);
    }
  }
  if (tap == nullptr) {
    const char* why = dlerror();
    *error = "cannot load " + tapFile + ": " +
             (why != nullptr ? OneLine(why) : std::string("no copy of it can be made"));
    return false;
  }
  auto* header = static_cast<const uint8_t*>(dlsym(tap, "__tap_Header__"));
  auto init = reinterpret_cast<int (*)(TapRegistration*)>(dlsym(tap, "__TAP_Init_"));
  if (header == nullptr) {
    *error = tapFile + " is not a TAP: it has no __tap_Header__";
  } else if (memcmp(header, "TFAPMIPS", 8) != 0 || ReadLE32(header + 8) != 16) {
    *error = tapFile + " is not a TAP: its header is not TFAPMIPS, version 16";
  } else if (init == nullptr) {
    *error = tapFile + " is not a TAP: it has no __TAP_Init_";
  } else if (std::string refused = beforeStart ? beforeStart() : ""; !refused.empty()) {
    *error = refused;
  } else {
    tap_ = tap;
    tapFile_ = tapFile;
    auto* name = static_cast<const char*>(dlsym(tap, "__tap_program_name__"));
    programName_ = name != nullptr ? std::string(name, strnlen(name, 64)) : "";
    StartRegistered(init);
    return true;
  }
  {
    InTap running;  // its destructors are the TAP's code
    dlclose(tap);
  }
  return false;
}

void Emulator::Start(int (*init)(TapRegistration*)) {
  if (!firmwareError_.empty()) {
    fprintf(stderr, "tapemu: %s\n", firmwareError_.c_str());
    abort();
  }
  StartRegistered(init);
}

void Emulator::StartRegistered(int (*init)(TapRegistration*)) {
  trace_.Clear();
  for (int i = 0; i < 16; i++) taskTable_[i] = {};
  *currentTask_ = options_.taskIndex;
  task().currentFolder = &folderRecord_;
  SetCurrentFolder(options_.startFolder);
  normal_ = true;
  reportedState_.reset();
  fileListOpen_ = false;
  events_.clear();

  TapRegistration registration = {};
  InTap running;
  init(&registration);
  task().eventHandler = registration.eventHandler;
  started_ = true;
  if (registration.main == nullptr || registration.main() == 0) started_ = false;
}

void Emulator::Unload() {
  started_ = false;
  playback_.Stop();
  for (int region : std::vector<int>(screen_.order())) screen_.Delete(region);
  if (tap_ != nullptr) {
    InTap running;  // its destructors are the TAP's code
    dlclose(tap_);
  }
  tap_ = nullptr;
  // The TAP's heap and the files it left open go with it: the blocks it keeps for its lifetime
  // (the model table) have no owner left.
  for (const auto& [block, size] : allocations_) free(block);
  allocations_.clear();
  for (int fd : tapFds_) disk().Close(fd);
  tapFds_.clear();
}

bool Emulator::Restart(std::string* error) {
  std::string file = tapFile_;
  Unload();
  if (file.empty()) {
    *error = "no TAP file to load again";
    return false;
  }
  return Load(file, error);
}

bool Emulator::Play(const PlayRequest& request) {
  if (!playback_.Start(*disk_, request, tick_)) return false;
  fileListOpen_ = false;
  return true;
}

void Emulator::SetCurrentFolder(const std::string& folder) {
  currentFolder_ = folder;
  // The firmware names the root by its mount point alone.
  folderPath_ = "/mnt/hd" + (folder == "/" ? std::string() : folder);
  folderRecord_.path = folderPath_.c_str();
}

uint32_t Emulator::Deliver(uint16_t event, uint32_t param1, uint32_t param2) {
  TapEventHandler handler = started_ ? task().eventHandler : nullptr;
  if (handler == nullptr) return param1;
  InTap running;
  return handler(event, param1, param2);
}

uint32_t Emulator::Key(uint32_t code) {
  uint32_t result = Deliver(EVT_KEY, code, 0);
  if (result != 0) ActOnKey(result);
  return result;
}

void Emulator::ActOnKey(uint32_t code) {
  if (fileListOpen_) {
    fileListOpen_ = false;  // the receiver's file list takes the key and closes
    return;
  }
  switch (code & 0x1FFFF) {
    case 0x1003C:
      playback_.Stop();
      break;
    case 0x10042:
      fileListOpen_ = true;
      break;
    default:
      break;
  }
}

void Emulator::Wait(uint32_t ticks) {
  for (uint32_t i = 0; i < ticks; i++) {
    tick_++;
    playback_.Advance(*disk_, tick_);
    if (onTick) onTick(tick_);
    // Events queued from here on wait for the next tick.
    for (size_t pending = events_.size(); pending > 0 && !events_.empty(); pending--) {
      auto [event, param1, param2] = events_.front();
      events_.pop_front();
      if (event == EVT_KEY) {
        uint32_t result = Deliver(EVT_KEY, param1, param2);
        if (result != 0) ActOnKey(result);
      } else {
        Deliver(static_cast<uint16_t>(event), param1, param2);
      }
    }
    Deliver(EVT_IDLE, 0, 0);
  }
}

}  // namespace emu
