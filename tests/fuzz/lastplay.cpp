// "tb.lst" as start-up reads it, then a quick start and the resume that follows.
#include "fuzz.h"

// A media folder longer than the host's folder reader takes, shorter than a media path may be;
// and one that no media path holds.
static const std::string kLongFolder = "/MediaFiles/" + std::string(198, 'L');
static const std::string kTooLongFolder = "/MediaFiles/" + std::string(238, 'L');
static const char kRecord[] = "/ProgramFiles/Settings/Tobrin/tb.lst";

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  emu::Options options = fuzz::Options();
  options.startDelay = 2;
  auto machine = std::make_unique<emu::Emulator>(options);
  // Files a record may name; the seeds name them.
  machine->disk().MakeSparseFile("/DataFiles/Films/a.rec", 5000LL * options.blockSize);
  machine->disk().MakeSparseFile("/MediaFiles/m.mkv", 50000LL * options.blockSize);
  machine->disk().MakeSparseFile(kLongFolder + "/m.mkv", 50000LL * options.blockSize);
  machine->disk().MakeSparseFile(kTooLongFolder + "/m.mkv", 50000LL * options.blockSize);
  machine->disk().WriteFile(kRecord, std::string(reinterpret_cast<const char*>(data), size));
  fuzz::ResetPlugin();
  machine->Start(__TAP_Init_);
  FUZZ_CHECK(machine->loaded());
  FUZZ_CHECK(LastPlayFile.FileName[sizeof LastPlayFile.FileName - 1] == '\0');
  FUZZ_CHECK(LastPlayFile.Folder[sizeof LastPlayFile.Folder - 1] == '\0');

  FUZZ_CHECK(machine->Key(Startkey) == 0);
  machine->Wait(5);
  FUZZ_CHECK(TAPDirStackDepth == -1);
  // Whatever was remembered, only the remembered file may play.
  if (machine->playback().active()) {
    FUZZ_CHECK(machine->playback().path() == "/DataFiles/Films/a.rec" ||
               machine->playback().path() == "/MediaFiles/m.mkv" ||
               machine->playback().path() == kLongFolder + "/m.mkv");
    // Its end writes the record if the playback was followed: then one record, whatever the
    // file held before.
    machine->playback().Stop();
    machine->Wait(2);
    auto record = machine->disk().ReadFile(kRecord);
    FUZZ_CHECK(record.has_value());
    if (*record != std::string(reinterpret_cast<const char*>(data), size))
      FUZZ_CHECK(record->size() == 2184);
  }
  return 0;
}
