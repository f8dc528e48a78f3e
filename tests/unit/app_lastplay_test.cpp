// The last-play record and its file "tb.lst".
#include "app_fixture.h"

namespace {

// Checks how the last-play record goes to its file and back. Image builds the expected bytes
// independently of the plug-in, and the tests compare them with what WriteLastPlay leaves on disk
// or feed them to ReadLastPlay. Both work on the global LastPlayFile and leave the current folder
// at the settings folder.
const char kRecordFile[] = "/ProgramFiles/Settings/Tobrin/tb.lst";

using LastPlay = test::App;

// Layout: block at 0, mode at 4, name at 8, folder at 136, with zeros filling the rest. A block of
// -5 becomes FB FF FF FF.
std::string Image(int32_t block, uint32_t mode, const std::string& name,
                  const std::string& folder) {
  std::string bytes(LASTPLAY_SIZE, '\0');
  for (int i = 0; i < 4; i++) {
    bytes[i] = static_cast<char>(static_cast<uint32_t>(block) >> (8 * i));
    bytes[4 + i] = static_cast<char>(mode >> (8 * i));
  }
  bytes.replace(8, name.size(), name);
  bytes.replace(136, folder.size(), folder);
  return bytes;
}

TEST_F(LastPlay, WithoutFileTheRecordStaysEmpty) {
  Start();
  EXPECT_EQ(LastPlayFile.PlayMode, 0u);
  EXPECT_EQ(LastPlayFile.CurrentBlock, 0);
  EXPECT_STREQ(LastPlayFile.FileName, "");
  EXPECT_FALSE(disk().IsFile(kRecordFile));
}

TEST_F(LastPlay, WritesTheLittleEndianImageIntoANewFile) {
  Start();
  Remember(2, -5, "Film.rec", "/DataFiles/Sub");
  WriteLastPlay();
  EXPECT_EQ(disk().ReadFile(kRecordFile), Image(-5, 2, "Film.rec", "/DataFiles/Sub"));
  ASSERT_EQ(Numbers("TAP_Hdd_Create").size(), 1u);
  EXPECT_EQ(Texts("TAP_Hdd_Create"), std::vector<std::string>{"tb.lst"});
  EXPECT_EQ(Numbers("TAP_Hdd_Create")[0][1], 208);
  EXPECT_EQ(emulator().currentFolder(), "/ProgramFiles/Settings/Tobrin");

  // The second write goes into the same file without creating it again.
  LastPlayFile.CurrentBlock = 70000;
  WriteLastPlay();
  EXPECT_EQ(Count("TAP_Hdd_Create"), 1u);
  EXPECT_EQ(disk().ReadFile(kRecordFile), Image(70000, 2, "Film.rec", "/DataFiles/Sub"));
}

TEST_F(LastPlay, ReadsTheImageAtStartUp) {
  Start();
  ASSERT_TRUE(disk().WriteFile(kRecordFile, Image(123456, 6, "Clip.mkv", "/MediaFiles/Holiday")));
  // The file is put on the disk after Start, so the reading is asked for by hand.
  ReadLastPlay();
  EXPECT_EQ(LastPlayFile.CurrentBlock, 123456);
  EXPECT_EQ(LastPlayFile.PlayMode, 6u);
  EXPECT_STREQ(LastPlayFile.FileName, "Clip.mkv");
  EXPECT_STREQ(LastPlayFile.Folder, "/MediaFiles/Holiday");
  EXPECT_EQ(emulator().currentFolder(), "/ProgramFiles/Settings/Tobrin");
}

// "tb.lst" is outside input: whatever it holds, the record keeps its terminators.
TEST_F(LastPlay, OutsideInputNeverLeavesTheRecordUnterminated) {
  struct Case {
    const char* what;
    std::string bytes;
    uint32_t mode;  // expected afterwards
    size_t nameLength, folderLength;
  };
  // The 500 extra bytes lie behind a whole record and must not change what is read.
  std::string longer = Image(1, 2, "a.rec", "/DataFiles") + std::string(500, 'x');
  // Without terminators each text is cut to leave room for one: 127 characters for the name, 2047
  // for the folder. A file shorter than a record is not taken in part, even where its first bytes
  // are valid.
  const Case cases[] = {
      {"no terminators", std::string(LASTPLAY_SIZE, 'A'), 0x41414141u, 127, 2047},
      {"shorter than a record", Image(1, 2, "a.rec", "/DataFiles").substr(0, 100), 0, 0, 0},
      {"empty", "", 0, 0, 0},
      {"longer than a record", longer, 2, 5, 10},
  };
  Start();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_TRUE(disk().WriteFile(kRecordFile, c.bytes));
    // Clears the result of the case before, so that the zeros expected for short files mean
    // nothing was stored.
    memset(&LastPlayFile, 0, sizeof LastPlayFile);
    ReadLastPlay();
    EXPECT_EQ(LastPlayFile.PlayMode, c.mode);
    EXPECT_EQ(strlen(LastPlayFile.FileName), c.nameLength);
    EXPECT_EQ(strlen(LastPlayFile.Folder), c.folderLength);
  }
}

}  // namespace
