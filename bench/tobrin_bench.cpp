// What the plug-in itself costs per event and per start: the host build of Tobrin.tap, loaded and
// driven by the emulator as the receiver would drive it.
//
//   tobrin_bench [benchmark flags]      times every case but the text (dialog_bench times it),
//                                       the emulator's side of the host calls included
//   tobrin_bench --list                 one line per case: id, entry, kind, description
//   tobrin_bench --count ID N           under callgrind: N runs of the case's event between zeroed
//                                       and dumped counters; prints the host calls of one run
//   tobrin_bench --prepare ID DIR       the case's disk, for a run of tapemu --disk DIR
//   tobrin_bench --options ID           the case's tapemu options
//   tobrin_bench --script ID N FILE     the case's script, its event N times at the end
//
// tools/bench.sh puts these together: callgrind counts the instructions of the case's entry
// function and everything it calls, except the host calls, each of which passes through a
// HostGate that callgrind leaves out; qemu counts those of the MIPS build.
#include <benchmark/benchmark.h>
#include <dlfcn.h>
#include <elf.h>
#include <unistd.h>
#include <valgrind/callgrind.h>

#include <chrono>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <filesystem>
#include <fstream>
#include <string>
#include <type_traits>
#include <vector>

#include "app/Tobrin.h"
#include "cli/cli.h"
#include "core/model_table.h"
#include "emulator.h"
#include "le.h"
#include "osd/osd.h"
#include "script/script.h"

namespace {

constexpr uint16_t kBenchSystemId = 0x1234;

[[noreturn]] void Fail(const std::string& message) {
  fprintf(stderr, "tobrin_bench: %s\n", message.c_str());
  exit(2);
}

// Host calls through gates: a gate of their own for each, never inlined, never a tail call, so
// that callgrind's --toggle-collect sees it entered and left.

template <typename F, int Id>
struct HostGate;

template <typename R, typename... A, int Id>
struct HostGate<R (*)(A...), Id> {
  static inline R (*original)(A...) = nullptr;
  [[gnu::noinline]] static R Call(A... args) {
    if constexpr (std::is_void_v<R>) {
      original(args...);
      asm volatile("" ::: "memory");
    } else {
      R result = original(args...);
      asm volatile("" ::: "memory");
      return result;
    }
  }
};

// TAP_SPrint: a variable argument list cannot be passed on, so the text is formatted here and
// handed to the host whole.
template <int Id>
struct HostGate<void (*)(char*, const char*, ...), Id> {
  static inline void (*original)(char*, const char*, ...) = nullptr;
  [[gnu::noinline]] static void Call(char* dest, const char* format, ...) {
    va_list args;
    va_start(args, format);
    va_list again;
    va_copy(again, args);
    std::vector<char> text(size_t(vsnprintf(nullptr, 0, format, args)) + 1);
    vsnprintf(text.data(), text.size(), format, again);
    va_end(again);
    va_end(args);
    original(dest, "%s", text.data());
    asm volatile("" ::: "memory");
  }
};

template <typename F, int Id>
void Gate(void* object, const char* name) {
  auto* slot = static_cast<F*>(dlsym(object, name));
  if (slot == nullptr) Fail(std::string("no ") + name + " to put a gate in front of");
  HostGate<F, Id>::original = *slot;
  *slot = &HostGate<F, Id>::Call;
}

// The emulator has bound the TAP interface in libtap.so and the C library calls in its
// "libc.so.0"; each pointer now leads through a gate.
void GateHostCalls(const std::string& libDir) {
  void* libtap = dlopen((libDir + "/libtap.so").c_str(), RTLD_NOW | RTLD_NOLOAD);
  void* libc0 = dlopen((libDir + "/lib/libc.so.0").c_str(), RTLD_NOW | RTLD_NOLOAD);
  if (libtap == nullptr || libc0 == nullptr) Fail("the emulator's libraries are not loaded");
#define TAP_GATE(ret, name, params) Gate<decltype(::name), __COUNTER__>(libtap, #name);
  TAP_FUNCTION_LIST(TAP_GATE)
#undef TAP_GATE
  Gate<int (*)(const char*, int, int), __COUNTER__>(libc0, "tapemu_hook_open");
  Gate<long (*)(int, const void*, size_t), __COUNTER__>(libc0, "tapemu_hook_write");
  Gate<int (*)(int), __COUNTER__>(libc0, "tapemu_hook_close");
  dlclose(libc0);
  dlclose(libtap);
}

// The cases.

enum class Kind {
  Idle,   // one idle event
  Key,    // one key press
  Start,  // the TAP loaded and started: registration and TAP_Main
  Title,  // FM_PutString of the German title into a region of the dialog's size
};

struct Case {
  std::string id;
  std::string entry;  // the function callgrind counts, with all it calls
  std::string description;
  Kind kind;
  uint32_t key = 0;                             // Kind::Key
  std::vector<std::string> options = {};        // tapemu options
  void (*prepare)(const emu::Disk&) = nullptr;  // files on the disk before the start
  std::string setup = {};                       // script lines run after the start
};

// A recording whose information file, as the host names it, has an absolute path of exactly
// length characters: "/mnt/hd/DataFiles", folders of up to 100 characters, the name.
std::string RecordingOfPath(size_t length) {
  const size_t fixed = strlen("/mnt/hd/DataFiles") + strlen("/") + strlen(".rec.inf");
  size_t name = std::min<size_t>(length - fixed, 60);
  size_t rest = length - fixed - name;
  std::string path = "/DataFiles";
  for (char c = 'a'; rest > 0; c++) {
    size_t part = rest > 100 ? (rest - 100 >= 2 ? 100 : 98) : rest;
    path += "/" + std::string(part - 1, c);
    rest -= part;
  }
  return path + "/" + std::string(name, 'R') + ".rec";
}

std::string TrackedSetup(size_t length) {
  std::string path = RecordingOfPath(length);
  return "file " + path + " blocks=5000\nplay " + path + " at=1000\nwait 12\n";
}

// "tb.lst" remembering /DataFiles/Bench.rec at block 3000.
void RememberRecording(const emu::Disk& disk) {
  std::string image(LASTPLAY_SIZE, '\0');
  auto* bytes = reinterpret_cast<uint8_t*>(image.data());
  WriteLE32(bytes, 3000);
  WriteLE32(bytes + 4, 2);
  strcpy(image.data() + 8, "Bench.rec");
  strcpy(image.data() + 8 + 128, "/DataFiles");
  disk.MakeFolders("/ProgramFiles/Settings/Tobrin");
  disk.WriteFile("/ProgramFiles/Settings/Tobrin/tb.lst", image);
  disk.MakeSparseFile("/DataFiles/Bench.rec", 5000LL * 9024);
}

// A "tb.ini" of 20 lines and a model table of 100 models, the running receiver's the last.
void SettingsAndModels(const emu::Disk& disk) {
  std::string ini = "Startkey=65609\r\nDelkey=65574\r\n";
  for (int i = 1; i <= 18; i++)
    ini += "Option" + std::to_string(i) + "=" + std::to_string(i) + "\r\n";
  disk.MakeFolders("/ProgramFiles/Settings/Tobrin");
  disk.WriteFile("/ProgramFiles/Settings/Tobrin/tb.ini", ini);

  std::vector<emu::Model> models;
  for (uint16_t i = 1; i < 100; i++)
    models.push_back({uint16_t(1000 + i), "Model-" + std::to_string(i)});
  models.push_back({kBenchSystemId, "TRF-2400"});
  disk.WriteFile("/ProgramFiles/Settings/FirmwareTMS.dat", emu::EncodeModelTable(models));
}

const std::vector<Case>& Cases() {
  static const std::vector<Case> cases = {
      {.id = "idle",
       .entry = "TAP_EventHandler",
       .description = "idle event, nothing playing",
       .kind = Kind::Idle},
      {.id = "idle_tracked_60",
       .entry = "TAP_EventHandler",
       .description = "idle event, recording tracked, 60-character path",
       .kind = Kind::Idle,
       .options = {"--rate", "0"},
       .setup = TrackedSetup(60)},
      {.id = "idle_tracked_2000",
       .entry = "TAP_EventHandler",
       .description = "idle event, recording tracked, 2000-character path",
       .kind = Kind::Idle,
       .options = {"--rate", "0"},
       .setup = TrackedSetup(2000)},
      {.id = "idle_resume",
       .entry = "TAP_EventHandler",
       .description = "idle event, resume pending",
       .kind = Kind::Idle,
       .options = {"--start-delay", "1000000000"},  // the host reports no position yet
       .prepare = RememberRecording,
       // The first tick after the quick start compares the paths; the ticks after it, which the
       // case counts, find the same playback.
       .setup = "key 0x10049\nwait 1\n"},
      {.id = "idle_hook",
       .entry = "KeyTranslateHook",
       .description = "idle event through the key-translation hook",
       .kind = Kind::Idle},
      {.id = "key_passed",
       .entry = "TAP_EventHandler",
       .description = "key event passed on",
       .kind = Kind::Key,
       .key = 0x10001},
      {.id = "key_dialog",
       .entry = "TAP_EventHandler",
       .description = "key event flipping the dialog's selection",
       .kind = Kind::Key,
       .key = 0x10015,
       .options = {"--rate", "0", "--lang", "2"},
       .setup = "file /DataFiles/Bench.rec blocks=5000\nplay /DataFiles/Bench.rec at=2500\n"
                "wait 12\nkey 0x10026\n"},
      {.id = "title",
       .entry = "FM_PutString",
       .description = "FM_PutString, the dialog's German title",
       .kind = Kind::Title},
      {.id = "start",
       .entry = "TAP_Main",
       .description = "TAP_Main, 20-line tb.ini, 100-model table",
       .kind = Kind::Start,
       .options = {"--sysid", std::to_string(kBenchSystemId)},
       .prepare = SettingsAndModels},
  };
  return cases;
}

const Case* Find(const std::string& id) {
  for (const Case& c : Cases())
    if (c.id == id) return &c;
  return nullptr;
}

// A symbol of the loaded TAP that it does not export, from its ELF symbol table: a C name, or a
// C++ function of that name.
void* TapSymbol(void* tap, const std::string& file, const std::string& name) {
  std::ifstream in(file, std::ios::binary);
  std::string elf((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  Dl_info info;
  if (elf.size() < sizeof(Elf64_Ehdr) || dladdr(dlsym(tap, "__TAP_Init_"), &info) == 0)
    Fail("cannot read " + file);
  const auto* header = reinterpret_cast<const Elf64_Ehdr*>(elf.data());
  const auto* sections = reinterpret_cast<const Elf64_Shdr*>(elf.data() + header->e_shoff);
  std::string mangled = "_Z" + std::to_string(name.size()) + name;
  for (int i = 0; i < header->e_shnum; i++) {
    if (sections[i].sh_type != SHT_SYMTAB) continue;
    const char* names = elf.data() + sections[sections[i].sh_link].sh_offset;
    const auto* symbols = reinterpret_cast<const Elf64_Sym*>(elf.data() + sections[i].sh_offset);
    for (size_t j = 0; j < sections[i].sh_size / sizeof(Elf64_Sym); j++) {
      std::string symbol = names + symbols[j].st_name;
      if (symbols[j].st_value != 0 && (symbol == name || symbol.rfind(mangled, 0) == 0))
        return static_cast<char*>(info.dli_fbase) + symbols[j].st_value;
    }
  }
  Fail(file + " has no " + name);
}

// What the registration hands the emulator, with TAP_Main timed.
int (*tapInit)(TapRegistration*);
int (*tapMain)(void);
double mainSeconds;

int TimedMain(void) {
  auto begin = std::chrono::steady_clock::now();
  int result = tapMain();
  mainSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
  return result;
}

int BenchInit(TapRegistration* registration) {
  int result = tapInit(registration);
  tapMain = registration->main;
  registration->main = TimedMain;
  return result;
}

// The build folder. tools/bench.sh names it relative (TOBRIN_BENCH_BUILD=.): the length of its
// absolute path moves the emulator's heap blocks, and the C library's string functions take
// other branches at other alignments, so the counts would differ from checkout to checkout.
const char* BuildDir() {
  const char* dir = getenv("TOBRIN_BENCH_BUILD");
  return dir != nullptr && *dir != '\0' ? dir : TOBRIN_BUILD_DIR;
}

// The emulator with the case's disk and the host build of Tobrin.tap started in it, loaded as
// the emulator loads a TAP file, afresh for every start.
class Rig {
 public:
  explicit Rig(const Case& c) : case_(c) {
    emu::Command command;
    std::vector<std::string> args = c.options;
    args.push_back(TapFile());
    std::string error;
    if (!emu::ParseCommand(args, &command, &error)) Fail(error);
    command.options.libDir = BuildDir();
    emulator_ = std::make_unique<emu::Emulator>(command.options);
    GateHostCalls(BuildDir());
    if (c.prepare != nullptr) c.prepare(emulator_->disk());
    Start();
    if (!c.setup.empty()) Setup();
  }
  ~Rig() {
    Stop();
    emulator_.reset();
  }

  emu::Emulator& emulator() { return *emulator_; }

  // The case's event, once.
  void Event() {
    switch (case_.kind) {
      case Kind::Idle:
        emulator_->Deliver(EVT_IDLE, 0, 0);
        break;
      case Kind::Key:
        emulator_->Key(case_.key);
        break;
      case Kind::Start:
        Stop();
        Start();
        break;
      case Kind::Title:
        putString_(region_, 0, 6, 360, "Datei l\xF6schen?", 0xFFE89211, 0, font_, TRUNCATE,
                   ALIGN_CENTER);
        break;
    }
  }

  // What the event finds before it: the title's text is blended over the title bar.
  void Reset() {
    if (case_.kind == Kind::Title) emulator_->screen().FillBox(region_, 0, 0, 360, 36, 0xFF202020);
  }

 private:
  static std::string TapFile() { return std::string(BuildDir()) + "/Tobrin.tap"; }

  void Start() {
    // As the emulator loads a TAP file: its own libraries before this process's symbols.
    tap_ = dlopen(TapFile().c_str(), RTLD_NOW | RTLD_LOCAL | RTLD_DEEPBIND);
    if (tap_ == nullptr) Fail(dlerror());
    tapInit = reinterpret_cast<int (*)(TapRegistration*)>(dlsym(tap_, "__TAP_Init_"));
    if (tapInit == nullptr) Fail("Tobrin.tap has no __TAP_Init_");
    emulator_->Start(BenchInit);
    if (!emulator_->loaded()) Fail("Tobrin.tap did not stay resident");
    if (case_.kind == Kind::Title) {
      putString_ =
          reinterpret_cast<decltype(putString_)>(TapSymbol(tap_, TapFile(), "FM_PutString"));
      font_ = static_cast<const FontDescriptor*>(TapSymbol(tap_, TapFile(), "Arial_14_FontData"));
      region_ = uint16_t(emulator_->screen().Create(180, 212, 360, 155));
    }
  }

  void Stop() {
    emulator_->Unload();
    if (tap_ != nullptr) dlclose(tap_);
    tap_ = nullptr;
  }

  void Setup() {
    std::string path = std::filesystem::temp_directory_path() /
                       ("tobrin-bench-" + std::to_string(getpid()) + ".tst");
    std::ofstream(path) << case_.setup;
    int status = emu::RunScript(*emulator_, path);
    std::filesystem::remove(path);
    if (status != emu::kPassed) Fail("the set-up of " + case_.id + " failed");
  }

  const Case& case_;
  std::unique_ptr<emu::Emulator> emulator_;
  void* tap_ = nullptr;
  decltype(&FM_PutString) putString_ = nullptr;
  const FontDescriptor* font_ = nullptr;
  uint16_t region_ = 0;
};

void Time(benchmark::State& state, const Case* c) {
  Rig rig(*c);
  for (auto _ : state) {
    if (c->kind == Kind::Title) {
      state.PauseTiming();
      rig.Reset();
      state.ResumeTiming();
    }
    rig.Event();
    if (c->kind == Kind::Start) state.SetIterationTime(mainSeconds);
  }
  state.SetItemsProcessed(state.iterations());
}

// Gates exist for the TAP interface and the C library calls only.
bool Gated(const std::string& name) {
  return name.rfind("TAP_", 0) == 0 || name == "open" || name == "write" || name == "close";
}

// The names of the calls, a run of one name as "NAME xN".
std::string Names(const std::deque<emu::Call>& calls) {
  std::string names;
  for (size_t i = 0; i < calls.size();) {
    size_t n = 1;
    while (i + n < calls.size() && calls[i + n].name == calls[i].name) n++;
    names += (names.empty() ? "" : " ") + calls[i].name;
    if (n > 1) names += " x" + std::to_string(n);
    i += n;
  }
  return names;
}

// What the texts cost in host calls: each is saved, blended in memory, restored and freed; a
// renderer that set every pixel of a text's box with TAP_Osd_PutPixel would make one call a pixel.
struct TextCalls {
  size_t boxes = 0;
  size_t calls = 0;   // SaveBox, RestoreBox and MemFree
  size_t pixels = 0;  // in the boxes
};

TextCalls Texts(const std::deque<emu::Call>& calls) {
  TextCalls texts;
  for (const emu::Call& call : calls) {
    if (call.name == "TAP_Osd_SaveBox") {
      texts.boxes++;
      texts.pixels += size_t(call.args.at(3).number * call.args.at(4).number);
    }
    if (call.name == "TAP_Osd_SaveBox" || call.name == "TAP_Osd_RestoreBox" ||
        call.name == "TAP_MemFree")
      texts.calls++;
  }
  return texts;
}

int Count(const Case& c, int runs) {
  Rig rig(c);
  rig.Reset();
  rig.Event();  // what is done once (a first lookup, say) is not the cost of every event
  size_t calls = 0;
  TextCalls texts;
  std::string names;
  CALLGRIND_ZERO_STATS;
  for (int run = 0; run < runs; run++) {
    rig.Reset();
    rig.emulator().trace().Clear();
    rig.Event();
    const std::deque<emu::Call>& made = rig.emulator().trace().calls();
    calls += made.size();
    if (run == 0) {
      names = Names(made);
      texts = Texts(made);
    }
    for (const emu::Call& call : made)
      if (!Gated(call.name)) fprintf(stderr, "tobrin_bench: %s is counted\n", call.name.c_str());
  }
  CALLGRIND_DUMP_STATS_AT(c.id.c_str());
  if (calls % runs != 0) fprintf(stderr, "tobrin_bench: %s: the runs differ\n", c.id.c_str());
  printf("%zu\t%s\t%zu\t%zu\t%zu\n", calls / runs, names.c_str(), texts.boxes, texts.calls,
         texts.pixels);
  return 0;
}

int Prepare(const Case& c, const std::string& folder) {
  std::filesystem::create_directories(folder);
  emu::Disk disk(folder);
  for (const char* standard : {"/ProgramFiles", "/DataFiles", "/MediaFiles"})
    disk.MakeFolders(standard);
  if (c.prepare != nullptr) c.prepare(disk);
  return 0;
}

int Script(const Case& c, int events, const std::string& file) {
  std::ofstream script(file);
  script << c.setup;
  char line[32];
  snprintf(line, sizeof line, c.kind == Kind::Key ? "key 0x%X\n" : "wait 1\n", c.key);
  if (c.kind != Kind::Start)
    for (int i = 0; i < events; i++) script << line;
  return script ? 0 : 2;
}

const char* KindName(Kind kind) {
  switch (kind) {
    case Kind::Idle:
      return "idle";
    case Kind::Key:
      return "key";
    case Kind::Start:
      return "start";
    case Kind::Title:
      return "title";
  }
  return "";
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  auto wanted = [&](const char* mode, size_t count) {
    return !args.empty() && args[0] == mode && args.size() == count + 1;
  };
  auto target = [&]() -> const Case& {
    const Case* c = Find(args[1]);
    if (c == nullptr) Fail("no case " + args[1]);
    return *c;
  };
  if (wanted("--list", 0)) {
    for (const Case& c : Cases())
      printf("%s\t%s\t%s\t%s\n", c.id.c_str(), c.entry.c_str(), KindName(c.kind),
             c.description.c_str());
    return 0;
  }
  if (wanted("--count", 2)) return Count(target(), std::max(1, atoi(args[2].c_str())));
  if (wanted("--prepare", 2)) return Prepare(target(), args[2]);
  if (wanted("--script", 3)) return Script(target(), atoi(args[2].c_str()), args[3]);
  if (wanted("--options", 1)) {
    for (const std::string& option : target().options) printf("%s ", option.c_str());
    printf("\n");
    return 0;
  }

  // The text alone is timed by dialog_bench.
  for (const Case& c : Cases()) {
    if (c.kind == Kind::Title) continue;
    auto* benchmark = benchmark::RegisterBenchmark(c.id.c_str(), Time, &c);
    if (c.kind == Kind::Start) benchmark->UseManualTime();
  }
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
