// The built plug-in across a receiver restart: what was played last is resumed by one key.
#include <gtest/gtest.h>

#include "le.h"
#include "support.h"

namespace {

// Loads the built plug-in into an emulator and restarts it, so that what survives must have come
// from the disk. The block is read from the record file, which is written when a playback ends,
// and the quick-start key then has to act on it.
const char kRecordFile[] = "/ProgramFiles/Settings/Tobrin/tb.lst";

// Gives -1 when the file is missing or is not exactly one record long, so a partly written record
// cannot pass for a block number.
int32_t RememberedBlock(emu::Emulator& emulator) {
  auto bytes = emulator.disk().ReadFile(kRecordFile);
  if (!bytes || bytes->size() != 2184) return -1;
  return static_cast<int32_t>(ReadLE32(reinterpret_cast<const uint8_t*>(bytes->data())));
}

TEST(Restart, TheQuickStartKeyResumesTheLastRecordingEarlier) {
  emu::Emulator emulator(test::Options());
  std::string error;
  ASSERT_TRUE(emulator.Load(test::HostTap(), &error)) << error;
  const uint32_t blocks = 9000;
  ASSERT_TRUE(emulator.disk().MakeSparseFile("/DataFiles/Films/film.rec", blocks * 9024ll));
  ASSERT_TRUE(emulator.playback().Start(emulator.disk(), {"/DataFiles/Films/film.rec", 2000},
                                        emulator.tick()));
  emulator.Wait(50);
  EXPECT_EQ(emulator.Key(0x1003C), 0x1003Cu);
  EXPECT_FALSE(emulator.playback().active());
  emulator.Wait(1);
  EXPECT_EQ(RememberedBlock(emulator), 2041);

  ASSERT_TRUE(emulator.Restart(&error)) << error;
  EXPECT_EQ(emulator.Key(0x10049), 0u);
  EXPECT_EQ(emulator.playback().path(), "/DataFiles/Films/film.rec");
  emulator.Wait(15);
  auto seeks = emulator.trace().Named("TAP_Hdd_ChangePlaybackPos");
  ASSERT_EQ(seeks.size(), 1u);
  // The block on disk is 2041, so the resumed playback is moved to 1741.
  EXPECT_EQ(seeks[0]->args[0].number, 2041 - 300);
  EXPECT_GE(emulator.playback().current(emulator.tick()), 2041u - 300);

  // A restart in the middle of a playback keeps the record of the previous end.
  emulator.Wait(100);
  ASSERT_TRUE(emulator.Restart(&error)) << error;
  EXPECT_EQ(RememberedBlock(emulator), 2041);
}

TEST(Restart, ADeletedRecordingIsNotStartedAgain) {
  emu::Emulator emulator(test::Options());
  std::string error;
  ASSERT_TRUE(emulator.Load(test::HostTap(), &error)) << error;
  ASSERT_TRUE(emulator.disk().MakeSparseFile("/DataFiles/seen.rec", 9000 * 9024ll));
  ASSERT_TRUE(
      emulator.playback().Start(emulator.disk(), {"/DataFiles/seen.rec", 4000}, emulator.tick()));
  emulator.Wait(20);
  EXPECT_EQ(emulator.Key(0x10026), 0u);  // the dialog
  EXPECT_EQ(emulator.Key(0x10042), 0u);  // the play-list key confirms
  // Covers the stop key, the 200 ticks of delay, the deletion and the reopening of the list.
  emulator.Wait(210);
  EXPECT_FALSE(emulator.disk().IsFile("/DataFiles/seen.rec"));
  EXPECT_TRUE(emulator.fileListOpen());
  // The record outlives the recording it names, so after the restart it is the missing file that
  // keeps the key from starting anything.
  EXPECT_GT(RememberedBlock(emulator), 4000);

  ASSERT_TRUE(emulator.Restart(&error)) << error;
  EXPECT_EQ(emulator.Key(0x10049), 0u);
  emulator.Wait(400);
  EXPECT_FALSE(emulator.playback().active());
  EXPECT_TRUE(emulator.trace().Named("TAP_Hdd_PlayTs").empty());
}

}  // namespace
