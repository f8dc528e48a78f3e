// The probe: a TAP that exercises the emulator itself, for its scenario tests on both builds. Its
// keys (below) call the firmware and report on terminal 1; every other key is passed on.
#include <dlfcn.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>

#include "tap.h"
#include "tap_module.h"

TAP_MODULE_HEADER("tapemu probe", "Tobrin developers", "Probe", 0x02, 0x00, 'P', 'T')

namespace {

enum : uint32_t {
  kDraw = 0xE001,       // region 0 at (10, 20), 100 x 50: boxes, pixels, clipped drawing; Sync
  kBoxes = 0xE002,      // SaveBox / RestoreBox / PutGd in the region of kDraw; Sync
  kDelete = 0xE003,     // deletes the region of kDraw; Sync
  kMedia = 0xE004,      // the media start of a plug-in, for "Clip.mp4" in /MediaFiles
  kTerminals = 0xE005,  // writes to terminals 1 and 2
  kCrash = 0xE006,      // writes through a null pointer
  kStopKey = 0xE007,    // generates the stop key
  kPlayTs = 0xE008,     // plays /DataFiles/News.rec and moves it to block 20
  kSystem = 0xE009,     // reports the system values and the firmware symbols found
  kWidth = 0xE00A,      // reports the region table's width of the kDraw region
  kPlayInfo = 0xE00B,   // reports the play information
  kExit = 0xE00C,       // calls the C library's exit(3)
  kLoop = 0xE00D,       // never returns
  kMissing = 0xE00F,    // calls a firmware function that the firmware lacks, as looked up
  kHuge = 0xE010,       // PutGd and Fread with sizes beyond 32 bits, in the region of kDraw
  kInput = 0xE011,      // writes over standard input with the C library itself
  kForge = 0xE012,      // writes replies of its own making into descriptor 4, where the live
                        // page's emulator process writes its own, with the C library's write
};

int region = -1;

void Report(const char* text) {
  int fd = open("/dev/pts/1", O_WRONLY, 0);
  if (fd < 0) return;
  write(fd, text, strlen(text));
  write(fd, "\n", 1);
  close(fd);
}

void* Find(const char* name) {
  void* self = dlopen(nullptr, RTLD_LAZY | RTLD_GLOBAL);
  if (self == nullptr) return nullptr;
  void* address = dlsym(self, name);
  bool failed = dlerror() != nullptr;
  dlclose(self);
  return failed ? nullptr : address;
}

// A 4 x 2 picture: three opaque red pixels and a transparent one, then four green ones.
const uint8_t kPictureData[] = {0x82, 0x00, 0xFC, 0x00, 0x00, 0x00, 0x83, 0xE0, 0x83};
const TapGraphics kPicture = {{1, 0, 0}, 2, kPictureData, 16, 4, 2};
const TapGraphics kBadPicture = {{1, 0, 0}, 3, kPictureData, 16, 4, 2};

void Draw() {
  region = TAP_Osd_Create(10, 20, 100, 50, 0, 2);
  TAP_Osd_FillBox(region, 0, 0, 100, 50, 0xFF112233);
  TAP_Osd_Draw3dBoxFill(region, 10, 10, 20, 10, 0xFFAAAAAA, 0xFF555555, 0xFF808080);
  TAP_Osd_PutPixel(region, 50, 25, 0xFFFF0000);
  TAP_Osd_PutPixel(region, 60, 25, 0x80FFFFFF);
  // Outside the region: clipped.
  TAP_Osd_PutPixel(region, 100, 0, 0xFFFFFFFF);
  TAP_Osd_FillBox(region, 90, 40, 0xFFFFFFF0u, 0xFFFFFFF0u, 0xFF00FF00);
  TAP_Osd_FillBox(region, 0xFFFFFFF0u, 0, 5, 5, 0xFF00FF00);
  TAP_Osd_Sync();
}

void Boxes() {
  char line[96];
  // The box of the 3D edge, reaching 2 pixels past the region's right edge.
  auto* saved = static_cast<uint32_t*>(TAP_Osd_SaveBox(region, 98, 40, 4, 2));
  if (saved != nullptr) {
    TAP_SPrint(line, "saved %08X %08X %08X", saved[0], saved[2], saved[4]);
    Report(line);
    saved[1] = 0xFF0000FF;
    TAP_Osd_RestoreBox(region, 0, 0, 4, 2, saved);
    TAP_SPrint(line, "freed %d", TAP_MemFree(saved));
    Report(line);
  }
  int put = TAP_Osd_PutGd(region, 20, 30, &kPicture, false);
  int sprite = TAP_Osd_PutGd(region, 30, 30, &kPicture, true);
  int bad = TAP_Osd_PutGd(region, 40, 30, &kBadPicture, false);
  int missing = TAP_Osd_PutGd(63, 0, 0, &kPicture, false);
  TAP_Osd_PutGd(region, 98, 48, &kPicture, false);  // clipped
  TAP_SPrint(line, "putgd %d %d %d %d", put, sprite, bad, missing);
  Report(line);
  TAP_SPrint(line, "savebox of no region %d", TAP_Osd_SaveBox(62, 0, 0, 4, 4) == nullptr ? 0 : 1);
  Report(line);
  TAP_Osd_Sync();
}

// A picture whose size field wraps at 32 bits, one of 46340 x 46340 (its size just fits) drawn
// at (90, 45) so that only its top 5 rows show, in blue; and 0x10001 items of 0x10000 bytes read
// from /DataFiles/three.bin, which holds three.
void Huge() {
  static uint8_t runs[3 * 2048];
  for (size_t at = 0; at < sizeof runs; at += 3) {
    runs[at] = 0xFF;
    runs[at + 1] = 0x1F;
    runs[at + 2] = 0x80;
  }
  const TapGraphics wrapped = {{1, 0, 0}, 2, runs, 65535u * 65535u * 2u, 65535, 65535};
  const TapGraphics big = {{1, 0, 0}, 2, runs, 46340u * 46340u * 2u, 46340, 46340};
  int putWrapped = TAP_Osd_PutGd(region, 0, 0, &wrapped, false);
  int putBig = TAP_Osd_PutGd(region, 90, 45, &big, false);
  void* buffer = TAP_MemAlloc(3 * 0x10000);
  TapFile* file = TAP_Hdd_Fopen("/DataFiles/three.bin");
  uint32_t items = TAP_Hdd_Fread(buffer, 0x10000, 0x10001, file);
  TAP_Hdd_Fclose(file);
  TAP_MemFree(buffer);
  char line[96];
  TAP_SPrint(line, "huge putgd %d %d fread %u", putWrapped, putBig, items);
  Report(line);
  TAP_Osd_Sync();
}

typedef int (*StartPlaybackMedia)(const char*, unsigned int, bool, bool);
typedef int (*WorkFolder)();
typedef int (*SetWorkFolder)(void*);
typedef int (*SelectFolder)(void*, const char*);

void Media() {
  auto start = reinterpret_cast<StartPlaybackMedia>(Find("_Z23Appl_StartPlaybackMediaPKcjbb"));
  auto save = reinterpret_cast<WorkFolder>(Find("_Z22ApplHdd_SaveWorkFolderv"));
  auto restore = reinterpret_cast<WorkFolder>(Find("_Z25ApplHdd_RestoreWorkFolderv"));
  auto set = reinterpret_cast<SetWorkFolder>(Find("_Z21ApplHdd_SetWorkFolderPv"));
  auto select = reinterpret_cast<SelectFolder>(Find("_Z20ApplHdd_SelectFolderPvPKc"));
  auto folder = static_cast<uint8_t**>(Find("_hddDivxFolder"));
  if (!start || !save || !restore || !set || !select || !folder) {
    Report("media missing");
    return;
  }
  char line[96];
  uint8_t record[16];
  memset(record, 0, sizeof record);
  int unmarked = select(record, "mnt/hd/MediaFiles");
  record[0] = 0x31, record[1] = 0xED, record[2] = 0xCA, record[3] = 0xBA;
  int missing = select(record, "mnt/hd/NoSuchFolder");
  int outside = select(record, "mnt/sda1/MediaFiles");
  int unselected = start("Clip.mp4", 0, true, false);
  save();
  int selected = select(record, "mnt/hd/MediaFiles");
  int work = set(record);
  memcpy(*folder, record, sizeof record);
  int started = start("Clip.mp4", 0, true, false);
  int absent = start("Nothing.mp4", 0, true, false);
  restore();
  TAP_SPrint(line, "media unmarked=%d missing=%d outside=%d unselected=%d", unmarked, missing,
             outside, unselected);
  Report(line);
  TAP_SPrint(line, "media select=%d set=%d start=%d absent=%d", selected, work, started, absent);
  Report(line);
}

void Terminals() {
  int one = open("/dev/pts/1", O_WRONLY, 0);
  int two = open("/dev/pts/2", O_WRONLY, 0);
  int outside = open("/etc/passwd", O_RDONLY, 0);
  char line[96];
  TAP_SPrint(line, "terminal two %s, outside %s\r\n", two >= 0 ? "open" : "closed",
             outside >= 0 ? "open" : "closed");
  if (one >= 0) write(one, line, strlen(line));
  if (two >= 0) write(two, "on two\n", 7);
  if (one >= 0) close(one);
  if (two >= 0) close(two);
  if (outside >= 0) close(outside);
}

void System() {
  char line[160];
  uint32_t state = 9, subState = 9;
  TAP_GetState(&state, &subState);
  int chdir = TAP_Hdd_ChangeDir("/DataFiles");
  int missing = TAP_Hdd_ChangeDir("/NoSuchFolder");
  TAP_Hdd_ChangeDir("/ProgramFiles");
  TAP_SPrint(line, "system id=0x%X lang=%u tick=%u state=%u/%u chdir=%d,%d", TAP_GetSystemId(),
             TAP_GetSystemVar(1), TAP_GetTick(), state, subState, chdir, missing);
  Report(line);
  TAP_SPrint(line, "symbols tasks=%d,%d osd=%d media=%d utf8=%d", Find("_tapTask") != nullptr,
             Find("_curTapTask") != nullptr, Find("_osdInfo") != nullptr,
             Find("_hddDivxFolder") != nullptr,
             Find("_Z26Appl_ConvertToValidUTF8StrPhi") != nullptr);
  Report(line);
}

void Width() {
  auto* table = static_cast<TapOsdRegionRecord*>(Find("_osdInfo"));
  char line[64];
  TAP_SPrint(line, "width %d", table != nullptr && region >= 0 ? table[region].width : -1);
  Report(line);
}

void PlayInfo() {
  TapPlayInfo info;
  TAP_Hdd_GetPlayInfo(&info);
  char line[400];
  TapFileRecord* file = info.file;
  TAP_SPrint(line, "play mode=%d block=%u of %u name=%s path=%s", info.playMode, info.currentBlock,
             info.totalBlock, file != nullptr ? file->name : "-",
             file != nullptr && file->entry != nullptr ? file->entry->path : "-");
  Report(line);
}

// A script read from standard input stays as it was, however a TAP reaches the descriptor:
// "standard input kept" when the C library's own write is refused.
void Input() {
  void* libc = dlopen("libc.so.6", RTLD_LAZY);
  auto writeFn = reinterpret_cast<ssize_t (*)(int, const void*, size_t)>(
      libc != nullptr ? dlsym(libc, "write") : nullptr);
  const char line[] = "screenshot /written.png\n";
  bool written = writeFn != nullptr && writeFn(0, line, sizeof line - 1) > 0;
  Report(written ? "standard input written" : "standard input kept");
}

// Through "libc.so.0", as a TAP's own call of exit would go.
void Exit() {
  void* libc = dlopen("libc.so.0", RTLD_LAZY | RTLD_NOLOAD);
  auto exit = reinterpret_cast<void (*)(int)>(libc != nullptr ? dlsym(libc, "exit") : nullptr);
  if (exit != nullptr) exit(3);
}

void Forge() {
  void* libc = dlopen("libc.so.6", RTLD_LAZY);
  auto write = reinterpret_cast<long (*)(int, const void*, unsigned long)>(
      libc != nullptr ? dlsym(libc, "write") : nullptr);
  if (write == nullptr) return;
  char line[64];
  for (int id = 1; id <= 40; id++) {
    TAP_SPrint(line, "reply %d 999 {\"forged\": true}\n", id);
    write(4, line, strlen(line));
  }
}

int Main() { return 1; }

// clang's check of a call's function type reads the bytes before the function it calls: here it
// would fault itself, in this function, before kMissing's call through the null pointer.
#if defined(__clang__)
__attribute__((no_sanitize("function")))
#endif
uint32_t Handler(uint16_t event, uint32_t key, uint32_t) {
  if (event != EVT_KEY) return 0;
  switch (key) {
    case kDraw:
      Draw();
      break;
    case kBoxes:
      Boxes();
      break;
    case kDelete:
      TAP_Osd_Delete(uint16_t(region));
      TAP_Osd_Sync();
      break;
    case kMedia:
      Media();
      break;
    case kTerminals:
      Terminals();
      break;
    case kCrash:
      *static_cast<volatile int*>(nullptr) = 1;
      break;
    case kMissing:
      // Called as a TAP calls what it looked up without a check: through the null pointer.
      reinterpret_cast<void (*)(int)>(Find("FIS_fwNoSuchFunction"))(1);
      break;
    case kStopKey:
      TAP_GenerateEvent(EVT_KEY, 0x1003C, 0);
      break;
    case kPlayTs:
      TAP_Hdd_ChangeDir("/DataFiles");
      TAP_Hdd_PlayTs("News.rec");
      TAP_Hdd_ChangePlaybackPos(20);
      TAP_Hdd_ChangeDir("/ProgramFiles");
      break;
    case kSystem:
      System();
      break;
    case kWidth:
      Width();
      break;
    case kPlayInfo:
      PlayInfo();
      break;
    case kExit:
      Exit();
      break;
    case kHuge:
      Huge();
      break;
    case kInput:
      Input();
      break;
    case kForge:
      Forge();
      break;
    case kLoop:
      for (volatile int spin = 0; spin == 0;) {
      }
      break;
    default:
      return key;
  }
  return 0;
}

}  // namespace

extern "C" TAP_EXPORT int __TAP_Init_(TapRegistration* registration) {
  registration->main = Main;
  registration->eventHandler = Handler;
  return 0;
}
