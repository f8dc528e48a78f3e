// The event stream: idle ticks, keys, playbacks started, switched and ended, files and folders
// gone, in any order, against the whole plug-in. After every event:
// - at most one region on the screen, the dialog's;
// - the host out of its normal state exactly while the dialog is shown (a redraw leaves it once
//   more, a close enters it once: the host keeps a state, not a count);
// - the folder stack empty, and the TAP in the folder it was in or in one it moves to by design
//   (the settings folder, a quick start's folder, a deletion's folder, the log's folder when the
//   one it was written from is gone).
// Throughout, as the host calls happen:
// - a question is confirmed only by an event from outside (the viewer's key), never by a key the
//   plug-in sent itself, and it names the file that played at the last idle event;
// - no file is deleted, by the plug-in or otherwise, but one confirmed so, with its side files,
//   and those the input removed itself;
// - "tb.lst" is created and written in the settings folder only;
// - a seek moves only the file that the plug-in's own latest start started.
//
// Input: the first tick (4 bytes), then up to 64 events, each an operation byte and its arguments.
// Every flow checked here takes a dozen events or fewer; a longer stream only makes each input
// slower (mostly by redrawing the dialog), and the search with it.
#include <algorithm>
#include <map>
#include <set>
#include <vector>

#include "fuzz.h"

namespace {

const std::string kSettings = "/ProgramFiles/Settings/Tobrin";
const char* const kFiles[] = {
    "/DataFiles/a.rec",      "/DataFiles/a.rec.inf",     "/DataFiles/a.rec.nav",
    "/DataFiles/Old/b.rec",  "/DataFiles/Old/b.rec.inf", "/MediaFiles/m.mkv",
    "/MediaFiles/m.mkv.inf", "/DataFiles/c.mpg",         "/ProgramFiles/Settings/Tobrin/tb.ini",
};
// What the viewer may play: recordings, a media file, one growing, one from a USB drive.
const emu::PlayRequest kPlays[] = {
    {"/DataFiles/a.rec", 0, 1, 0, false},    {"/DataFiles/Old/b.rec", 500, 7, 0, false},
    {"/MediaFiles/m.mkv", 100, 3, 0, false}, {"/DataFiles/c.mpg", 0, 2, 5, false},
    {"/DataFiles/a.rec", 900, 1, 0, true},
};
const uint32_t kKeys[] = {0x1001E, 0x10042, 0x1003C, 0x1000F, 0x10015,
                          0x10047, 0x10048, 0x10017, 0x10001};
// What may vanish between two events: the settings folder, the record, a recording with its
// side files or its folder, the media file.
const char* const kGone[] = {
    "/ProgramFiles/Settings/Tobrin",
    "/ProgramFiles/Settings/Tobrin/tb.lst",
    "/DataFiles/a.rec",
    "/DataFiles/Old",
    "/MediaFiles/m.mkv",
};

struct Input {
  const uint8_t* data;
  size_t size;
  uint8_t Byte() {
    if (size == 0) return 0;
    size--;
    return *data++;
  }
  uint32_t Word() { return Byte() | Byte() << 8 | Byte() << 16 | uint32_t(Byte()) << 24; }
};

bool Below(const std::string& path, const std::string& folder) {
  return path == folder || path.compare(0, folder.size() + 1, folder + "/") == 0;
}

struct Watch {
  explicit Watch(emu::Emulator& emulator) : machine(emulator) {}
  emu::Emulator& machine;
  std::set<std::string> deletable;  // confirmed, or removed by the input
  std::set<std::string> gone;       // folders the input removed
  std::string started;              // the file of the plug-in's latest start
  std::map<int64_t, std::string> open;

  bool MayVanish(const std::string& path) const {
    if (deletable.count(path) != 0) return true;
    for (const std::string& folder : gone)
      if (Below(path, folder)) return true;
    return false;
  }

  std::string Path(const emu::Value& name) const {
    return name.kind == emu::Value::Kind::Text
               ? emu::Disk::Normalize(machine.currentFolder(), name.text.c_str()).value_or("")
               : "";
  }

  static bool IsRecord(const std::string& path) {
    return path.size() >= 7 && path.compare(path.size() - 7, 7, "/tb.lst") == 0;
  }

  void OnCall(const emu::Call& call) {
    const std::string& name = call.name;
    bool ok = call.result.kind == emu::Value::Kind::Number && call.result.number == 0;
    if ((name == "TAP_Hdd_PlayTs" || name == "Appl_StartPlaybackMedia") && ok) {
      started = machine.playback().path();
    } else if (name == "TAP_Hdd_ChangePlaybackPos") {
      FUZZ_CHECK(machine.playback().active() && machine.playback().path() == started);
    } else if (name == "TAP_Hdd_Create") {
      std::string path = Path(call.args[0]);
      if (IsRecord(path)) FUZZ_CHECK(path == kSettings + "/tb.lst");
    } else if (name == "TAP_Hdd_Fopen" && call.result.kind == emu::Value::Kind::Number) {
      open[call.result.number] = Path(call.args[0]);
    } else if (name == "TAP_Hdd_Fwrite" && call.args[3].kind == emu::Value::Kind::Number) {
      const std::string& path = open[call.args[3].number];
      if (IsRecord(path)) FUZZ_CHECK(path == kSettings + "/tb.lst");
    } else if (name == "TAP_Hdd_Delete" && ok) {
      deleted = true;
      std::string path = Path(call.args[0]);
      // The settings are the plug-in's own: a save may write "tb.ini" anew.
      if (!Below(path, kSettings)) FUZZ_CHECK(MayVanish(path));
    }
  }

  void AfterEvent(const std::string& folderBefore) {
    FUZZ_CHECK(machine.screen().order().size() <= (dialogisActive != 0 ? 1u : 0u));
    FUZZ_CHECK(machine.normalState() == (dialogisActive == 0));
    FUZZ_CHECK(TAPDirStackDepth == -1);
    const std::string& now = machine.currentFolder();
    FUZZ_CHECK(now == folderBefore || now == kSettings || now == "/DataFiles" ||
               now == "/MediaFiles" || now == LastPlayFile.Folder || now == DeleteFolder ||
               now == "/ProgramFiles/Settings");
    if (deleted) CheckFiles();
    deleted = false;
  }
  // The files all there but those that may vanish: after an event in which the plug-in deleted
  // one, and after the last (the disk has no other way to lose a file).
  void CheckFiles() {
    static const std::vector<std::string> files(std::begin(kFiles), std::end(kFiles));
    for (const std::string& file : files)
      if (!machine.disk().IsFile(file)) FUZZ_CHECK(MayVanish(file));
  }
  bool deleted = false;  // a deletion since the last event

  // A confirmation names the file that played at the last idle event (the tracker cannot know of
  // a change since), also when the viewer stopped it a moment before.
  void AfterTicks() { sampled = machine.playback().active() ? machine.playback().path() : ""; }
  void OnConfirmation(bool byViewer) {
    FUZZ_CHECK(byViewer);
    std::string path = std::string(DeleteFolder) + "/" + DeleteFileName;
    FUZZ_CHECK(path == sampled);
    for (const char* side : {"", ".inf", ".nav"}) deletable.insert(path + side);
  }
  // Only ticks pass during a wait: a confirmation between two of them came from a key the plug-in
  // sent itself.
  void OnTick() {
    bool confirmedBySelf = confirmed == 0 && StopDelete == 1;
    FUZZ_CHECK(!confirmedBySelf);
    confirmed = StopDelete;
  }
  int32_t confirmed = 0;  // StopDelete as last seen

  void Remove(const std::string& path) {
    if (machine.disk().IsFolder(path)) gone.insert(path);
    deletable.insert(path);
    machine.disk().Remove(path);
  }
  std::string sampled;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  emu::Options options = fuzz::Options();
  Input in{data, size};
  options.startDelay = 3;
  options.tickStart = in.Word();  // the tick counter may wrap during the run
  auto machine = std::make_unique<emu::Emulator>(options);
  for (const char* file : kFiles) machine->disk().MakeSparseFile(file, 3000LL * options.blockSize);
  machine->disk().WriteFile("/ProgramFiles/Settings/Tobrin/tb.ini", "Startkey=65600\r\n");
  Watch watch(*machine);
  machine->trace().observer = [&watch](const emu::Call& call) { watch.OnCall(call); };
  machine->trace().ObserveOnly({"TAP_Hdd_PlayTs", "Appl_StartPlaybackMedia",
                                "TAP_Hdd_ChangePlaybackPos", "TAP_Hdd_Create", "TAP_Hdd_Fopen",
                                "TAP_Hdd_Fwrite", "TAP_Hdd_Delete"});
  machine->onTick = [&watch](uint32_t) { watch.OnTick(); };
  fuzz::ResetPlugin();
  machine->Start(__TAP_Init_);
  FUZZ_CHECK(machine->loaded());
  watch.confirmed = StopDelete;

  for (int events = 0; events < 64 && in.size > 0; events++) {
    std::string before = machine->currentFolder();
    uint32_t tick = machine->tick();
    bool fromOutside = false;  // an event the viewer or the firmware sends, not a tick
    switch (in.Byte() % 8) {
      case 0:
        machine->Wait(1 + in.Byte());
        break;
      case 1: {
        uint8_t which = in.Byte();
        uint32_t key = which % 4 == 0 ? Startkey : which % 4 == 1 ? Delkey : kKeys[which % 9];
        machine->Key(key);
        fromOutside = true;
        break;
      }
      case 2:
        machine->Play(kPlays[in.Byte() % 5]);
        break;
      case 3:
        machine->playback().Stop();
        break;
      case 4:
        machine->Key(in.Word());
        fromOutside = true;
        break;
      case 5: {
        uint16_t event = static_cast<uint16_t>(in.Byte() | in.Byte() << 8);
        uint32_t param1 = in.Word();
        machine->Deliver(event, param1, in.Word());
        fromOutside = true;
        break;
      }
      case 6: {
        // Long enough for a deletion, with the firmware busy between idle events a quarter of a
        // second apart: the plug-in's timers see the clock jump, and it is called at a 25th of
        // the ticks.
        for (uint32_t left = 200 + in.Byte(); left > 0;) {
          uint32_t step = std::min<uint32_t>(left, 25);
          machine->Busy(step - 1);
          machine->Wait(1);
          left -= step;
        }
        break;
      }
      case 7: {
        uint8_t which = in.Byte() % 6;
        if (which < 5) {
          watch.Remove(kGone[which]);
        } else {
          machine->ReportState(0, 31);  // the firmware back in its normal state by itself
        }
        break;
      }
    }
    if (machine->tick() != tick) watch.AfterTicks();
    if (watch.confirmed == 0 && StopDelete == 1) watch.OnConfirmation(fromOutside);
    watch.confirmed = StopDelete;
    watch.AfterEvent(before);
  }
  watch.CheckFiles();
  return 0;
}
