// The key branch: quick start, the dialog's keys, and the deletion they confirm.
#include <filesystem>

#include "app_fixture.h"

namespace {

constexpr uint32_t kConfirm = 0x1001E;
constexpr uint32_t kPlayList = 0x10042;
constexpr uint32_t kStop = 0x1003C;
constexpr uint32_t kClose = 0x10017;
constexpr uint32_t kSelectionKeys[] = {0x1000F, 0x10015, 0x10047, 0x10048};

using QuickStart = test::App;
using DialogKeys = test::App;
using Deletion = test::App;

TEST_F(QuickStart, StartsTheRememberedRecordingAndResumesEarlier) {
  Start();
  File("/DataFiles/Series/ep1.rec", 8000);
  Remember(2, 5000, "ep1.rec", "/DataFiles/Series");
  EXPECT_EQ(Key(Startkey), 0u);
  EXPECT_EQ(ResumeTick, 300u);
  EXPECT_EQ(ResumeBlock, 5000);
  EXPECT_EQ(Texts("TAP_Hdd_PlayTs"), std::vector<std::string>{"ep1.rec"});
  EXPECT_EQ(playback().path(), "/DataFiles/Series/ep1.rec");
  Wait(10);
  EXPECT_EQ(Numbers("TAP_Hdd_ChangePlaybackPos"), (std::vector<std::vector<int64_t>>{{4700}}));
  EXPECT_EQ(playback().current(Tick()), 4700u);
  Wait(1);
  EXPECT_EQ(play_state, 1);
}

TEST_F(QuickStart, StartsNothingWithoutARememberedFile) {
  struct Case {
    const char* what;
    uint32_t mode;
    const char* name;
    const char* folder;
  };
  const Case cases[] = {
      {"nothing remembered", 0, "", ""},
      {"a play mode that is neither", 3, "a.rec", "/DataFiles"},
      {"the file is gone", 2, "gone.rec", "/DataFiles"},
      {"the folder is gone", 2, "a.rec", "/DataFiles/Gone"},
      {"a media file that is gone", 6, "gone.mkv", "/MediaFiles"},
  };
  Start();
  File("/DataFiles/a.rec", 100);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    emulator().trace().Clear();
    ResumeTick = 0;
    ResumeBlock = 17;
    Remember(c.mode, 900, c.name, c.folder);
    EXPECT_EQ(Key(Startkey), 0u);
    EXPECT_EQ(ResumeTick, 0u);  // no window: nothing started
    EXPECT_FALSE(playback().active());
    EXPECT_EQ(Count("TAP_Hdd_PlayTs"), 0u);
    EXPECT_EQ(Count("ApplHdd_SaveWorkFolder"), 0u);
    if (c.mode != 2 && c.mode < 6) {
      EXPECT_EQ(ResumeBlock, 17);
    }
  }
}

TEST_F(QuickStart, IsNoQuickStartDuringACapturedPlayback) {
  Start();
  PlayCapturedRecording();
  Remember(2, 10, "a.rec", "/DataFiles");
  EXPECT_EQ(Key(Startkey), Startkey);
  EXPECT_EQ(ResumeTick, 0u);
  EXPECT_EQ(Count("TAP_Hdd_PlayTs"), 0u);
}

TEST_F(QuickStart, RunsWhileAPlaybackThatWasNotCapturedIsUnderWay) {
  Start();
  File("/DataFiles/usb.rec", 100);
  File("/DataFiles/a.rec", 9000);
  Remember(2, 5000, "a.rec", "/DataFiles");
  Play("/DataFiles/usb.rec", 0, 0, true);
  Wait(20);
  ASSERT_EQ(play_state, 0);
  EXPECT_EQ(Key(Startkey), 0u);
  EXPECT_EQ(playback().path(), "/DataFiles/a.rec");
}

TEST_F(QuickStart, AWindowEndingAtTickZeroStillOpens) {
  emu::Options options = test::Options();
  options.tickStart = uint32_t(0) - 300;
  Start(options);
  File("/DataFiles/a.rec", 9000);
  Remember(2, 5000, "a.rec", "/DataFiles");
  EXPECT_EQ(Key(Startkey), 0u);
  EXPECT_NE(ResumeTick, 0u);
  Wait(emulator().options().startDelay);
  EXPECT_EQ(Numbers("TAP_Hdd_ChangePlaybackPos"), (std::vector<std::vector<int64_t>>{{4700}}));
}

TEST_F(QuickStart, StartsARememberedMediaFileThroughTheFirmware) {
  Start();
  File("/MediaFiles/Holiday/beach.mp4", 100000);
  Remember(6, 50000, "beach.mp4", "/MediaFiles/Holiday");
  EXPECT_EQ(Key(Startkey), 0u);
  EXPECT_EQ(ResumeBlock, 50000);
  EXPECT_EQ(Count("ApplHdd_SaveWorkFolder"), 1u);
  auto select = Calls("ApplHdd_SelectFolder");
  ASSERT_EQ(select.size(), 1u);
  EXPECT_EQ(select[0]->args[1].text, "mnt/hd/MediaFiles/Holiday");
  EXPECT_EQ(Count("TAP_Hdd_PlayTs"), 0u);
  EXPECT_EQ(playback().path(), "/MediaFiles/Holiday/beach.mp4");
  EXPECT_EQ(playback().mode(), 6);
  Wait(emulator().options().startDelay);
  EXPECT_EQ(Numbers("TAP_Hdd_ChangePlaybackPos"), (std::vector<std::vector<int64_t>>{{44000}}));
}

TEST_F(QuickStart, AMediaFileOnAFirmwareWithoutMediaPlaybackStartsNothing) {
  emu::Options options = test::Options();
  const auto& media = emu::FirmwareGroups().at("media");
  options.without.insert(media.begin(), media.end());
  Start(options);
  File("/MediaFiles/beach.mp4", 100000);
  Remember(6, 50000, "beach.mp4", "/MediaFiles");
  EXPECT_EQ(Key(Startkey), 0u);
  Wait(400);
  EXPECT_FALSE(playback().active());
  EXPECT_EQ(ResumeTick, 0u);
  EXPECT_EQ(Count("TAP_Hdd_ChangePlaybackPos"), 0u);
}

TEST_F(DialogKeys, DelkeyOpensTheDialogOnlyDuringACapturedPlayback) {
  Start();
  EXPECT_EQ(Key(Delkey), Delkey);  // nothing captured
  File("/DataFiles/usb.rec", 100);
  Play("/DataFiles/usb.rec", 0, 0, true);
  Wait(20);
  EXPECT_EQ(Key(Delkey), Delkey);  // not from the internal disk
  EXPECT_EQ(Count("TAP_Osd_Create"), 0u);

  PlayCapturedRecording();
  EXPECT_EQ(Key(Delkey), 0u);
  EXPECT_EQ(dialogisActive, 1);
  EXPECT_EQ(dialogtoggle, 0);
  EXPECT_FALSE(emulator().normalState());
  EXPECT_EQ(Numbers("TAP_Osd_Create"),
            (std::vector<std::vector<int64_t>>{{180, 212, 360, 155, 0, 2}}));
  EXPECT_EQ(Sequence({"TAP_ExitNormal", "TAP_Osd_Create", "TAP_Osd_Sync"}),
            (std::vector<std::string>{"TAP_ExitNormal", "TAP_Osd_Create", "TAP_Osd_Sync"}));
}

TEST_F(DialogKeys, SelectionKeysFlipAndRedrawInTheSameRegion) {
  Start();
  PlayCapturedRecording();
  Key(Delkey);
  for (uint32_t key : kSelectionKeys) {
    uint16_t before = dialogtoggle;
    EXPECT_EQ(Key(key), 0u);
    EXPECT_EQ(dialogtoggle, before == 0 ? 1 : 0);
  }
  EXPECT_EQ(Count("TAP_Osd_Create"), 1u);
  EXPECT_EQ(Count("TAP_ExitNormal"), 5u);  // once per drawing pass
  EXPECT_EQ(Count("TAP_Osd_Sync"), 5u);

  Key(kSelectionKeys[0]);
  ASSERT_EQ(dialogtoggle, 1);
  Key(kClose);
  EXPECT_EQ(dialogtoggle, 0);
  Key(Delkey);
  EXPECT_EQ(dialogtoggle, 0);  // a new dialog highlights "No"
}

// Every way of closing deletes the region once and re-enters the normal state once.
TEST_F(DialogKeys, EveryWayOfClosingClosesOnce) {
  struct Case {
    const char* what;
    uint32_t key;  // 0: the playback ends instead
    bool normal;   // the host reports the normal state when the key comes
    uint32_t result;
    int32_t deletion;
  };
  Start();
  const Case cases[] = {
      {"confirm on No", kConfirm, false, 0, 0},
      {"play-list key", kPlayList, false, 0, 1},
      {"stop key", kStop, false, kStop, 0},
      {"close key", kClose, false, 0, 0},
      {"Delkey in the normal state", Delkey, true, 0, 0},
      {"end of playback", 0, false, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    playback().Stop();
    Wait(1);
    PlayCapturedRecording();
    Key(Delkey);
    ASSERT_EQ(dialogisActive, 1);
    int64_t region = dialogregion;
    if (c.normal) TAP_EnterNormal();
    emulator().trace().Clear();
    if (c.key != 0) {
      EXPECT_EQ(Key(c.key), c.result);
    } else {
      playback().Stop();
      Wait(1);
    }
    EXPECT_EQ(dialogisActive, 0);
    EXPECT_EQ(dialogtoggle, 0);
    EXPECT_EQ(Numbers("TAP_Osd_Delete"), (std::vector<std::vector<int64_t>>{{region}}));
    EXPECT_EQ(Count("TAP_EnterNormal"), 1u);
    EXPECT_EQ(Sequence({"TAP_Osd_Delete", "TAP_Osd_Sync", "TAP_EnterNormal"}),
              (std::vector<std::string>{"TAP_Osd_Delete", "TAP_Osd_Sync", "TAP_EnterNormal"}));
    EXPECT_TRUE(emulator().normalState());
    EXPECT_TRUE(emulator().screen().empty());
    EXPECT_EQ(StopDelete, c.deletion);
    StopDelete = 0;
    OpenPL = 0;
  }
}

TEST_F(DialogKeys, TheStopKeyClosesTheDialogAndStillStopsThePlayback) {
  Start();
  PlayCapturedRecording();
  Key(Delkey);
  Key(kSelectionKeys[0]);  // even with "Yes" selected
  EXPECT_EQ(Key(kStop), kStop);
  EXPECT_FALSE(playback().active());
  Wait(300);
  EXPECT_EQ(StopDelete, 0);
  EXPECT_EQ(Count("TAP_Hdd_Delete"), 0u);
  EXPECT_TRUE(disk().IsFile("/DataFiles/a.rec"));
}

TEST_F(DialogKeys, AreKeysOfTheirOwnOnlyWhileTheDialogIsShown) {
  Start();
  PlayCapturedRecording();
  std::vector<uint32_t> keys = {kConfirm, kPlayList, kStop, kClose};
  keys.insert(keys.end(), std::begin(kSelectionKeys), std::end(kSelectionKeys));
  for (bool normal : {true, false}) {
    for (uint32_t key : keys) {
      SCOPED_TRACE(std::to_string(key) + (normal ? " normal" : " not normal"));
      if (normal) {
        TAP_EnterNormal();
      } else {
        TAP_ExitNormal();
      }
      EXPECT_EQ(emulator().Deliver(EVT_KEY, key, 0), key);
    }
  }
  // With the dialog shown but the host in its normal state, they are passed on as well.
  TAP_EnterNormal();
  Key(Delkey);
  TAP_EnterNormal();
  EXPECT_EQ(emulator().Deliver(EVT_KEY, kConfirm, 0), kConfirm);
  EXPECT_EQ(dialogisActive, 1);
  EXPECT_EQ(StopDelete, 0);
  EXPECT_EQ(Count("TAP_Osd_Create"), 1u);
}

// Host states told by the test, for the states the emulator itself never reports.
uint32_t toldState, toldSubState;
int TellState(uint32_t* state, uint32_t* subState) {
  *state = toldState;
  *subState = toldSubState;
  return 0;
}

// Only state 0 with sub-state 31 is the normal state; in any other the hot keys are passed on,
// and with the dialog shown its own keys are taken.
TEST_F(DialogKeys, TheNormalStateIsTheStateAndTheSubStateTogether) {
  struct Case {
    uint32_t state, subState;
    bool normal;
  };
  const Case cases[] = {{0, 31, true}, {0, 0, false}, {0, 30, false}, {2, 31, false}};
  Start();
  PlayCapturedRecording();
  auto hostGetState = TAP_GetState;
  TAP_GetState = TellState;
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.state) + "/" + std::to_string(c.subState));
    toldState = c.state;
    toldSubState = c.subState;
    EXPECT_EQ(Key(Delkey), c.normal ? 0u : Delkey);
    EXPECT_EQ(dialogisActive, c.normal ? 1 : 0);
    if (c.normal) {
      toldState = 2;  // the dialog is shown: the selection key is the dialog's own
      EXPECT_EQ(Key(kSelectionKeys[0]), 0u);
      toldState = c.state;
      EXPECT_EQ(Key(Delkey), 0u);  // closes it
    }
    EXPECT_EQ(dialogisActive, 0);
  }
  TAP_GetState = hostGetState;
}

TEST_F(DialogKeys, OneKeyForQuickStartAndDeleteServesBoth) {
  Start();
  Startkey = Delkey = 0x10026;
  File("/DataFiles/b.rec", 9000);
  Remember(2, 2000, "b.rec", "/DataFiles");
  EXPECT_EQ(Key(0x10026), 0u);
  EXPECT_EQ(playback().path(), "/DataFiles/b.rec");
  Wait(12);
  ASSERT_EQ(play_state, 1);
  EXPECT_EQ(Count("TAP_Hdd_ChangePlaybackPos"), 1u);

  EXPECT_EQ(Key(0x10026), 0u);
  EXPECT_EQ(dialogisActive, 1);
  EXPECT_EQ(Count("TAP_Hdd_PlayTs"), 1u);
  TAP_EnterNormal();  // a host that reports its normal state with the dialog shown
  EXPECT_EQ(Key(0x10026), 0u);
  EXPECT_EQ(dialogisActive, 0);
  EXPECT_EQ(Count("TAP_Hdd_PlayTs"), 1u);
}

TEST_F(Deletion, RunsStrictlyAfterTheDelayAndDeletesTheSideFiles) {
  Start();
  File("/DataFiles/a.rec.inf", 1);
  File("/DataFiles/a.rec.nav", 1);
  File("/DataFiles/b.rec", 1);
  PlayCapturedRecording();
  Key(Delkey);
  Key(kSelectionKeys[1]);
  EXPECT_EQ(Key(kConfirm), 0u);
  EXPECT_EQ(StopDelete, 1);
  EXPECT_EQ(OpenPL, 0);
  EXPECT_TRUE(emulator().normalState());

  Wait(1);  // the stop key goes out
  auto stop = Calls("TAP_GenerateEvent");
  ASSERT_EQ(stop.size(), 1u);
  EXPECT_EQ(Numbers("TAP_GenerateEvent")[0], (std::vector<int64_t>{256, kStop, kStop}));
  uint32_t sent = stop[0]->tick;
  EXPECT_EQ(deletetick, sent + 200);
  Wait(1);  // the host stops; the record is written while it still names the file
  EXPECT_FALSE(playback().active());
  EXPECT_EQ(play_state, 0);
  auto record = disk().ReadFile("/ProgramFiles/Settings/Tobrin/tb.lst");
  ASSERT_TRUE(record);
  EXPECT_STREQ(record->c_str() + 8, "a.rec");

  Wait(sent + 200 - Tick());
  EXPECT_TRUE(disk().IsFile("/DataFiles/a.rec"));
  EXPECT_EQ(Count("TAP_Hdd_Delete"), 0u);
  Wait(1);
  EXPECT_FALSE(disk().IsFile("/DataFiles/a.rec"));
  EXPECT_FALSE(disk().IsFile("/DataFiles/a.rec.inf"));
  EXPECT_FALSE(disk().IsFile("/DataFiles/a.rec.nav"));
  EXPECT_TRUE(disk().IsFile("/DataFiles/b.rec"));
  EXPECT_EQ(Texts("TAP_Hdd_Delete"), (std::vector<std::string>{"a.rec", "a.rec.inf", "a.rec.nav"}));
  EXPECT_EQ(StopDelete, 0);
  EXPECT_EQ(deletetick, 0u);
  EXPECT_EQ(Count("TAP_GenerateEvent"), 1u);
  EXPECT_FALSE(emulator().fileListOpen());
}

// A delay that ends exactly at the wrap to 0 must not read as "none": the stop key once, and
// the deletion still more than 200 ticks later.
TEST_F(Deletion, ADelayEndingAtTickZeroStillSendsOneStopKey) {
  emu::Options options = test::Options();
  options.tickStart = uint32_t(0) - 200 - options.startDelay - 2;
  Start(options);
  PlayCapturedRecording();
  Key(Delkey);
  Key(kSelectionKeys[1]);
  Key(kConfirm);
  Wait(1);
  ASSERT_EQ(Tick(), uint32_t(0) - 200);
  EXPECT_NE(deletetick, 0u);
  Wait(200);
  EXPECT_EQ(Count("TAP_GenerateEvent"), 1u);
  EXPECT_TRUE(disk().IsFile("/DataFiles/a.rec"));
  Wait(2);
  EXPECT_FALSE(disk().IsFile("/DataFiles/a.rec"));
}

TEST_F(Deletion, ThePlayListKeyConfirmsWithNoSelectedAndReopensTheList) {
  Start();
  PlayCapturedRecording("/DataFiles/Kids/c.rec");
  Key(Delkey);
  ASSERT_EQ(dialogtoggle, 0);
  EXPECT_EQ(Key(kPlayList), 0u);
  EXPECT_FALSE(emulator().fileListOpen());  // the key itself is consumed
  Wait(202);
  EXPECT_FALSE(disk().IsFile("/DataFiles/Kids/c.rec"));
  auto events = Numbers("TAP_GenerateEvent");
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[1], (std::vector<int64_t>{256, kPlayList, kPlayList}));
  EXPECT_FALSE(emulator().fileListOpen());
  EXPECT_EQ(OpenPL, 0);
  Wait(1);
  EXPECT_TRUE(emulator().fileListOpen());
}

TEST_F(Deletion, AFolderThatCannotBeEnteredDeletesNothingAndStillReopensTheList) {
  Start();
  File("/DataFiles/x/a.rec", 5000);
  File("/DataFiles/a.rec", 5000);
  PlayCapturedRecording("/DataFiles/x/a.rec");
  Key(Delkey);
  Key(kPlayList);
  Wait(100);
  std::filesystem::rename(disk().root() + "/DataFiles/x", disk().root() + "/DataFiles/y");
  Wait(105);
  EXPECT_TRUE(disk().IsFile("/DataFiles/y/a.rec"));
  EXPECT_TRUE(disk().IsFile("/DataFiles/a.rec"));
  EXPECT_EQ(Count("TAP_Hdd_Delete"), 0u);
  EXPECT_EQ(StopDelete, 0);
  EXPECT_TRUE(emulator().fileListOpen());
}

// The viewer starts another recording before the deletion runs: it is the confirmed one that goes.
TEST_F(Deletion, ActsOnTheConfirmedFileOnly) {
  Start();
  File("/DataFiles/Other/keep.rec", 5000);
  File("/DataFiles/Other/keep.rec.inf", 1);
  PlayCapturedRecording("/DataFiles/gone.rec");
  Key(Delkey);
  Key(kSelectionKeys[2]);
  Key(kConfirm);
  Wait(2);
  ASSERT_FALSE(playback().active());
  Play("/DataFiles/Other/keep.rec", 100);
  Wait(50);
  ASSERT_EQ(play_state, 1);
  ASSERT_STREQ(LastPlayFile.FileName, "keep.rec");
  Wait(200);
  EXPECT_FALSE(disk().IsFile("/DataFiles/gone.rec"));
  EXPECT_TRUE(disk().IsFile("/DataFiles/Other/keep.rec"));
  EXPECT_TRUE(disk().IsFile("/DataFiles/Other/keep.rec.inf"));
  EXPECT_TRUE(playback().active());
  EXPECT_STREQ(LastPlayFile.FileName, "keep.rec");
}

// A key of the plug-in's own that another plug-in takes never comes back: it is given up at the
// first idle event OWN_KEY_LAPSE ticks after it went out, and not before.
TEST_F(Deletion, AnOwnKeyThatDoesNotComeBackIsGivenUpAfterItsLapse) {
  Start();
  File("/DataFiles/b.rec", 5000);
  PlayCapturedRecording();
  Key(Delkey);
  Key(kPlayList);
  emulator().TakeGeneratedKey(kPlayList);
  Wait(2);
  ASSERT_FALSE(playback().active());
  Play("/DataFiles/b.rec", 100);
  while (StopDelete == 1) Wait(1);
  uint32_t sent = Tick();  // the play-list key went out at this idle event
  ASSERT_EQ(Calls("TAP_GenerateEvent").back()->tick, sent);
  Wait(1);
  EXPECT_TRUE(emulator().fileListOpen());  // taken on its way, and acted on
  Key(0x10001);                            // which the open list takes
  Wait(OWN_KEY_LAPSE - 2);
  ASSERT_EQ(Tick(), sent + OWN_KEY_LAPSE - 1);
  ASSERT_EQ(play_state, 1);
  EXPECT_EQ(Key(Delkey), Delkey);
  Wait(1);
  EXPECT_EQ(Key(Delkey), 0u);
  EXPECT_EQ(dialogisActive, 1);
  Key(kClose);
}

TEST_F(Deletion, AKeyTheFirmwareRefusesIsNotWaitedFor) {
  emu::Options refusing = test::Options();
  refusing.fail["TAP_GenerateEvent"] = {0};
  Start(refusing);
  PlayCapturedRecording();
  Key(Delkey);
  Key(kPlayList);
  Wait(1);
  EXPECT_EQ(OwnKeysQueued, 0u);
  EXPECT_EQ(deletetick, 0u);  // no stop went out: none is waited for
  EXPECT_EQ(StopAttempts, 1);
}

}  // namespace
