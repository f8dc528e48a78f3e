// The event stream: idle ticks, keys, playbacks started, switched and ended, in any order,
// against the whole plug-in. After every event:
// - at most one region on the screen, the dialog's;
// - the host out of its normal state exactly while the dialog is shown (a redraw leaves it once
//   more, a close enters it once: the host keeps a state, not a count);
// - the folder stack empty, and the TAP in the folder it was in or in one it moves to by design
//   (the settings folder, a quick start's folder, a deletion's folder);
// - no file deleted but the one confirmed while it played, with its side files.
//
// Input: the first tick (4 bytes), then events, each an operation byte and its arguments.
#include <set>
#include <vector>

#include "fuzz.h"

namespace {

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

struct Watch {
  explicit Watch(emu::Emulator& emulator) : machine(emulator) {}
  emu::Emulator& machine;
  std::set<std::string> deletable;

  void AfterEvent(const std::string& folderBefore) {
    FUZZ_CHECK(machine.screen().order().size() <= (dialogisActive != 0 ? 1u : 0u));
    FUZZ_CHECK(machine.normalState() == (dialogisActive == 0));
    FUZZ_CHECK(TAPDirStackDepth == -1);
    const std::string& now = machine.currentFolder();
    FUZZ_CHECK(now == folderBefore || now == "/ProgramFiles/Settings/Tobrin" ||
               now == "/DataFiles" || now == "/MediaFiles" || now == LastPlayFile.Folder ||
               now == DeleteFolder);
    for (const char* file : kFiles)
      if (!machine.disk().IsFile(file)) FUZZ_CHECK(deletable.count(file) != 0);
  }

  // A confirmation names the file that played at the last idle event (the tracker cannot know of
  // a change since), also when the viewer stopped it a moment before.
  void AfterTicks() { sampled = machine.playback().active() ? machine.playback().path() : ""; }
  void OnConfirmation() {
    std::string path = std::string(DeleteFolder) + "/" + DeleteFileName;
    FUZZ_CHECK(path == sampled);
    for (const char* side : {"", ".inf", ".nav"}) deletable.insert(path + side);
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
  fuzz::ResetPlugin();
  machine->Start(__TAP_Init_);
  FUZZ_CHECK(machine->loaded());
  Watch watch(*machine);

  while (in.size > 0) {
    std::string before = machine->currentFolder();
    int32_t wasConfirmed = StopDelete;
    uint32_t tick = machine->tick();
    switch (in.Byte() % 7) {
      case 0:
        machine->Wait(1 + in.Byte());
        break;
      case 1: {
        uint8_t which = in.Byte();
        uint32_t key = which % 4 == 0 ? Startkey : which % 4 == 1 ? Delkey : kKeys[which % 9];
        machine->Key(key);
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
        break;
      case 5: {
        uint16_t event = static_cast<uint16_t>(in.Byte() | in.Byte() << 8);
        uint32_t param1 = in.Word();
        machine->Deliver(event, param1, in.Word());
        break;
      }
      case 6:
        machine->Wait(200 + in.Byte());  // long enough for a deletion
        break;
    }
    if (machine->tick() != tick) watch.AfterTicks();
    if (wasConfirmed == 0 && StopDelete == 1) watch.OnConfirmation();
    watch.AfterEvent(before);
  }
  return 0;
}
