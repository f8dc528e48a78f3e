// The firmware side of every call a TAP makes: the TAP interface, the firmware functions it looks
// up by name, and the C library calls the emulator serves itself (open, write, close).
#include <dlfcn.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "emulator.h"
#include "le.h"

// What a TAP holds for an open file: one host descriptor. TAP_Hdd_Fopen allocates it,
// Host::Files() lists it while it is open, and TAP_Hdd_Fclose deletes it.
struct TapFile {
  int fd;
};

namespace emu {

namespace {

using V = Value;

uint32_t Tick() { return Current().tick(); }

// Records the call and hands result back, so that a call can do its work and end in a single
// return. The tick is read here, after the work, not when the call began. shown is separate from
// result because the trace stores a Value, while R may be a number or a pointer.
template <typename R>
R Rec(const char* name, std::vector<Value> args, R result, Value shown) {
  Current().trace().Record({Tick(), name, std::move(args), std::move(shown)});
  return result;
}

int RecInt(const char* name, std::vector<Value> args, int result) {
  return Rec(name, std::move(args), result, V::Number(result));
}

uint32_t RecU32(const char* name, std::vector<Value> args, uint32_t result) {
  return Rec(name, std::move(args), result, V::Number(result));
}

void RecVoid(const char* name, std::vector<Value> args) {
  Current().trace().Record({Tick(), name, std::move(args), V::Null()});
}

}  // namespace

// Static functions with the signatures of the calls they serve, so that their addresses can be
// stored straight into the TAP's function pointers and the hooks. Their state is in the current
// Emulator, except for the set of open files.
struct Host {
  static Emulator& E() { return Current(); }

  // A relative name starts from the folder last set by TAP_Hdd_ChangeDir. An empty result means
  // that the name has no place on the disk, and the callers must test for it before using the
  // path.
  static std::optional<std::string> Path(const char* name) {
    return Disk::Normalize(E().currentFolder_, name);
  }

  // Every handle given to the TAP and not yet closed. The calls look a pointer up here before they
  // follow it, so a null, unknown or already closed handle is turned down without being
  // dereferenced.
  static std::set<TapFile*>& Files() {
    static std::set<TapFile*> files;
    return files;
  }

  // Files and folders.

  static int TAP_Hdd_ChangeDir(const char* path) {
    // Which value means success is an option; failure is that value with its lowest bit flipped,
    // so 1 fails as 0 and 0 fails as 1.
    int32_t success = E().options_.chdirSuccess;
    auto folder = Path(path);
    bool ok = folder && E().disk().IsFolder(*folder);
    // Only a folder that exists becomes current; after a failed call, relative names still resolve
    // as before.
    if (ok) E().SetCurrentFolder(*folder);
    return RecInt("TAP_Hdd_ChangeDir", {V::Text(path)}, ok ? success : success ^ 1);
  }

  // Folders count as well as files. The result is 1 for yes, the other way round from
  // TAP_Hdd_Create and TAP_Hdd_Delete, where 0 is success.
  static int TAP_Hdd_Exist(const char* name) {
    auto path = Path(name);
    bool exists = path && (E().disk().IsFile(*path) || E().disk().IsFolder(*path));
    return RecInt("TAP_Hdd_Exist", {V::Text(name)}, exists ? 1 : 0);
  }

  // 0 when created.
  static int TAP_Hdd_Create(const char* name, uint32_t attr) {
    auto path = Path(name);
    auto host = path ? E().disk().HostPath(*path) : std::nullopt;
    int result = 1;
    if (host && attr == ATTR_FOLDER) {
      result = mkdir(host->c_str(), 0755) == 0 ? 0 : 1;
    } else if (host) {
      // O_EXCL makes the call fail on a name that is already there, so an existing file keeps its
      // contents and the result stays 1; mkdir does the same for folders.
      int fd = open(host->c_str(), O_WRONLY | O_CREAT | O_EXCL, 0644);
      // Only an empty file is left behind: the descriptor is closed at once, and the TAP has to
      // call TAP_Hdd_Fopen to write to it.
      if (fd >= 0) result = close(fd) == 0 ? 0 : 1;
    }
    return RecInt("TAP_Hdd_Create", {V::Text(name), V::Number(attr)}, result);
  }

  // 0 when removed.
  static int TAP_Hdd_Delete(const char* name) {
    auto path = Path(name);
    auto host = path ? E().disk().HostPath(*path) : std::nullopt;
    int result = 1;
    // The root of the disk is refused. remove() takes files and empty folders alike; a folder that
    // still has contents fails and gives 1.
    if (host && path != "/") result = remove(host->c_str()) == 0 ? 0 : 1;
    return RecInt("TAP_Hdd_Delete", {V::Text(name)}, result);
  }

  static TapFile* TAP_Hdd_Fopen(const char* name) {
    auto path = Path(name);
    TapFile* file = nullptr;
    // Opening never creates: a missing name or a folder stops at IsFile, and the flags lack
    // O_CREAT. As the file is opened for reading and writing, one the host won't let us write
    // gives null as well.
    if (path && E().disk().IsFile(*path)) {
      int fd = open(E().disk().HostPath(*path)->c_str(), O_RDWR);
      if (fd >= 0) file = new TapFile{fd};
    }
    if (file != nullptr) Files().insert(file);
    return Rec("TAP_Hdd_Fopen", {V::Text(name)}, file, V::Pointer(file));
  }

  static bool IsOpen(TapFile* file) { return file != nullptr && Files().count(file) != 0; }

  // A handle that is not open is left alone, but the call is still recorded. The handle leaves the
  // set before its memory is released, so the set holds no pointer to a deleted TapFile.
  static void TAP_Hdd_Fclose(TapFile* file) {
    if (IsOpen(file)) {
      close(file->fd);
      Files().erase(file);
      delete file;
    }
    RecVoid("TAP_Hdd_Fclose", {V::Pointer(file)});
  }

  static uint32_t TAP_Hdd_Flen(TapFile* file) {
    struct stat info;
    // The order of the tests matters: fstat needs a live descriptor, and info is read only after
    // fstat has filled it. A handle that is not open reads as length 0, the same as an empty file.
    uint32_t length = IsOpen(file) && fstat(file->fd, &info) == 0 ? uint32_t(info.st_size) : 0;
    return RecU32("TAP_Hdd_Flen", {V::Pointer(file)}, length);
  }

  static uint32_t TAP_Hdd_Fseek(TapFile* file, int32_t offset, int whence) {
    // whence goes to lseek as it is, so the TAP's values have to be those of the host's SEEK_
    // constants. The result is the new position from the start of the file; a closed handle or a
    // refused seek gives 0xFFFFFFFF.
    off_t at = IsOpen(file) ? lseek(file->fd, offset, whence) : -1;
    return RecU32("TAP_Hdd_Fseek", {V::Pointer(file), V::Number(offset), V::Number(whence)},
                  at < 0 ? 0xFFFFFFFFu : uint32_t(at));
  }

  // Whole items only: a partial item at the end counts as not moved.
  static uint32_t TAP_Hdd_Fread(void* buf, uint32_t size, uint32_t count, TapFile* file) {
    uint32_t items = 0;
    if (IsOpen(file) && buf != nullptr && size > 0) {
      size_t want = size_t(size) * count, got = 0;
      ssize_t n;
      // read may deliver less than asked, so it is repeated until all is there, the file ends (0)
      // or an error occurs (-1).
      while (got < want && (n = read(file->fd, static_cast<char*>(buf) + got, want - got)) > 0)
        got += size_t(n);
      // With size 4, count 3 and 10 bytes left in the file, got is 10 and the result 2. The last 2
      // bytes are in buf all the same, and the file position has moved past them. The test for
      // size > 0 above also keeps this division from dividing by zero.
      items = uint32_t(got / size);
    }
    return RecU32("TAP_Hdd_Fread",
                  {V::Pointer(buf), V::Number(size), V::Number(count), V::Pointer(file)}, items);
  }

  static uint32_t TAP_Hdd_Fwrite(const void* buf, uint32_t size, uint32_t count, TapFile* file) {
    uint32_t items = 0;
    if (IsOpen(file) && buf != nullptr && size > 0) {
      size_t want = size_t(size) * count, done = 0;
      ssize_t n;
      // The counterpart of the loop in TAP_Hdd_Fread: a short write is continued from where it
      // stopped, and an error ends it with the bytes written so far counted.
      while (done < want &&
             (n = write(file->fd, static_cast<const char*>(buf) + done, want - done)) > 0)
        done += size_t(n);
      items = uint32_t(done / size);
    }
    return RecU32("TAP_Hdd_Fwrite",
                  {V::Pointer(buf), V::Number(size), V::Number(count), V::Pointer(file)}, items);
  }

  // Playback.

  static int TAP_Hdd_GetPlayInfo(TapPlayInfo* info) {
    if (info != nullptr) E().playback().Fill(info, Tick());
    return RecInt("TAP_Hdd_GetPlayInfo", {V::Pointer(info)}, info != nullptr ? 1 : 0);
  }

  // 0 when the recording starts.
  static int TAP_Hdd_PlayTs(const char* name) {
    auto path = Path(name);
    PlayRequest request;
    request.rate = E().options_.rate;
    if (path) request.path = *path;
    // Evaluated left to right: Start is reached only with a path that names a file, so a bad name
    // never touches the playback. The current tick goes along as the time of the start.
    bool ok = path && E().disk().IsFile(*path) && E().playback().Start(E().disk(), request, Tick());
    return RecInt("TAP_Hdd_PlayTs", {V::Text(name)}, ok ? 0 : 1);
  }

  static int TAP_Hdd_ChangePlaybackPos(uint32_t block) {
    bool ok = E().playback().Seek(block, Tick());
    return RecInt("TAP_Hdd_ChangePlaybackPos", {V::Number(block)}, ok ? 0 : 1);
  }

  // State, events, system.

  static int TAP_GetState(uint32_t* state, uint32_t* subState) {
    // Both values depend on normal_ alone, which TAP_EnterNormal and TAP_ExitNormal switch: 0 and
    // 31 while it is set, 2 and 0 while it is not. Either pointer may be null.
    if (state != nullptr) *state = E().normal_ ? 0 : 2;
    if (subState != nullptr) *subState = E().normal_ ? 31 : 0;
    return RecInt("TAP_GetState", {V::Pointer(state), V::Pointer(subState)}, 0);
  }

  static void TAP_ExitNormal() {
    E().normal_ = false;
    RecVoid("TAP_ExitNormal", {});
  }

  static void TAP_EnterNormal() {
    E().normal_ = true;
    RecVoid("TAP_EnterNormal", {});
  }

  static int TAP_GenerateEvent(uint16_t event, uint32_t param1, uint32_t param2) {
    // The event is only queued, behind those already waiting; no handler runs inside this call.
    E().events_.push_back({event, param1, param2});
    return RecInt("TAP_GenerateEvent", {V::Number(event), V::Number(param1), V::Number(param2)}, 1);
  }

  static uint32_t TAP_GetSystemVar(int var) {
    return RecU32("TAP_GetSystemVar", {V::Number(var)}, var == 1 ? E().options_.language : 0);
  }

  static uint32_t TAP_GetSystemId() { return RecU32("TAP_GetSystemId", {}, E().options_.systemId); }

  static uint32_t TAP_GetTick() { return RecU32("TAP_GetTick", {}, Tick()); }

  // The clock runs with the ticks, 100 to the second.
  static int TAP_GetTime(uint16_t* mjd, uint8_t* hour, uint8_t* minute, uint8_t* second) {
    // The sum is 64 bits wide and may pass midnight. A clock set to 86390 seconds, read at tick
    // 1500, gives 86390 + 15 = 86405: one day more in mjd and 00:00:05 as the time.
    uint64_t seconds = E().clockSeconds_ + uint64_t(Tick()) / 100;
    if (mjd != nullptr) *mjd = uint16_t(E().clockMjd_ + seconds / 86400);
    // Must come after mjd is computed, which needs the whole days that are dropped here.
    seconds %= 86400;
    if (hour != nullptr) *hour = uint8_t(seconds / 3600);
    if (minute != nullptr) *minute = uint8_t(seconds / 60 % 60);
    if (second != nullptr) *second = uint8_t(seconds % 60);
    return RecInt("TAP_GetTime",
                  {V::Pointer(mjd), V::Pointer(hour), V::Pointer(minute), V::Pointer(second)}, 0);
  }

  static int TAP_ExtractMjd(uint16_t mjd, uint16_t* year, uint8_t* month, uint8_t* day,
                            uint8_t* weekDay) {
    // Civil date of a day count (days since 1970-01-01), after H. Hinnant's algorithm.
    int64_t z = int64_t(mjd) - 40587 + 719468;
    // An era is 400 years, or 146097 days, counted from 1 March of year 0. Day 51544 gives z =
    // 730425, era 4 and doe = 146037.
    int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    int64_t doe = z - era * 146097;
    // The year within the era, 0 to 399, with the leap days taken out before dividing by 365:
    // (146037 - 100 + 3 - 0) / 365 = 399. The day of that year is then 146037 - 145731 = 306.
    int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    // Months are counted from March as 0, which puts the leap day at the end of the year. Day 306
    // gives mp = 1532 / 153 = 10 and d = 306 - 306 + 1 = 1.
    int64_t mp = (5 * doy + 2) / 153;
    int64_t d = doy - (153 * mp + 2) / 5 + 1;
    int64_t m = mp < 10 ? mp + 3 : mp - 9;
    // January and February belong to the year that began the March before, so they need one more:
    // mp 10 is month 1, and 399 + 1600 + 1 makes 2000-01-01.
    int64_t y = yoe + era * 400 + (m <= 2 ? 1 : 0);
    if (year != nullptr) *year = uint16_t(y);
    if (month != nullptr) *month = uint8_t(m);
    if (day != nullptr) *day = uint8_t(d);
    // Day 0 was a Wednesday, hence the 2. For 51544, 51546 % 7 is 5, a Saturday.
    if (weekDay != nullptr) *weekDay = uint8_t((mjd + 2) % 7);  // 0 Monday
    return RecInt(
        "TAP_ExtractMjd",
        {V::Number(mjd), V::Pointer(year), V::Pointer(month), V::Pointer(day), V::Pointer(weekDay)},
        0);
  }

  // Memory.

  static void* TAP_MemAlloc(uint32_t size) {
    void* block = nullptr;
    // failAlloc, when set, can refuse a size, and the TAP then gets null as it would from a full
    // heap. A size of 0 still asks for one byte, so that null keeps meaning failure.
    if (!(E().failAlloc && E().failAlloc(size))) block = malloc(size > 0 ? size : 1);
    // The size noted is the one the TAP asked for, so it is 0 for a block of size 0. TAP_MemFree
    // relies on this entry to recognise the block.
    if (block != nullptr) E().allocations_[block] = size;
    return Rec("TAP_MemAlloc", {V::Number(size)}, block, V::Pointer(block));
  }

  // 1 when the block was the TAP's.
  static int TAP_MemFree(void* block) {
    // Erasing the entry is the test as well: null, a foreign pointer or a block already freed has
    // no entry, so free() is not called and the result is 0.
    bool known = E().allocations_.erase(block) != 0;
    if (known) free(block);
    return RecInt("TAP_MemFree", {V::Pointer(block)}, known ? 1 : 0);
  }

  static void* TAP_MemSet(void* dest, uint8_t value, uint32_t size) {
    memset(dest, value, size);
    return Rec("TAP_MemSet", {V::Pointer(dest), V::Number(value), V::Number(size)}, dest,
               V::Pointer(dest));
  }

  static void* TAP_MemCpy(void* dest, const void* src, uint32_t size) {
    // memmove, so that source and destination may overlap.
    memmove(dest, src, size);
    return Rec("TAP_MemCpy", {V::Pointer(dest), V::Pointer(src), V::Number(size)}, dest,
               V::Pointer(dest));
  }

  // The result shown is the text written.
  static void TAP_SPrint(char* dest, const char* format, ...) {
    va_list args;
    va_start(args, format);
    vsprintf(dest, format, args);
    va_end(args);
    // Recorded directly, as RecVoid would show no result. It has to follow the formatting, because
    // dest is read here; of the arguments only the format is shown, not the values put into it.
    Current().trace().Record(
        {Tick(), "TAP_SPrint", {V::Pointer(dest), V::Text(format)}, V::Text(dest)});
  }

  // On-screen display: regions and drawing live in screen.cpp.
  static int TAP_Osd_Create(uint32_t x, uint32_t y, uint32_t w, uint32_t h, uint8_t lut,
                            int flags) {
    // The casts let a TAP's unsigned arguments carry negative numbers: 0xFFFFFFFF arrives as -1.
    // lut and flags go into the trace only.
    int region = E().screen().Create(int(x), int(y), int(w), int(h));
    return RecInt(
        "TAP_Osd_Create",
        {V::Number(x), V::Number(y), V::Number(w), V::Number(h), V::Number(lut), V::Number(flags)},
        region);
  }

  static int TAP_Osd_Delete(uint16_t region) {
    return RecInt("TAP_Osd_Delete", {V::Number(region)}, E().screen().Delete(region) ? 0 : 1);
  }

  static int TAP_Osd_Sync() { return RecInt("TAP_Osd_Sync", {}, 0); }

  // The drawing calls from here on leave their arguments in the trace and answer 0, whatever the
  // region number.
  static int TAP_Osd_FillBox(uint16_t region, uint32_t x, uint32_t y, uint32_t w, uint32_t h,
                             uint32_t colour) {
    return RecInt("TAP_Osd_FillBox",
                  {V::Number(region), V::Number(x), V::Number(y), V::Number(w), V::Number(h),
                   V::Number(colour)},
                  0);
  }

  static int TAP_Osd_Draw3dBoxFill(uint16_t region, uint32_t x, uint32_t y, uint32_t w, uint32_t h,
                                   uint32_t topLeft, uint32_t bottomRight, uint32_t fill) {
    return RecInt("TAP_Osd_Draw3dBoxFill",
                  {V::Number(region), V::Number(x), V::Number(y), V::Number(w), V::Number(h),
                   V::Number(topLeft), V::Number(bottomRight), V::Number(fill)},
                  0);
  }

  static int TAP_Osd_PutPixel(uint16_t region, uint32_t x, uint32_t y, uint32_t colour) {
    return RecInt("TAP_Osd_PutPixel",
                  {V::Number(region), V::Number(x), V::Number(y), V::Number(colour)}, 0);
  }

  static int TAP_Osd_PutGd(uint16_t region, int x, int y, const TapGraphics* picture, bool sprite) {
    return RecInt(
        "TAP_Osd_PutGd",
        {V::Number(region), V::Number(x), V::Number(y), V::Pointer(picture), V::Number(sprite)}, 0);
  }

  // No pixels are kept, so there is no block for the TAP to free; TAP_Osd_RestoreBox accepts the
  // null, as it only records the pointer.
  static void* TAP_Osd_SaveBox(uint16_t region, uint32_t x, uint32_t y, uint32_t w, uint32_t h) {
    return Rec("TAP_Osd_SaveBox",
               {V::Number(region), V::Number(x), V::Number(y), V::Number(w), V::Number(h)},
               static_cast<void*>(nullptr), V::Null());
  }

  static void TAP_Osd_RestoreBox(uint16_t region, uint32_t x, uint32_t y, uint32_t w, uint32_t h,
                                 const void* pixels) {
    RecVoid("TAP_Osd_RestoreBox", {V::Number(region), V::Number(x), V::Number(y), V::Number(w),
                                   V::Number(h), V::Pointer(pixels)});
  }

  // Firmware functions looked up by name.

  static int StartPlaybackMedia(const char* name, unsigned int start, bool a, bool b) {
    return RecInt("Appl_StartPlaybackMedia",
                  {V::Text(name), V::Number(start), V::Number(a), V::Number(b)}, 1);
  }
  static int SaveWorkFolder() { return RecInt("ApplHdd_SaveWorkFolder", {}, 0); }
  static int RestoreWorkFolder() { return RecInt("ApplHdd_RestoreWorkFolder", {}, 0); }
  static int SetWorkFolder(void* folder) {
    return RecInt("ApplHdd_SetWorkFolder", {V::Pointer(folder)}, 0);
  }
  static int SelectFolder(void* folder, const char* path) {
    return RecInt("ApplHdd_SelectFolder", {V::Pointer(folder), V::Text(path)}, 1);
  }
  static int ConvertToValidUTF8Str(unsigned char* text, int table) {
    return RecInt("Appl_ConvertToValidUTF8Str", {V::Pointer(text), V::Number(table)}, 0);
  }

  // The C library calls a TAP makes itself. Pseudo-terminals are captured (those in --pts open);
  // every other path is a path on the emulated disk ("/mnt/hd/..." or relative to the TAP's
  // folder).

  static constexpr int kTerminalFd = 0x7000;

  static int Open(const char* path, int flags, int mode) {
    int fd = -1;
    int number = 0;
    char rest = 0;
    // Exactly 1 means a number with nothing after it. "/dev/pts/3" matches and becomes descriptor
    // 0x7003 if 3 is in pts, else the open fails; "/dev/pts/3x" also fills rest, gives 2 and is
    // treated as a path.
    if (path != nullptr && sscanf(path, "/dev/pts/%d%c", &number, &rest) == 1) {
      if (E().options_.pts.count(number) != 0) fd = kTerminalFd + number;
    } else if (path != nullptr) {
      // Skips 7 characters, not 8, so that the slash stays: "/mnt/hd/a/b" becomes "/a/b", counted
      // from the root of the disk.
      const char* name = strncmp(path, "/mnt/hd/", 8) == 0 ? path + 7 : path;
      // Comparing name with path tells a stripped path from one that was absolute to begin with.
      // "/etc/x" is unchanged and gets no host path, "/mnt/hd/x" was stripped and is resolved, and
      // "x" is resolved from the current folder.
      auto host = name[0] == '/' && name == path ? std::nullopt
                                                 : E().disk().Resolve(E().currentFolder_, name);
      if (host) fd = ::open(host->c_str(), flags, mode);
    }
    // A path turned down above never reached ::open, so errno has to be set here. Every failed
    // open reports ENOENT.
    if (fd < 0) errno = ENOENT;
    return RecInt("open", {V::Text(path), V::Number(flags)}, fd);
  }

  static long Write(int fd, const void* data, size_t size) {
    long result;
    int terminal = fd - kTerminalFd;
    // Undoes the addition in Open: 0x7003 is terminal 3. Both tests are needed, since a large host
    // descriptor could also lie above kTerminalFd.
    if (terminal >= 0 && E().options_.pts.count(terminal) != 0) {
      // The text is added to what the terminal already holds and counts as written in full. Any
      // other descriptor goes to the host's write.
      E().terminals_[terminal].append(static_cast<const char*>(data), size);
      result = long(size);
    } else {
      result = ::write(fd, data, size);
    }
    Current().trace().Record(
        {Tick(), "write", {V::Number(fd), V::Number(long(size))}, V::Number(result)});
    return result;
  }

  static int Close(int fd) {
    int terminal = fd - kTerminalFd;
    // A captured terminal has no host descriptor behind it, so ::close must not see its number.
    // The text collected so far is kept, and the terminal can be opened again.
    int result = terminal >= 0 && E().options_.pts.count(terminal) != 0 ? 0 : ::close(fd);
    return RecInt("close", {V::Number(fd)}, result);
  }
};

void BindTapInterface(void* libtap) {
  // The TAP's pointers live in libtap.so; a unit test that links the TAP's code has its own
  // copy of them as well.
  for (void* scope : {libtap, RTLD_DEFAULT}) {
// dlsym finds the TAP's pointer variable, not a function, hence the cast to a pointer to a
// function pointer. A name the scope lacks is skipped. The signature comes from the list, so a
// Host function that differs from it does not compile.
#define TAP_BIND(ret, name, params) \
  if (void* slot = dlsym(scope, #name)) *static_cast<ret(**) params>(slot) = &Host::name;
    TAP_FUNCTION_LIST(TAP_BIND)
#undef TAP_BIND
  }
}

// Stores function in the object's hook, "tapemu_hook_open" for "open"; an object without that hook
// is left as it is. The cast is unchecked, so F has to be exactly the hook's own type.
template <typename F>
static void SetHook(void* object, const char* name, F function) {
  std::string hook = std::string("tapemu_hook_") + name;
  if (void* slot = dlsym(object, hook.c_str())) *static_cast<F*>(slot) = function;
}

// The hooks differ in type, so each name has its own SetHook call with the matching function. A
// name not listed here changes nothing, and its hook stays null.
void BindFirmwareHook(void* object, const char* name) {
  if (strcmp(name, "Appl_StartPlaybackMedia") == 0)
    SetHook(object, name, &Host::StartPlaybackMedia);
  if (strcmp(name, "ApplHdd_SaveWorkFolder") == 0) SetHook(object, name, &Host::SaveWorkFolder);
  if (strcmp(name, "ApplHdd_RestoreWorkFolder") == 0)
    SetHook(object, name, &Host::RestoreWorkFolder);
  if (strcmp(name, "ApplHdd_SetWorkFolder") == 0) SetHook(object, name, &Host::SetWorkFolder);
  if (strcmp(name, "ApplHdd_SelectFolder") == 0) SetHook(object, name, &Host::SelectFolder);
  if (strcmp(name, "Appl_ConvertToValidUTF8Str") == 0)
    SetHook(object, name, &Host::ConvertToValidUTF8Str);
}

// Host is known only inside this source file; these three give other code the same open, write and
// close, trace records included.
int TapOpen(const char* path, int flags, int mode) { return Host::Open(path, flags, mode); }
long TapWrite(int fd, const void* data, size_t size) { return Host::Write(fd, data, size); }
int TapClose(int fd) { return Host::Close(fd); }

// The hooks have to take the same parameters as Host's functions; open, for one, always gets a
// mode, even when no file is created.
void BindLibcShim(void* shim) {
  SetHook(shim, "open", &Host::Open);
  SetHook(shim, "write", &Host::Write);
  SetHook(shim, "close", &Host::Close);
}

}  // namespace emu
