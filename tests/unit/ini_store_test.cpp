// The INI file store: the folder search, reading a file whole, saving, closing.
#include <cstring>
#include <ostream>
#include <vector>

#include "ini_support.h"
#include "plugin_state.h"

namespace {

class IniStore : public test::IniTest {};

const char* const kPF = "/ProgramFiles";
const char* const kSettings = "/ProgramFiles/Settings";
const char* const kApp = "/ProgramFiles/Settings/tb";

struct SearchCase {
  const char* name;
  std::vector<std::string> holders;  // folders that hold "x.ini"
  const char* appName;
  int code;
  const char* folderAfter;  // where the TAP stands afterwards
};

void PrintTo(const SearchCase& c, std::ostream* out) { *out << c.name; }

class IniSearch : public test::IniTest, public ::testing::WithParamInterface<SearchCase> {};

TEST_P(IniSearch, FindsTheFolderOfHighestPriority) {
  const SearchCase& c = GetParam();
  ASSERT_TRUE(emulator.disk().MakeFolders(kApp));
  for (const auto& folder : c.holders) Put(folder + "/x.ini", "a=1\r\n");
  StandIn("/DataFiles");

  EXPECT_EQ(INILocateFile("x.ini", c.appName), c.code);
  EXPECT_EQ(emulator.currentFolder(), c.folderAfter);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, IniSearch,
    ::testing::Values(
        SearchCase{"Nowhere", {}, "tb", INI_LOC_NONE, "/DataFiles"},
        SearchCase{"ProgramFilesOnly", {kPF}, "tb", INI_LOC_PROGRAMFILES, kPF},
        SearchCase{
            "SettingsBeatsProgramFiles", {kPF, kSettings}, "tb", INI_LOC_SETTINGS, kSettings},
        SearchCase{"AppBeatsAll", {kPF, kSettings, kApp}, "tb", INI_LOC_APP, kApp},
        SearchCase{"AppOnly", {kApp}, "tb", INI_LOC_APP, kApp},
        SearchCase{"CurrentBeatsAll",
                   {"/DataFiles", kSettings, kApp},
                   "tb",
                   INI_LOC_CURRENT,
                   "/DataFiles"},
        SearchCase{"EmptyAppNameNotSearched", {kApp}, "", INI_LOC_NONE, "/DataFiles"},
        SearchCase{
            "NullAppNameNotSearched", {kSettings, kApp}, nullptr, INI_LOC_SETTINGS, kSettings},
        SearchCase{"AbsoluteAppNameNotSearched", {kApp}, kApp, INI_LOC_NONE, "/DataFiles"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(IniStore, AFileInTheCurrentFolderTakesOneTestAndNoFolderChange) {
  Put("/DataFiles/x.ini", "a=1\r\n");
  Put("/ProgramFiles/Settings/x.ini", "a=2\r\n");
  StandIn("/DataFiles");
  emulator.trace().Clear();

  EXPECT_EQ(INILocateFile("x.ini", "tb"), INI_LOC_CURRENT);
  EXPECT_EQ(Calls("TAP_Hdd_Exist"), 1u);
  EXPECT_EQ(emulator.trace().calls().size(), 1u);
  EXPECT_EQ(INILocateFile(nullptr, "tb"), INI_LOC_NONE);
}

struct SizeCase {
  size_t length;
  uint32_t bufferSize;
};

void PrintTo(const SizeCase& c, std::ostream* out) { *out << c.length << " bytes"; }

class IniBufferSize : public test::IniTest, public ::testing::WithParamInterface<SizeCase> {};

TEST_P(IniBufferSize, IsTheMultipleOf512BelowTheLengthPlus1024) {
  std::string text(GetParam().length, 'x');
  if (!text.empty()) text.back() = '\n';
  Put("/DataFiles/x.ini", text);
  StandIn("/DataFiles");

  EXPECT_EQ(INIOpenFile("x.ini", "tb"), INI_LOC_CURRENT);
  EXPECT_EQ(BufferSize, GetParam().bufferSize);
  EXPECT_EQ(Text(), text.empty() ? "\r\n" : text);
}

INSTANTIATE_TEST_SUITE_P(Lengths, IniBufferSize,
                         ::testing::Values(SizeCase{0, 1024}, SizeCase{100, 1024},
                                           SizeCase{511, 1024}, SizeCase{512, 1536},
                                           SizeCase{1023, 1536}, SizeCase{5000, 5632}),
                         [](const auto& info) { return std::to_string(info.param.length); });

TEST_F(IniStore, AMissingFileGivesAnEmpty512ByteBuffer) {
  StandIn("/DataFiles");
  EXPECT_EQ(INIOpenFile("x.ini", "tb"), INI_LOC_NEW);
  ASSERT_NE(INIBuffer, nullptr);
  EXPECT_EQ(BufferSize, 512u);
  EXPECT_EQ(std::string(INIBuffer, 512), std::string(512, '\0'));
  EXPECT_EQ(emulator.currentFolder(), "/DataFiles");
}

TEST_F(IniStore, ALastLineWithoutLineEndGetsCrLf) {
  struct {
    const char* file;
    const char* text;
  } cases[] = {
      {"a=1", "a=1\r\n"}, {"a=1\r\nb=2", "a=1\r\nb=2\r\n"}, {"a=1\n", "a=1\n"}, {"a=1\r", "a=1\r"},
      {"\n", "\n"},
  };
  StandIn("/DataFiles");
  for (const auto& c : cases) {
    Put("/DataFiles/x.ini", c.file);
    EXPECT_EQ(INIOpenFile("x.ini", "tb"), INI_LOC_CURRENT) << c.file;
    EXPECT_EQ(Text(), c.text);
    INICloseFile();
  }
}

TEST_F(IniStore, OpenReadsInTheFolderFoundAndReturns) {
  Put("/ProgramFiles/Settings/tb/x.ini", "a=1\r\n");
  StandIn("/DataFiles");
  emulator.trace().Clear();

  EXPECT_EQ(INIOpenFile("x.ini", "tb"), INI_LOC_APP);
  EXPECT_EQ(Text(), "a=1\r\n");
  EXPECT_EQ(emulator.currentFolder(), "/DataFiles");
  EXPECT_EQ(TAPDirStackDepth, -1);
  auto opens = emulator.trace().Named("TAP_Hdd_Fopen");
  ASSERT_EQ(opens.size(), 1u);
  EXPECT_EQ(opens[0]->args[0].text, "x.ini");
}

TEST_F(IniStore, OpenClosesABufferStillOpen) {
  StandIn("/DataFiles");
  ASSERT_EQ(INIOpenFile("x.ini", "tb"), INI_LOC_NEW);
  ASSERT_EQ(INIOpenFile("x.ini", "tb"), INI_LOC_NEW);
  EXPECT_EQ(emulator.allocations().size(), 1u);
}

// A text the plug-in cannot hold whole is reported as not read, whatever part of it is held.
TEST_F(IniStore, AFileThatCannotBeReadWholeGivesZero) {
  StandIn("/DataFiles");
  struct {
    const char* name;
    std::string file;
    const char* held;  // the text in the buffer after the open
  } cases[] = {
      {"zero byte inside", std::string("a=1\r\n\0b=2\r\n", 11), "a=1\r\n"},
      {"zero byte first", std::string("\0a=1\r\n", 6), "\r\n"},
      {"text behind zero bytes", std::string("a=1\r\n\0\0\0b", 9), "a=1\r\n"},
  };
  for (const auto& c : cases) {
    Put("/DataFiles/x.ini", c.file);
    EXPECT_EQ(INIOpenFile("x.ini", "tb"), INI_LOC_NONE) << c.name;
    EXPECT_EQ(Text(), c.held) << c.name;
    EXPECT_EQ(emulator.currentFolder(), "/DataFiles");
    INICloseFile();
  }
}

// The tail that earlier saves left behind a shorter text: the text ends at the first zero byte.
TEST_F(IniStore, ZeroBytesAloneAfterTheTextAreItsEnd) {
  StandIn("/DataFiles");
  struct {
    std::string file;
    const char* text;
  } cases[] = {
      {std::string("a=1\r\n\0\0\0", 8), "a=1\r\n"},
      {std::string("a=1\0", 4), "a=1\r\n"},
      {std::string("\0\0", 2), "\r\n"},
  };
  for (const auto& c : cases) {
    Put("/DataFiles/x.ini", c.file);
    EXPECT_EQ(INIOpenFile("x.ini", "tb"), INI_LOC_CURRENT) << c.text;
    EXPECT_EQ(Text(), c.text);
    INICloseFile();
  }
}

TEST_F(IniStore, AFailedAllocationGivesZeroAndNoBuffer) {
  Put("/ProgramFiles/Settings/x.ini", std::string(3000, 'x'));
  StandIn("/DataFiles");
  emulator.failAlloc = [](uint32_t) { return true; };

  EXPECT_EQ(INIOpenFile("x.ini", "tb"), INI_LOC_NONE);
  EXPECT_EQ(INIBuffer, nullptr);
  EXPECT_EQ(BufferSize, 0u);
  EXPECT_EQ(Calls("TAP_Hdd_Fclose"), 1u);
  EXPECT_EQ(emulator.currentFolder(), "/DataFiles");

  EXPECT_EQ(INIOpenFile("missing.ini", "tb"), INI_LOC_NONE);
  EXPECT_EQ(INIBuffer, nullptr);
}

// A length near 4 GiB must not wrap the buffer size to a small block that the read overruns.
TEST_F(IniStore, ALengthThatWouldWrapTheSizeIsRefused) {
  ASSERT_TRUE(emulator.disk().MakeSparseFile("/DataFiles/x.ini", 0xFFFFFF00ll));
  StandIn("/DataFiles");

  EXPECT_EQ(INIOpenFile("x.ini", "tb"), INI_LOC_NONE);
  EXPECT_EQ(INIBuffer, nullptr);
  EXPECT_EQ(Calls("TAP_MemAlloc"), 0u);
  EXPECT_EQ(Calls("TAP_Hdd_Fread"), 0u);
}

TEST_F(IniStore, AnEntryThatIsNoFileGivesZero) {
  ASSERT_TRUE(emulator.disk().MakeFolders("/DataFiles/x.ini"));
  StandIn("/DataFiles");
  EXPECT_EQ(INIOpenFile("x.ini", "tb"), INI_LOC_NONE);
  EXPECT_EQ(INIBuffer, nullptr);
  EXPECT_EQ(emulator.currentFolder(), "/DataFiles");
}

struct SaveCase {
  const char* name;
  int code;
  const char* folder;  // where the file goes
};

void PrintTo(const SaveCase& c, std::ostream* out) { *out << c.name; }

class IniSave : public test::IniTest, public ::testing::WithParamInterface<SaveCase> {};

TEST_P(IniSave, WritesTheTextIntoTheFolderOfTheCode) {
  StandIn("/DataFiles");
  Hold("a=1\r\nb=2\r\n", 1024);

  EXPECT_EQ(INISaveFile("x.ini", GetParam().code, "tb"), 1);
  EXPECT_EQ(Read(std::string(GetParam().folder) + "/x.ini"), "a=1\r\nb=2\r\n");
  EXPECT_EQ(emulator.currentFolder(), "/DataFiles");
  EXPECT_EQ(TAPDirStackDepth, -1);
  EXPECT_EQ(Text(), "a=1\r\nb=2\r\n");  // the buffer stays open
}

INSTANTIATE_TEST_SUITE_P(
    Codes, IniSave,
    ::testing::Values(SaveCase{"None", INI_LOC_NONE, kPF}, SaveCase{"New", INI_LOC_NEW, kPF},
                      SaveCase{"Current", INI_LOC_CURRENT, "/DataFiles"},
                      SaveCase{"AppCreatesItsFolders", INI_LOC_APP, kApp},
                      SaveCase{"SettingsCreatesItsFolder", INI_LOC_SETTINGS, kSettings},
                      SaveCase{"ProgramFiles", INI_LOC_PROGRAMFILES, kPF}),
    [](const auto& info) { return std::string(info.param.name); });

// Nothing is deleted or made anew: one write over the old file, a shorter text followed by a
// line of blanks up to the old length.
TEST_F(IniStore, SaveWritesOverTheOldFileInPlace) {
  StandIn("/DataFiles");
  const std::string old = "a much longer old text\r\nwith lines\r\n";
  for (uint32_t size : {512u, 16u + 1}) {
    SCOPED_TRACE(size);
    Put("/DataFiles/x.ini", old);
    // A buffer shorter than the file takes a block of the file's length for the write.
    Hold("a=1\r\n", size);
    emulator.trace().Clear();
    EXPECT_EQ(INISaveFile("x.ini", INI_LOC_CURRENT, "tb"), 1);
    EXPECT_EQ(Read("/DataFiles/x.ini"), "a=1\r\n" + std::string(old.size() - 7, ' ') + "\r\n");
    EXPECT_EQ(std::string(INIBuffer, size), "a=1\r\n" + std::string(size - 5, '\0'));
    std::vector<std::string> fileCalls;
    for (const auto& call : emulator.trace().calls()) {
      if (call.name == "TAP_Hdd_Delete" || call.name == "TAP_Hdd_Create" ||
          call.name == "TAP_Hdd_Fopen" || call.name == "TAP_Hdd_Fwrite")
        fileCalls.push_back(call.name);
    }
    EXPECT_EQ(fileCalls, (std::vector<std::string>{"TAP_Hdd_Fopen", "TAP_Hdd_Fwrite"}));
    EXPECT_EQ(emulator.allocations().size(), 1u);  // only the buffer: the block is released
  }
  // A missing file is made as a plain file and holds the text alone.
  Hold("b=2\r\n", 512);
  EXPECT_EQ(INISaveFile("y.ini", INI_LOC_CURRENT, "tb"), 1);
  EXPECT_EQ(Read("/DataFiles/y.ini"), "b=2\r\n");
  auto creates = emulator.trace().Named("TAP_Hdd_Create");
  ASSERT_EQ(creates.size(), 1u);
  EXPECT_EQ(creates[0]->args[1].number, ATTR_NORMAL);
}

// The file stays text whatever is left of the old one: tools read it as text, and a line the
// viewer adds behind the padding counts.
TEST_F(IniStore, TheRestOfALongerFileBecomesABlankLine) {
  StandIn("/DataFiles");
  const struct {
    size_t left;  // bytes of the old file behind the new text
    const char* rest;
  } cases[] = {{1, "\n"}, {2, "\r\n"}, {3, " \r\n"}, {12, "          \r\n"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.left);
    Put("/DataFiles/x.ini", "a=1\r\n" + std::string(c.left, 'x'));
    Hold("a=1\r\n", 512);
    ASSERT_EQ(INISaveFile("x.ini", INI_LOC_CURRENT, "tb"), 1);
    EXPECT_EQ(Read("/DataFiles/x.ini"), std::string("a=1\r\n") + c.rest);

    Put("/DataFiles/x.ini", Read("/DataFiles/x.ini") + "b=2\r\n");
    ASSERT_EQ(INIOpenFile("x.ini", "tb"), INI_LOC_CURRENT);
    EXPECT_EQ(INIGetInt("a", 0, 0, 10), 1);
    EXPECT_EQ(INIGetInt("b", 0, 0, 10), 2);
    INICloseFile();
  }
}

// A save that fails must not cost the viewer the file it replaces: the text is written over it
// in place, with nothing deleted first, whatever its length.
TEST(IniSaveFailures, TheOldFileStaysUnlessTheNewTextIsWritten) {
  const char* old = "a=1\r\nb=2\r\n";
  const struct {
    const char* call;
    const char* text;
    int result;
    std::string file;
  } cases[] = {
      {"TAP_Hdd_Fwrite", "a=3\r\nb=4\r\n", 0, old},
      {"TAP_Hdd_Fopen", "a=3\r\nb=4\r\n", 0, old},
      {"TAP_Hdd_Create", "a=3\r\nb=4\r\n", 1, "a=3\r\nb=4\r\n"},
      {"TAP_Hdd_Delete", "a=3\r\nb=40\r\n", 1, "a=3\r\nb=40\r\n"},
      {"TAP_Hdd_Fwrite", "a=3\r\n", 0, old},
      {"TAP_Hdd_Fopen", "a=3\r\n", 0, old},
      {"TAP_Hdd_Create", "a=3\r\n", 1, "a=3\r\n   \r\n"},
      {"TAP_Hdd_Delete", "a=3\r\n", 1, "a=3\r\n   \r\n"},
  };
  for (const auto& c : cases) {
    // Each receiver is new: the plug-in's cached firmware addresses must not point into the last.
    test::LoadedPlugin().Restore();
    emu::Options options = test::Options();
    options.fail[c.call] = {0};
    emu::Emulator emulator(options);
    emulator.Start(test::StartWithoutMain);
    ASSERT_TRUE(emulator.disk().WriteFile("/DataFiles/x.ini", old));
    emulator.SetCurrentFolder("/DataFiles");
    BufferSize = 512;
    INIBuffer = static_cast<char*>(TAP_MemAlloc(BufferSize));
    memset(INIBuffer, 0, BufferSize);
    strcpy(INIBuffer, c.text);

    EXPECT_EQ(INISaveFile("x.ini", INI_LOC_CURRENT, nullptr), c.result) << c.call;
    EXPECT_EQ(emulator.disk().ReadFile("/DataFiles/x.ini"), c.file) << c.call;
    INICloseFile();
  }
}

TEST_F(IniStore, SaveRefusesWithoutTouchingTheDisk) {
  StandIn("/DataFiles");
  EXPECT_EQ(INISaveFile("x.ini", INI_LOC_CURRENT, "tb"), 0);  // nothing open
  Hold("a=1\r\n", 512);
  emulator.trace().Clear();
  EXPECT_EQ(INISaveFile("x.ini", INI_LOC_APP, ""), 0);
  EXPECT_EQ(INISaveFile("x.ini", INI_LOC_APP, nullptr), 0);
  EXPECT_EQ(INISaveFile("x.ini", 6, "tb"), 0);
  EXPECT_EQ(INISaveFile("x.ini", 7, "tb"), 0);
  EXPECT_EQ(INISaveFile("x.ini", -1, "tb"), 0);
  EXPECT_EQ(INISaveFile(nullptr, INI_LOC_CURRENT, "tb"), 0);
  EXPECT_TRUE(emulator.trace().calls().empty());
  EXPECT_FALSE(emulator.disk().IsFile("/DataFiles/x.ini"));
}

TEST_F(IniStore, SaveIntoAFolderThatCannotBeEnteredGivesZero) {
  StandIn("/DataFiles");
  Put("/ProgramFiles/Settings", "a file, not a folder");
  Hold("a=1\r\n", 512);

  EXPECT_EQ(INISaveFile("x.ini", INI_LOC_SETTINGS, "tb"), 0);
  EXPECT_EQ(INISaveFile("x.ini", INI_LOC_APP, "tb"), 0);
  EXPECT_EQ(emulator.currentFolder(), "/DataFiles");
  EXPECT_EQ(TAPDirStackDepth, -1);
  EXPECT_EQ(Calls("TAP_Hdd_Delete"), 0u);
}

TEST_F(IniStore, CloseReleasesTheBufferOnce) {
  StandIn("/DataFiles");
  ASSERT_EQ(INIOpenFile("x.ini", "tb"), INI_LOC_NEW);
  INICloseFile();
  EXPECT_EQ(INIBuffer, nullptr);
  EXPECT_EQ(BufferSize, 0u);
  EXPECT_TRUE(emulator.allocations().empty());
  INICloseFile();
  EXPECT_EQ(Calls("TAP_MemFree"), 1u);
}

}  // namespace
