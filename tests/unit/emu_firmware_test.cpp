// The emulator's firmware side as a TAP meets it, through the probe TAP.
#include <gtest/gtest.h>

#include "support.h"

namespace {

// Loads the probe TAP into a fresh emulator, presses a key and then reads the recorded calls and
// the emulator's state. The key's code picks what the probe does, so the recorded calls are the
// firmware functions that key led to.
std::string ProbeTap() { return std::string(TOBRIN_BUILD_DIR) + "/probe.tap"; }

// Gives the place of the first call with that name, or the number of calls when there is none.
size_t IndexOf(const emu::Trace& trace, const std::string& name) {
  const auto& calls = trace.calls();
  for (size_t i = 0; i < calls.size(); i++)
    if (calls[i].name == name) return i;
  return calls.size();
}

TEST(EmuFirmware, WorkFolderIsSetThenRestored) {
  emu::Emulator emulator(test::Options());
  std::string error;
  ASSERT_TRUE(emulator.Load(ProbeTap(), &error)) << error;
  emulator.disk().MakeSparseFile("/MediaFiles/Clip.mp4", 9024);
  EXPECT_EQ(emulator.workFolder(), "/DataFiles");
  emulator.Key(0xE004);
  EXPECT_EQ(emulator.playback().path(), "/MediaFiles/Clip.mp4");
  EXPECT_EQ(emulator.workFolder(), "/DataFiles");
  auto& trace = emulator.trace();
  EXPECT_LT(IndexOf(trace, "ApplHdd_SaveWorkFolder"), IndexOf(trace, "ApplHdd_SetWorkFolder"));
  EXPECT_LT(IndexOf(trace, "ApplHdd_SetWorkFolder"), IndexOf(trace, "ApplHdd_RestoreWorkFolder"));
  ASSERT_EQ(trace.Named("ApplHdd_SetWorkFolder").size(), 1u);
  EXPECT_EQ(trace.Named("ApplHdd_SetWorkFolder")[0]->result.number, 0);
}

TEST(EmuFirmware, SaveBoxFailsWithTheHeap) {
  emu::Emulator emulator(test::Options());
  std::string error;
  ASSERT_TRUE(emulator.Load(ProbeTap(), &error)) << error;
  emulator.Key(0xE001);
  // The first key ran with a working heap; from here each allocation is refused, so the save must
  // give null and leave no block held.
  emulator.failAlloc = [](uint32_t) { return true; };
  emulator.Key(0xE002);
  auto saves = emulator.trace().Named("TAP_Osd_SaveBox");
  ASSERT_FALSE(saves.empty());
  EXPECT_EQ(saves[0]->result.kind, emu::Value::Kind::Null);
  EXPECT_TRUE(emulator.allocations().empty());
}

}  // namespace
