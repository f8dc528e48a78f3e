#include "emulator.h"

#include <dlfcn.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <vector>

#include "core/loader.h"
#include "core/memory_disk.h"
#include "core/runtime_folders.h"
#include "core/tap_symbols.h"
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
  if (options_.libDir.empty()) options_.libDir = RuntimeFolder();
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
    for (const char* folder : kReceiverFolders) disk_->MakeFolders(folder);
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
    *error = std::string("cannot load the TAP interface: ") + dlerror() +
             " (tapemu takes it from beside itself in its build folder, or from ../lib/tapemu in a"
             " tree that cmake --install or make install made)";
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
    KnowTap(bytes, tap, tapFile);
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
  takenKeys_.clear();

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
  ForgetTap();
  // The TAP's heap and the files it left open go with it: the blocks it keeps for its lifetime
  // (the model table) have no owner left.
  for (const auto& [block, size] : allocations_) free(block);
  allocations_.clear();
  tapHeld_ = 0;
  for (int fd : tapFds_) disk().Close(fd);
  tapFds_.clear();
}

bool Emulator::Restart(std::string* error, bool afresh) {
  std::string file = tapFile_;
  Unload();
  if (afresh) failCounts_.clear();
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
        auto taken = takenKeys_.find(param1);
        if (taken != takenKeys_.end()) {
          takenKeys_.erase(taken);
          ActOnKey(param1);
          continue;
        }
        uint32_t result = Deliver(EVT_KEY, param1, param2);
        if (result != 0) ActOnKey(result);
      } else {
        Deliver(static_cast<uint16_t>(event), param1, param2);
      }
    }
    Deliver(EVT_IDLE, 0, 0);
  }
}

void Emulator::Busy(uint32_t ticks) {
  for (uint32_t i = 0; i < ticks; i++) {
    tick_++;
    playback_.Advance(*disk_, tick_);
    if (onTick) onTick(tick_);
  }
}

}  // namespace emu
