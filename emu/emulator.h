// tapemu's core: the receiver's firmware as a TAP sees it, for one TAP at a time.
//
// Simulated:
// - loading: the ELF and TAP header checks, __TAP_Init_, TAP_Main, and every event delivered
//   through the event-handler field of the TAP's entry in the firmware's task table;
// - the TAP interface of libtap.so: a disk (a host folder standing for "/mnt/hd", no name reaches
//   outside it), the TAP's current folder, open files, ticks and a clock, the host state,
//   generated events (delivered at the next tick, before its idle event), memory; the disk may
//   also be held in memory (Options::memoryDisk);
// - playback (core/playback.h): recordings (".rec", mode 2) and media files (mode 6), a start delay
//   (no position during it, and no length unless asked), a rate, recordings that grow while they
//   play, positions, an end at the last block;
// - the remote's keys as the firmware acts on those a TAP passes on: the stop key ends the
//   playback, the play-list key opens the receiver's file list, which takes the next key;
// - the on-screen display (core/screen.h): 720 x 576 ARGB regions composited in creation order over
//   the picture behind them, the drawing calls with clipping, TAP_Osd_PutGd's graphics record
//   (core/graphics.md), screenshots as PNG and the screen held against golden PNGs
//   (core/golden.h). Behind the regions lies black while nothing plays; while something plays, a
//   stand-in for its video that the emulator paints (core/video.h: a landscape coloured after the
//   file's path, a sun that crosses the sky from the first block to the last, and a caption with
//   the file's name and block), or the --backdrop picture instead;
// - the firmware symbols a TAP looks up by name ("_tapTask", "_curTapTask", "_osdInfo", the
//   media and work-folder functions with the media folder record, "_hddDivxFolder", the UTF-8
//   marker), each in a small shared object of its own loaded with RTLD_GLOBAL, so that a profile
//   can leave any of them out;
// - the C library calls open, write and close: pseudo-terminals are captured, other paths stay
//   on the disk, write and close reach only the descriptors the TAP opened so; exit ends the run
//   as the TAP's failure (core/watch.h);
// - a record of every host call with its arguments and result (core/trace.h: the latest calls
//   whole, an index of all), also as JSON lines;
// - faults on request: a host call failing as the firmware fails it (Options::fail), a host
//   state reported at will (ReportState), files and folders gone between steps, a playback
//   without its open-file record, a generated key taken before the TAP sees it
//   (TakeGeneratedKey).
//
// Not simulated: other TAPs, the receiver's menus, its file list beyond being open or closed,
// channels, video and audio (the picture behind the regions is a stand-in), palettes and the
// region flags of TAP_Osd_Create, USB drives (a playback can only claim to come from one),
// timers and recordings being made.
//
// The disk as a sandbox: every path a TAP or a script names stays inside the disk's folder; a
// symbolic link or a file with a second hard link (either may stand for something outside), and
// a device, FIFO or socket, are refused as if missing, as is a path beyond the one limit of
// core/disk.h. The outputs never replace the run's inputs, and a screenshot that fails leaves
// its path as it was. That keeps a polite TAP's files in their place. A hostile TAP's code runs
// in the emulator's process and can reach the host's C library and the system calls; the tapemu
// command (cli/supervisor.h, cli/confine.h) runs it in a process of its own, below an init in a
// PID namespace, with /dev/null and pipes for its standard streams (relayed to a terminal with
// control characters shown as text), no other descriptor of the caller, a short environment, no
// capability, a seccomp filter (no socket, System V or POSIX IPC, hard link, file watch but the
// live page's, mount, reboot, bpf, ptrace, namespace, TIOCSTI, ...) and Landlock with every
// right the kernel knows, so that it may only
// - read, write, make and remove files and folders in the disk (no links, device nodes, FIFOs or
//   sockets made there, nothing run from it);
// - make and write files in the run's private folder, from which tapemu's supervisor, which runs
//   no TAP code, puts the screenshots (those of "expect screen" too) and the trace at the user's
//   paths;
// - read the TAP, the script, its golden pictures, the backdrop, the emulator's libraries and
//   firmware objects, the MIPS build and its sysroot, the system's libraries and its own /proc
//   entry, use /dev/null, and run its own program (tapemu, or qemu for MIPS);
// and reach no TCP or UDP port, unix socket or process outside the run. Nothing it starts
// outlives the run; what it writes to the disk through its calls, what it holds through
// TAP_MemAlloc (Options::maxWritten, maxMemory), its processes and each one's address space are
// bounded; not what it writes through the C library itself, nor the memory of its processes
// together. A kernel whose Landlock lacks a right that matters here is named in one line;
// without Landlock the files are not confined (nor the signals, without a PID namespace). What
// the sandbox protects is the machine, not the verdict: the emulator shares the TAP's process on
// both builds, so a TAP that attacks the emulator can make any run report anything, and exit
// status 0 means "all held" only for a TAP that does not. The emulator's unit tests run TAP code
// unconfined, in their own process.
//
// Only one Emulator may exist at a time: the TAP interface is a set of global pointers.
//
// The rooms of emu/, each building only on those above it:
// - core/: this class, the disk, playback, the screen, the stand-in video, pictures, the trace,
//   the watch over the TAP's code and the exit statuses (status.h); host/: the TAP interface's
//   calls, by family; firmware/: the firmware symbols; lib/: the "libc.so.0" and "libdl.so.0" a
//   TAP links against;
// - script/: the scenario language and its narration;
// - live/: the emulator process of --serve, and in the PC build its server and page (page/);
// - cli/: the tapemu command.
#pragma once

#include <array>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "core/disk.h"
#include "core/playback.h"
#include "core/screen.h"
#include "core/trace.h"
#include "tap.h"

namespace emu {

struct Options {
  std::string disk;         // host folder for "/mnt/hd"; empty: a fresh one (MakeTemporaryFolder)
  bool removeDisk = false;  // disk is a fresh folder: set up as a new receiver's, removed after
  // A new receiver's disk in this process's memory instead of a host folder (core/memory_disk.h).
  bool memoryDisk = false;
  uint32_t language = 0;
  uint32_t systemId = 0;
  int32_t chdirSuccess = 0;                   // what TAP_Hdd_ChangeDir returns on success
  std::string startFolder = "/ProgramFiles";  // the TAP's current folder when it starts
  bool utf8 = false;                          // export the firmware's UTF-8 marker function
  std::set<std::string> without;              // firmware symbols left out
  uint32_t tickStart = 0;
  uint32_t rate = 1;         // blocks a playback advances per tick
  uint32_t startDelay = 10;  // ticks a new playback reports 0 blocks
  uint32_t blockSize = 9024;
  std::set<int> pts;        // pseudo-terminals that open
  std::string screenshots;  // folder for a PNG at every TAP_Osd_Sync; empty: none
  std::string trace;        // JSON lines of every host call; empty: none
  bool keepTrace = true;    // false: calls only go to the trace file and Trace::observer
  // false: the TAP is loaded without its constructors and destructors, for a fuzz target that
  // tries the loader on made-up files, whose code would be theirs to crash in.
  bool tapConstructors = true;
  std::string libDir;      // folder of libtap.so and firmware/; empty: RuntimeFolder()
  uint32_t taskIndex = 2;  // the TAP's entry in the task table
  // Host calls that fail as the firmware fails them: call name → which of its calls, counted
  // from 1 over the whole run; 0 stands for every call.
  std::map<std::string, std::set<uint32_t>> fail;
  // The most bytes the TAP may write to the disk through its calls, and hold through
  // TAP_MemAlloc, before the run ends with exit status 4; 0: no bound. Files a script makes are
  // not counted.
  uint64_t maxWritten = 0;
  uint64_t maxMemory = 0;
};

// The firmware symbol groups that --without takes, with the symbols of each.
const std::map<std::string, std::vector<std::string>>& FirmwareGroups();
// Every firmware symbol the emulator can export.
const std::vector<std::string>& FirmwareSymbols();
// The names of the host calls as the trace records them, in the order of the usage text.
const std::vector<std::string>& HostCallNames();
// The host calls that Options::fail can make fail (emu/core/failing_calls.txt): those whose result
// can tell a failure, which TAP_Hdd_Exist's and TAP_Hdd_Flen's cannot.
const std::vector<std::string>& FailingCalls();

class Emulator {
 public:
  explicit Emulator(Options options);
  ~Emulator();
  Emulator(const Emulator&) = delete;
  Emulator& operator=(const Emulator&) = delete;

  const Options& options() const { return options_; }
  // Why the emulator cannot run as its options ask (a trace or screenshot folder it cannot
  // write); empty when it can.
  const std::string& setupError() const { return setupError_; }
  Disk& disk() { return *disk_; }
  Playback& playback() { return playback_; }
  Screen& screen() { return screen_; }
  Trace& trace() { return trace_; }

  // Checks, loads and starts a TAP file. On failure: false, the reason in one line, nothing on
  // the disk changed.
  bool Load(const std::string& tapFile, std::string* error);
  // Starts a TAP whose code is linked into this process (unit tests).
  void Start(int (*init)(TapRegistration*));
  // Unloads the TAP and releases the blocks it still holds; the disk stays.
  void Unload();
  // Unloads and loads the same TAP again with fresh globals, as after a receiver restart. Afresh:
  // as tapemu starts it, the calls that --fail counts counted again from here.
  bool Restart(std::string* error, bool afresh = false);
  bool loaded() const { return started_; }
  // The TAP's name from its header ("Tobrin 1.2"); empty for a linked-in TAP.
  const std::string& programName() const { return programName_; }

  // One event through the task entry; returns the TAP's result.
  uint32_t Deliver(uint16_t event, uint32_t param1, uint32_t param2);
  // The viewer presses a key: delivered, then acted on by the firmware when passed on.
  uint32_t Key(uint32_t code);
  // The next key event of code that the TAP generates is taken before the TAP sees it, as a
  // plug-in that sees keys first would take it; the firmware still acts on it.
  void TakeGeneratedKey(uint32_t code) { takenKeys_.insert(code); }
  // Ticks pass: at each, the playback advances, queued events are delivered, then one idle event.
  void Wait(uint32_t ticks);
  // The firmware is busy: ticks pass and the playback advances, but no event reaches the TAP;
  // what it queued waits for the next tick of a Wait, whose idle event finds the clock moved on.
  void Busy(uint32_t ticks);

  // The viewer starts a file from the receiver's file list, which closes; false when the file
  // does not exist.
  bool Play(const PlayRequest& request);

  uint32_t tick() const { return tick_; }
  // The host's own state: normal unless TAP_ExitNormal is in force.
  bool normalState() const { return normal_; }
  // TAP_GetState reports this state and sub-state instead, until the TAP calls TAP_ExitNormal
  // or TAP_EnterNormal (the viewer opened a menu, say, or the firmware went back to normal).
  void ReportState(uint32_t state, uint32_t subState) { reportedState_ = {state, subState}; }
  bool fileListOpen() const { return fileListOpen_; }
  TapTaskEntry& task() { return taskTable_[options_.taskIndex]; }
  TapTaskEntry* taskTable() { return taskTable_; }
  uint32_t* currentTaskIndex() { return currentTask_; }
  TapOsdRegionRecord* osdTable() { return osdTable_; }

  // The TAP's current folder as it sees it ("/ProgramFiles"); changing it updates the firmware's
  // current-folder record.
  const std::string& currentFolder() const { return currentFolder_; }
  void SetCurrentFolder(const std::string& folder);
  // The firmware's work folder, as the work-folder functions set, save and restore it.
  const std::string& workFolder() const { return workFolder_; }

  // Told at every tick once the playback has advanced, before the tick's events (narration).
  std::function<void(uint32_t tick)> onTick;
  // Run by Load once the file is a TAP that loaded, just before the TAP starts: what the start
  // needs on the disk goes there only then. A message fails the load with it.
  std::function<std::string()> beforeStart;

  // The next allocations for which this answers true fail.
  std::function<bool(uint32_t size)> failAlloc;
  // Live blocks from TAP_MemAlloc.
  const std::map<void*, uint32_t>& allocations() const { return allocations_; }

  // Pseudo-terminal output: terminal number → everything written to it.
  std::map<int, std::string>& terminals() { return terminals_; }

  // The receiver's menu language, TAP_GetSystemVar(1), as the viewer sets it in the menus.
  void SetLanguage(uint32_t language) { options_.language = language; }

  // Clock of TAP_GetTime at tick 0: Modified Julian Date and time of day.
  void SetClock(uint16_t mjd, uint8_t hour, uint8_t minute, uint8_t second);

  // For the host call implementations.
  friend struct Host;

 private:
  void FillTapInterface();
  bool LoadFirmware(std::string* error);
  void UnloadFirmware();
  void StartRegistered(int (*init)(TapRegistration*));
  void ActOnKey(uint32_t code);

  Options options_;
  std::unique_ptr<Disk> disk_;
  std::string tempDisk_;
  Playback playback_;
  Screen screen_;
  Trace trace_;

  std::string setupError_;
  std::string firmwareError_;  // why the TAP interface or a firmware object did not load
  void* libtap_ = nullptr;
  std::vector<void*> firmware_;
  void* tap_ = nullptr;
  std::string tapFile_;
  std::string programName_;
  bool started_ = false;

  // Firmware data, in the exported objects where present, else here.
  TapTaskEntry ownTaskTable_[16] = {};
  uint32_t ownCurrentTask_ = 0;
  TapOsdRegionRecord ownOsdTable_[64] = {};
  uint8_t ownMediaFolder_[16] = {};
  uint8_t* ownMediaFolderPointer_ = ownMediaFolder_;
  uint8_t** mediaFolderVariable_ = &ownMediaFolderPointer_;  // "_hddDivxFolder"
  std::vector<std::string> mediaFolders_;  // folders ApplHdd_SelectFolder has given a number
  std::string workFolder_ = "/DataFiles";
  std::string savedWorkFolder_ = "/DataFiles";
  TapTaskEntry* taskTable_ = ownTaskTable_;
  uint32_t* currentTask_ = &ownCurrentTask_;
  TapOsdRegionRecord* osdTable_ = ownOsdTable_;

  TapFolderRecord folderRecord_ = {};
  std::string currentFolder_ = "/ProgramFiles";
  std::string folderPath_;

  uint32_t tick_ = 0;
  bool normal_ = true;
  std::optional<std::pair<uint32_t, uint32_t>> reportedState_;
  bool fileListOpen_ = false;
  std::deque<std::array<uint32_t, 3>> events_;
  std::multiset<uint32_t> takenKeys_;  // generated key codes another plug-in takes, once each
  std::map<void*, uint32_t> allocations_;
  std::map<std::string, uint32_t> failCounts_;  // calls so far of each call in options_.fail
  std::map<int, std::string> terminals_;
  std::set<int> tapFds_;  // descriptors the TAP opened through its C library's open
  uint64_t tapWritten_ = 0;  // bytes the TAP wrote to the disk through its calls
  uint64_t tapHeld_ = 0;     // bytes the TAP holds through TAP_MemAlloc
  uint16_t clockMjd_ = 0;
  uint32_t clockSeconds_ = 0;
};

// A fresh empty folder in $TMPDIR (else /tmp), "tapemu-XXXXXX"; empty when none can be made.
std::string MakeTemporaryFolder();

// The emulator serving host calls now.
Emulator& Current();

// The C library calls a TAP makes itself, as the emulator serves them (pseudo-terminals are
// captured, every other path stays on the emulated disk).
int TapOpen(const char* path, int flags, int mode);
long TapWrite(int fd, const void* data, size_t size);
int TapClose(int fd);

}  // namespace emu
