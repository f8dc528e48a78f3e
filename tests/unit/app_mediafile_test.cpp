// PlayMediafile against stand-ins for the firmware's media functions.
#include <array>

#include "app_fixture.h"

namespace {

using MediaFile = test::App;

const char* const kFirmwareNames[] = {"Appl_StartPlaybackMedia", "ApplHdd_SaveWorkFolder",
                                      "ApplHdd_RestoreWorkFolder", "ApplHdd_SetWorkFolder",
                                      "ApplHdd_SelectFolder"};

// What the stand-ins saw, and what SelectFolder and StartPlaybackMedia answer.
struct Seen {
  std::vector<std::string> calls;
  std::array<uint8_t, 16> selectRecord{};
  void* selectPointer = nullptr;
  void* workPointer = nullptr;
  std::string path;
  std::string name;
  // Start values that differ from the expected 0, true and false, so that a call that never came
  // cannot pass for a right one.
  unsigned int start = 99;
  bool a = false, b = true;
  int selectResult = 0;
  int startResult = 0;
} seen;

// The plus sign turns each lambda into a plain function pointer, the type the hook slot holds.
// Such a lambda cannot capture, which is why seen is a global.
void UseStandIns() {
  seen = {};
  test::SetFirmwareHook(
      "ApplHdd_SaveWorkFolder", +[]() -> int {
        seen.calls.push_back("save");
        return 0;
      });
  test::SetFirmwareHook(
      "ApplHdd_RestoreWorkFolder", +[]() -> int {
        seen.calls.push_back("restore");
        return 0;
      });
  test::SetFirmwareHook(
      "ApplHdd_SelectFolder", +[](void* folder, const char* path) -> int {
        seen.calls.push_back("select");
        // Copied before byte 8 is changed below: this is the record as the plug-in prepared it.
        memcpy(seen.selectRecord.data(), folder, 16);
        seen.selectPointer = folder;
        seen.path = path;
        static_cast<uint8_t*>(folder)[8] = 0x5A;  // the firmware fills the record
        return seen.selectResult;
      });
  test::SetFirmwareHook(
      "ApplHdd_SetWorkFolder", +[](void* folder) -> int {
        seen.calls.push_back("set");
        seen.workPointer = folder;
        return 0;
      });
  test::SetFirmwareHook(
      "Appl_StartPlaybackMedia", +[](const char* name, unsigned int start, bool a, bool b) -> int {
        seen.calls.push_back("start");
        seen.name = name;
        seen.start = start;
        seen.a = a;
        seen.b = b;
        return seen.startResult;
      });
}

// The symbol is a pointer variable, so it is read once to reach the 16-byte record it points to.
uint8_t* FirmwareMediaFolder() {
  return *static_cast<uint8_t**>(test::GlobalSymbol("_hddDivxFolder"));
}

// The work folder is saved first and restored last, and the path is "mnt/hd" followed by the
// current folder. The result of the start call is handed back as it is.
TEST_F(MediaFile, SelectsTheCurrentFolderAndStartsTheFile) {
  Start();
  UseStandIns();
  seen.startResult = 0x2A;
  emulator().SetCurrentFolder("/MediaFiles/Holiday");
  EXPECT_EQ(PlayMediafile("beach.mp4"), 0x2A);
  EXPECT_EQ(seen.calls, (std::vector<std::string>{"save", "select", "set", "start", "restore"}));
  EXPECT_EQ(seen.path, "mnt/hd/MediaFiles/Holiday");
  // Four bytes are set and the other twelve are zero.
  std::array<uint8_t, 16> prepared = {0x31, 0xED, 0xCA, 0xBA};
  EXPECT_EQ(seen.selectRecord, prepared);
  EXPECT_EQ(seen.workPointer, seen.selectPointer);
  // The firmware's media folder gets the record as SelectFolder filled it.
  prepared[8] = 0x5A;
  EXPECT_EQ(0, memcmp(FirmwareMediaFolder(), prepared.data(), 16));
  EXPECT_EQ(seen.name, "beach.mp4");
  EXPECT_EQ(seen.start, 0u);
  EXPECT_TRUE(seen.a);
  EXPECT_FALSE(seen.b);
}

TEST_F(MediaFile, AFolderTheFirmwareRefusesStartsNothing) {
  Start();
  UseStandIns();
  seen.selectResult = 9;
  // A pattern to show that the firmware's media folder stays untouched when the selection fails.
  // The work folder is restored all the same.
  memset(FirmwareMediaFolder(), 0xEE, 16);
  EXPECT_EQ(PlayMediafile("beach.mp4"), 9);
  EXPECT_EQ(seen.calls, (std::vector<std::string>{"save", "select", "restore"}));
  for (int i = 0; i < 16; i++) EXPECT_EQ(FirmwareMediaFolder()[i], 0xEE);
}

// "mnt/hd" alone would be the disk's root, where a file of the same name may wait.
TEST_F(MediaFile, AFolderTooLongForTheFolderStackStartsNothing) {
  Start();
  UseStandIns();
  // A path of 252 characters, or 258 with "mnt/hd" in front.
  std::string deep = "/MediaFiles/" + std::string(240, 'd');
  ASSERT_TRUE(disk().MakeFolders(deep));
  emulator().SetCurrentFolder(deep);
  EXPECT_EQ(PlayMediafile("x.mkv"), MEDIA_NO_FOLDER);
  EXPECT_EQ(seen.calls, (std::vector<std::string>{"save", "restore"}));
}

TEST_F(MediaFile, TheRootIsNamedWithItsSeparator) {
  Start();
  UseStandIns();
  emulator().SetCurrentFolder("/");
  EXPECT_EQ(PlayMediafile("x.mkv"), 0);
  EXPECT_EQ(seen.path, "mnt/hd/");
}

// Each missing firmware symbol gives its own result before any firmware function is called.
class MissingSymbol : public test::App, public ::testing::WithParamInterface<int> {};

// The parameter is the index of the symbol taken away and the code is that index plus 2: 0 gives
// 2, 5 gives 7. The second call shows that the answer stays the same once the lookup has failed.
TEST_P(MissingSymbol, GivesItsCodeAndCallsNothing) {
  const char* const symbols[] = {"_Z23Appl_StartPlaybackMediaPKcjbb", "_Z22ApplHdd_SaveWorkFolderv",
                                 "_Z25ApplHdd_RestoreWorkFolderv",    "_Z21ApplHdd_SetWorkFolderPv",
                                 "_Z20ApplHdd_SelectFolderPvPKc",     "_hddDivxFolder"};
  emu::Options options = test::Options();
  options.without.insert(symbols[GetParam()]);
  Start(options);
  EXPECT_EQ(PlayMediafile("beach.mp4"), GetParam() + 2);
  EXPECT_EQ(PlayMediafile("beach.mp4"), GetParam() + 2);
  for (const char* name : kFirmwareNames) EXPECT_EQ(Count(name), 0u) << name;
}

INSTANTIATE_TEST_SUITE_P(EachSymbol, MissingSymbol, ::testing::Range(0, 6));

// The comparison minds case, an empty ending matches every text, and an ending longer than the
// text does not match.
TEST(TextEnd, MatchesTheLastBytesExactly) {
  struct Case {
    const char* str;
    const char* text;
    int result;
  };
  const Case cases[] = {
      {"a.rec", ".rec", 1}, {"a.REC", ".rec", 0}, {"a.rec", "", 1},         {"", "", 1},
      {"rec", ".rec", 0},   {".rec", ".rec", 1},  {"a.rec.inf", ".rec", 0},
  };
  for (const Case& c : cases) EXPECT_EQ(TMS_StrEndsWith(c.str, c.text), c.result) << c.str;
}

using DeleteFile = test::App;

// Side files go with names ending in exactly ".rec" or ".mpg", so those of a.REC stay. For
// gone.rec there is no main file, yet the result is 1 and its side files are removed.
TEST_F(DeleteFile, TakesTheSideFilesOfRecordingsOnly) {
  struct Case {
    const char* name;
    bool main;  // the main file exists at first
    bool sideFilesGo;
  };
  const Case cases[] = {
      {"a.rec", true, true},  {"a.mpg", true, true},     {"a.REC", true, false},
      {"a.mkv", true, false}, {"gone.rec", false, true},
  };
  Start();
  emulator().SetCurrentFolder("/DataFiles");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string path = std::string("/DataFiles/") + c.name;
    if (c.main) File(path, 1);
    File(path + ".inf", 1);
    File(path + ".nav", 1);
    EXPECT_EQ(TMS_Hdd_Delete(c.name), 1);
    EXPECT_FALSE(disk().IsFile(path));
    EXPECT_EQ(disk().IsFile(path + ".inf"), !c.sideFilesGo);
    EXPECT_EQ(disk().IsFile(path + ".nav"), !c.sideFilesGo);
  }
}

// The result tells about the main file alone: the side file is gone although 0 comes back.
TEST_F(DeleteFile, AMainFileTheHostKeepsGivesZero) {
  Start();
  File("/DataFiles/busy.rec/inside", 1);  // a folder with content cannot be removed
  File("/DataFiles/busy.rec.inf", 1);
  emulator().SetCurrentFolder("/DataFiles");
  EXPECT_EQ(TMS_Hdd_Delete("busy.rec"), 0);
  EXPECT_FALSE(disk().IsFile("/DataFiles/busy.rec.inf"));
}

TEST_F(DeleteFile, TheStopKeyIsQueuedAsAKeyEvent) {
  Start();
  EXPECT_EQ(TMS_Hdd_StopTs(), 1);
  EXPECT_EQ(Numbers("TAP_GenerateEvent"),
            (std::vector<std::vector<int64_t>>{{256, 0x1003C, 0x1003C}}));
}

}  // namespace
