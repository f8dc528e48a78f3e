// The idle branch: tracking, end of playback and the resume after a quick start.
#include "app_fixture.h"

namespace {

const char kRecordFile[] = "/ProgramFiles/Settings/Tobrin/tb.lst";

using Tracker = test::App;

TEST_F(Tracker, CapturesARecordingAndAMediaFileFromTheInternalDisk) {
  struct Case {
    const char* path;
    uint32_t mode;
    const char* name;
    const char* folder;
    const char* absolute;
  };
  const Case cases[] = {
      {"/DataFiles/Films/Old/a b.rec", 2, "a b.rec", "/DataFiles/Films/Old",
       "/mnt/hd/DataFiles/Films/Old/a b.rec.inf"},
      {"/MediaFiles/clip.mkv", 6, "clip.mkv", "/MediaFiles", "/mnt/hd/MediaFiles/clip.mkv"},
  };
  Start();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    File(c.path, 3000);
    Play(c.path, 700);
    Wait(20);
    EXPECT_EQ(play_state, 1);
    EXPECT_EQ(LastPlayFile.PlayMode, c.mode);
    EXPECT_STREQ(LastPlayFile.FileName, c.name);
    EXPECT_STREQ(LastPlayFile.Folder, c.folder);
    EXPECT_STREQ(LastAbsFileName, c.absolute);
    EXPECT_EQ(LastTotalBlock, 3000u);
    EXPECT_EQ(LastPlayFile.CurrentBlock, 711);
  }
  // The record is written only when a playback ends.
  EXPECT_FALSE(disk().IsFile(kRecordFile));
}

TEST_F(Tracker, TheEndOfACapturedPlaybackWritesTheRecordOnce) {
  Start();
  File("/DataFiles/a.rec", 40);
  Play("/DataFiles/a.rec");
  Wait(100);  // plays to its end
  EXPECT_EQ(play_state, 0);
  EXPECT_EQ(LastTotalBlock, 0u);
  EXPECT_STREQ(LastAbsFileName, "");
  EXPECT_EQ(Count("TAP_Hdd_Fwrite"), 1u);
  auto bytes = disk().ReadFile(kRecordFile);
  ASSERT_TRUE(bytes);
  ASSERT_EQ(bytes->size(), LASTPLAY_SIZE);
  // The last sample before the end: the host reports no position once it has stopped.
  EXPECT_EQ(static_cast<uint8_t>((*bytes)[0]), 39);
  EXPECT_EQ((*bytes)[4], 2);
  EXPECT_STREQ(bytes->c_str() + 8, "a.rec");
  EXPECT_STREQ(bytes->c_str() + 136, "/DataFiles");
}

TEST_F(Tracker, AGrowingRecordingIsCapturedAgainAtEveryNewTotal) {
  Start();
  File("/DataFiles/live.rec", 1000);
  Play("/DataFiles/live.rec", 0, 3);
  Wait(11);
  uint32_t first = LastTotalBlock;
  Wait(5);
  EXPECT_EQ(LastTotalBlock, first + 15);
  EXPECT_EQ(LastTotalBlock, myplayinfo.totalBlock);
  EXPECT_EQ(play_state, 1);
  EXPECT_STREQ(LastPlayFile.Folder, "/DataFiles");
}

TEST_F(Tracker, AFileOutsideTheInternalDiskIsNeverCaptured) {
  Start();
  Remember(2, 10, "before.rec", "/DataFiles/Before");
  File("/DataFiles/usb.mkv", 50);
  Play("/DataFiles/usb.mkv", 0, 0, true);
  Wait(20);
  EXPECT_EQ(play_state, 0);
  EXPECT_STREQ(LastAbsFileName, "");
  // The record still names the file remembered before.
  EXPECT_EQ(LastPlayFile.PlayMode, 2u);
  EXPECT_STREQ(LastPlayFile.FileName, "before.rec");
  EXPECT_STREQ(LastPlayFile.Folder, "/DataFiles/Before");
  EXPECT_EQ(LastPlayFile.CurrentBlock, 10);
  Wait(100);
  EXPECT_FALSE(disk().IsFile(kRecordFile));
}

TEST_F(Tracker, APlaybackWithoutItsFileRecordIsNotFollowed) {
  Start();
  Remember(2, 77, "before.rec", "/DataFiles");
  File("/DataFiles/a.rec", 50);
  emu::PlayRequest request{"/DataFiles/a.rec"};
  request.noRecord = true;
  ASSERT_TRUE(playback().Start(disk(), request, Tick()));
  Wait(30);
  EXPECT_EQ(play_state, 0);
  EXPECT_EQ(LastPlayFile.CurrentBlock, 77);
  EXPECT_STREQ(LastPlayFile.FileName, "before.rec");
}

// A playback the host does not name may be another file: the captured one is over.
TEST_F(Tracker, APlaybackWithoutItsFileRecordEndsTheCapturedOne) {
  Start();
  PlayCapturedRecording();
  playback().withoutFileRecord = true;
  Wait(1);
  EXPECT_EQ(play_state, 0);
  EXPECT_EQ(LastTotalBlock, 0u);
  EXPECT_STREQ(LastPlayFile.FileName, "a.rec");
  EXPECT_EQ(disk().Size(kRecordFile), 2184);
}

// The captured file's path is compared at every tick rather than copied: each change of file is
// still seen, and the sample's path is held whole again after the capture has cut it.
TEST_F(Tracker, EveryChangeOfFileIsSeenWhileTheSamePathIsOnlyCompared) {
  Start();
  File("/DataFiles/a.rec", 5000);
  File("/DataFiles/Other/b.rec", 5000);
  Play("/DataFiles/a.rec", 1000);
  Wait(15);
  EXPECT_STREQ(AbsFileName, "/mnt/hd/DataFiles/a.rec.inf");
  EXPECT_EQ(LastPlayFile.CurrentBlock, 1006);

  Play("/DataFiles/Other/b.rec", 2000);  // without a stop in between
  Wait(15);
  EXPECT_STREQ(LastAbsFileName, "/mnt/hd/DataFiles/Other/b.rec.inf");
  EXPECT_STREQ(LastPlayFile.Folder, "/DataFiles/Other");
  EXPECT_STREQ(LastPlayFile.FileName, "b.rec");

  playback().Stop();
  Wait(1);
  EXPECT_EQ(play_state, 0);
  Play("/DataFiles/Other/b.rec", 3000);  // the same file again
  Wait(15);
  EXPECT_EQ(play_state, 1);
  EXPECT_STREQ(LastAbsFileName, "/mnt/hd/DataFiles/Other/b.rec.inf");
  EXPECT_STREQ(AbsFileName, "/mnt/hd/DataFiles/Other/b.rec.inf");
  EXPECT_EQ(LastPlayFile.CurrentBlock, 3006);
}

// A name that fills the host's name field without a terminator does not fit the record.
TapFileEntry longEntry;
TapFileRecord longRecord;
int LongNamePlayInfo(TapPlayInfo* info) {
  memset(info, 0, sizeof *info);
  info->playMode = 2;
  info->currentBlock = 500;
  info->totalBlock = 1000;
  info->file = &longRecord;
  return 1;
}

TEST_F(Tracker, ANameWithoutRoomForItsTerminatorIsNotRemembered) {
  Start();
  Remember(2, 77, "before.rec", "/DataFiles");
  static std::string path = "/mnt/hd/DataFiles/" + std::string(128, 'n') + ".inf";
  memset(longRecord.name, 'n', sizeof longRecord.name);
  longEntry.path = path.c_str();
  longRecord.entry = &longEntry;
  TAP_Hdd_GetPlayInfo = LongNamePlayInfo;
  Wait(3);
  EXPECT_EQ(play_state, 0);
  EXPECT_STREQ(LastPlayFile.FileName, "before.rec");
  EXPECT_EQ(LastPlayFile.CurrentBlock, 77);
}

// The resume attempt, for the file the quick start started.
TEST_F(Tracker, ResumeRewindsExceptNearTheEnd) {
  struct Case {
    const char* path;
    int32_t remembered;
    uint32_t total;
    int64_t seek;  // -1: no seek
  };
  const Case cases[] = {
      {"/DataFiles/r.rec", 300, 2000, -1},  // rewound to 0
      {"/DataFiles/r.rec", 301, 2000, 1},
      {"/DataFiles/r.rec", 10000, 11000, 9700},  // 1300 left
      {"/DataFiles/r.rec", 10000, 10800, -1},    // 1100 left
      {"/DataFiles/r.rec", 10000, 10900, 9700},  // 1200 left: not below
      {"/DataFiles/r.rec", 20000, 11000, -1},    // beyond the total: near the end
      {"/DataFiles/r.rec", 11300, 11000, -1},    // at the total
      {"/DataFiles/r.rec", 0, 2000, -1},
      {"/DataFiles/r.rec", -40, 2000, -1},
      {"/MediaFiles/m.avi", 30000, 50000, 24000},
      {"/MediaFiles/m.avi", 30000, 40000, -1},     // 16000 left
      {"/MediaFiles/m.avi", 30000, 41999, -1},     // 17999 left
      {"/MediaFiles/m.avi", 30000, 42000, 24000},  // 18000 left: not below
      {"/MediaFiles/m.avi", 6000, 50000, -1},
      {"/MediaFiles/m.avi", 5000, 50000, -1},  // rewound below 0
      {"/MediaFiles/m.avi", 90000, 50000, -1},
  };
  Start();
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.path) + " from " + std::to_string(c.remembered) + " of " +
                 std::to_string(c.total));
    playback().Stop();
    Wait(1);
    emulator().trace().Clear();
    File(c.path, c.total);
    // As a quick start leaves it: the TAP in the file's folder, the record naming the file.
    std::string path = c.path;
    size_t slash = path.rfind('/');
    emulator().SetCurrentFolder(path.substr(0, slash));
    strcpy(LastPlayFile.FileName, path.substr(slash + 1).c_str());
    ResumeTick = Tick() + 300;
    ResumeBlock = c.remembered;
    Play(c.path);
    Wait(9);  // the host does not report a position yet
    EXPECT_EQ(Count("TAP_Hdd_ChangePlaybackPos"), 0u);
    EXPECT_NE(ResumeTick, 0u);
    EXPECT_EQ(play_state, 0);  // tracking waits for the resume
    Wait(1);
    if (c.remembered <= 0) {
      // Nothing to resume from: the attempt repeats until the window closes.
      EXPECT_NE(ResumeTick, 0u);
      EXPECT_EQ(Count("TAP_Hdd_ChangePlaybackPos"), 0u);
      ResumeTick = 0;
      continue;
    }
    EXPECT_EQ(ResumeTick, 0u);
    auto seeks = Numbers("TAP_Hdd_ChangePlaybackPos");
    if (c.seek < 0) {
      EXPECT_TRUE(seeks.empty());
    } else {
      ASSERT_EQ(seeks.size(), 1u);
      EXPECT_EQ(seeks[0][0], c.seek);
      EXPECT_EQ(Sequence({"TAP_ExitNormal", "TAP_Hdd_ChangePlaybackPos", "TAP_EnterNormal"}),
                (std::vector<std::string>{"TAP_ExitNormal", "TAP_Hdd_ChangePlaybackPos",
                                          "TAP_EnterNormal"}));
    }
    Wait(1);
    // Tracking takes over; a seek beyond the total has ended the playback.
    EXPECT_EQ(play_state, c.seek < c.total ? 1 : 0);
  }
}

// A playback as the host reports it, from records of the test's own: position 0 until told.
TapFileEntry reportedEntries[2];
TapFileRecord reportedRecords[2];
TapPlayInfo reported;
int ReportedPlayInfo(TapPlayInfo* info) {
  *info = reported;
  return 1;
}
void Name(int record, const char* name, const char* path) {
  strcpy(reportedRecords[record].name, name);
  reportedEntries[record].path = path;
  reportedRecords[record].entry = &reportedEntries[record];
}

// Once the first tick found the quick-started file, the ticks after it only look at what plays
// (the mode, the total, the file record); a change of any makes them compare the paths again, and
// so does the tick that would seek. Another file is left where it plays, also one that a host
// names in the same record in place.
TEST_F(Tracker, APendingResumeLooksAgainWheneverThePlaybackChanges) {
  const struct {
    const char* change;
    uint8_t mode;
    uint32_t total;
    int record;    // the record the host reports after the change
    bool renamed;  // record 0 names the other file after the change
    bool atOnce;   // the other file is seen while the host reports no position yet
    int64_t seek;  // -1: no seek
  } cases[] = {
      {"none", 2, 20000, 0, false, false, 4700},
      {"the record", 2, 20000, 1, false, true, -1},
      {"the total", 2, 21000, 0, true, true, -1},
      {"the mode", 6, 20000, 0, true, true, -1},
      {"only the name, in place", 2, 20000, 0, true, false, -1},  // seen at the seek
  };
  Start();
  TAP_Hdd_GetPlayInfo = ReportedPlayInfo;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.change);
    // As a quick start leaves it (the end of the case's playback before wrote the record).
    emulator().SetCurrentFolder("/DataFiles");
    strcpy(LastPlayFile.FileName, "r.rec");
    Name(0, "r.rec.inf", "/mnt/hd/DataFiles/r.rec.inf");
    Name(1, "b.rec.inf", "/mnt/hd/DataFiles/b.rec.inf");
    reported = {};
    reported.playMode = 2;
    reported.totalBlock = 20000;
    reported.file = &reportedRecords[0];
    ResumeTick = Tick() + 300;
    ResumeBlock = 5000;
    Wait(3);
    ASSERT_NE(ResumeTick, 0u);  // the quick-started file, not there yet

    if (c.renamed)
      Name(0, c.mode == 2 ? "b.rec.inf" : "b.avi",
           c.mode == 2 ? "/mnt/hd/DataFiles/b.rec.inf" : "/mnt/hd/DataFiles/b.avi");
    reported.playMode = c.mode;
    reported.totalBlock = c.total;
    reported.file = &reportedRecords[c.record];
    emulator().trace().Clear();
    Wait(1);
    EXPECT_EQ(ResumeTick == 0, c.atOnce);
    reported.currentBlock = 4000;
    Wait(1);
    EXPECT_EQ(ResumeTick, 0u);
    auto seeks = Numbers("TAP_Hdd_ChangePlaybackPos");
    if (c.seek < 0) {
      EXPECT_TRUE(seeks.empty());
      EXPECT_STREQ(LastPlayFile.FileName, c.mode == 2 ? "b.rec" : "b.avi");  // followed
    } else {
      EXPECT_EQ(seeks, (std::vector<std::vector<int64_t>>{{c.seek}}));
    }
    reported = {};
    Wait(1);
  }
}

TEST_F(Tracker, TheResumeWindowCanCloseBeforeTheHostReportsAPosition) {
  emu::Options options = test::Options();
  options.startDelay = 400;
  Start(options);
  File("/DataFiles/r.rec", 20000);
  emulator().SetCurrentFolder("/DataFiles");
  strcpy(LastPlayFile.FileName, "r.rec");
  ResumeTick = Tick() + 300;
  ResumeBlock = 5000;
  Play("/DataFiles/r.rec", 100);
  Wait(299);
  EXPECT_NE(ResumeTick, 0u);
  Wait(1);
  EXPECT_EQ(ResumeTick, 0u);
  Wait(200);
  EXPECT_EQ(Count("TAP_Hdd_ChangePlaybackPos"), 0u);
  EXPECT_EQ(play_state, 1);
  EXPECT_GT(myplayinfo.currentBlock, 100u);
  EXPECT_LT(myplayinfo.currentBlock, 300u);
}

}  // namespace
