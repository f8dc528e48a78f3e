// The hot keys in "tb.ini": read at start-up, held to their range and written back.
#include <cstdio>
#include <cstring>
#include <string>

#include "app/Tobrin.h"
#include "ini_support.h"

namespace {

const char* const kIni = "/ProgramFiles/Settings/Tobrin/tb.ini";

class IniSettings : public test::IniTest {
 protected:
  // Start-up has entered the settings folder when LoadINI runs.
  IniSettings() { StandIn("/ProgramFiles/Settings/Tobrin"); }

  void ExpectBackInTheSettingsFolder() {
    EXPECT_EQ(emulator.currentFolder(), "/ProgramFiles/Settings/Tobrin");
    EXPECT_EQ(TAPDirStackDepth, -1);
    EXPECT_EQ(INIBuffer, nullptr);
    EXPECT_TRUE(emulator.allocations().empty());
  }
};

TEST_F(IniSettings, NoFileAnywhereCreatesOneWithTheKeysInForce) {
  EXPECT_EQ(LoadINI(), 0);
  EXPECT_EQ(Read(kIni), "Startkey=65609\r\nDelkey=65574\r\n");
  EXPECT_EQ(Startkey, 0x10049u);
  EXPECT_EQ(Delkey, 0x10026u);
  ExpectBackInTheSettingsFolder();
}

TEST_F(IniSettings, TheModelDefaultSurvivesOnlyWithoutAFile) {
  Startkey = 0x1003E;  // what start-up sets on a "CRP-2401CI+"
  EXPECT_EQ(LoadINI(), 0);
  EXPECT_EQ(Startkey, 0x1003Eu);
  EXPECT_EQ(Read(kIni), "Startkey=65598\r\nDelkey=65574\r\n");
}

TEST_F(IniSettings, TheModelDefaultGivesWayToAFileWithoutStartkey) {
  Put(kIni, "Delkey=65600\r\n");
  Startkey = 0x1003E;
  EXPECT_EQ(LoadINI(), 1);
  EXPECT_EQ(Startkey, 0x10049u);
  EXPECT_EQ(Delkey, 65600u);
  EXPECT_EQ(Read(kIni), "Delkey=65600\r\nStartkey=65609\r\n");
}

struct ValueCase {
  const char* file;
  uint32_t startkey, delkey;
  const char* written;
};

TEST_F(IniSettings, ValuesAreHeldToTheirRangeAndWrittenBack) {
  const ValueCase cases[] = {
      {"Startkey=65540\r\nDelkey=65600\r\n", 65540, 65600, "Startkey=65540\r\nDelkey=65600\r\n"},
      {"Startkey=0\r\nDelkey=65574\r\n", 65536, 65574, "Startkey=65536\r\nDelkey=65574\r\n"},
      {"Startkey=-5\r\nDelkey=65574\r\n", 65536, 65574, "Startkey=65536\r\nDelkey=65574\r\n"},
      {"Startkey=70000\r\nDelkey=65574\r\n", 65609, 65574, "Startkey=65609\r\nDelkey=65574\r\n"},
      {"Startkey=65a\r\nDelkey=x\r\n", 65609, 65574, "Startkey=65609\r\nDelkey=65574\r\n"},
      {"Startkey=65600\r\nDelkey=65600\r\n", 65600, 65600, "Startkey=65600\r\nDelkey=65600\r\n"},
      {"Startkey=4294967296\r\n", 65536, 65574, "Startkey=65536\r\nDelkey=65574\r\n"},
      {"", 65609, 65574, "\r\nStartkey=65609\r\nDelkey=65574\r\n"},
      {"DELKEY=65537", 65609, 65537, "Delkey=65537\r\nStartkey=65609\r\n"},
  };
  for (const auto& c : cases) {
    Put(kIni, c.file);
    Startkey = 0;
    Delkey = 0;
    EXPECT_EQ(LoadINI(), 1) << c.file;
    EXPECT_EQ(Startkey, c.startkey) << c.file;
    EXPECT_EQ(Delkey, c.delkey) << c.file;
    EXPECT_EQ(Read(kIni), c.written) << c.file;
  }
  ExpectBackInTheSettingsFolder();
}

TEST_F(IniSettings, HundredsOfDigitsGiveAValidKey) {
  const std::string file =
      "Startkey=" + std::string(400, '7') + "\r\nDelkey=" + std::string(400, '0') + "\r\n";
  Put(kIni, file);
  EXPECT_EQ(LoadINI(), 1);
  EXPECT_EQ(Startkey, 65536u);  // beyond 32 bits: -1, moved up to the lower limit
  EXPECT_EQ(Delkey, 65536u);
  // Written over the longer file in place: a line of blanks fills it to its old length.
  std::string text = "Startkey=65536\r\nDelkey=65536\r\n";
  text += std::string(file.size() - text.size() - 2, ' ') + "\r\n";
  EXPECT_EQ(Read(kIni), text);
  // Read again, the blank line is one more line, and the next save leaves the file as it is.
  EXPECT_EQ(LoadINI(), 1);
  EXPECT_EQ(Startkey, 65536u);
  EXPECT_EQ(Read(kIni), text);
}

// An editor's blank or tab behind a key is no reason to write the default over it.
TEST_F(IniSettings, ABlankBehindTheNumberKeepsTheViewersKey) {
  Put(kIni, "Startkey=65600 \r\nDelkey=65601\t\t\r\n");
  EXPECT_EQ(LoadINI(), 1);
  EXPECT_EQ(Startkey, 65600u);
  EXPECT_EQ(Delkey, 65601u);
  EXPECT_EQ(Read(kIni), "Startkey=65600\r\nDelkey=65601\r\n \r\n");
}

// The zero bytes that earlier saves left behind a shorter text are read as its end, and the next
// start makes them a blank line: the file is text again.
TEST_F(IniSettings, AZeroTailFromAnEarlierSaveBecomesText) {
  const std::string text = "Startkey=65600\r\nDelkey=65601\r\n";
  Put(kIni, text + std::string(11, '\0'));
  EXPECT_EQ(LoadINI(), 1);
  EXPECT_EQ(Startkey, 65600u);
  EXPECT_EQ(Delkey, 65601u);
  EXPECT_EQ(Read(kIni), text + std::string(9, ' ') + "\r\n");
}

TEST_F(IniSettings, AViewersFileKeepsEveryOtherLineByteForByte) {
  Put(kIni,
      "[Tobrin]\r\n"
      "; quick start: 65609 is the blue key\r\n"
      "#Startkey=65540\r\n"
      "StartKey=70000\r\n"
      "\r\n"
      "Other=abc\n"
      "  indented = 1\n"
      "Delkey=x\r\n"
      "\xE4\xF6\xFC=\x01\x7F\r\n");
  const std::string expected =
      "[Tobrin]\r\n"
      "; quick start: 65609 is the blue key\r\n"
      "#Startkey=65540\r\n"
      "Startkey=65609\r\n"
      "\r\n"
      "Other=abc\n"
      "  indented = 1\n"
      "Delkey=65574\r\n"
      "\xE4\xF6\xFC=\x01\x7F\r\n";
  EXPECT_EQ(LoadINI(), 1);
  EXPECT_EQ(Read(kIni), expected);
  EXPECT_EQ(LoadINI(), 1);  // a second start changes nothing more
  EXPECT_EQ(Read(kIni), expected);
}

TEST_F(IniSettings, TheTailOfALongerKeyCountsAsTheKey) {
  Put(kIni, "MyDelkey=65541\r\nDelkey=65542\r\n");
  EXPECT_EQ(LoadINI(), 1);
  EXPECT_EQ(Delkey, 65541u);
  EXPECT_EQ(Read(kIni), "MyDelkey=65541\r\nDelkey=65542\r\nStartkey=65609\r\n");
}

TEST_F(IniSettings, ALastLineWithoutLineEndIsEndedOnce) {
  Put(kIni, "# keys\nStartkey=65540\nDelkey=65541");
  EXPECT_EQ(LoadINI(), 1);
  EXPECT_EQ(Delkey, 65541u);
  EXPECT_EQ(Read(kIni), "# keys\nStartkey=65540\nDelkey=65541\r\n");
  EXPECT_EQ(LoadINI(), 1);
  EXPECT_EQ(Read(kIni), "# keys\nStartkey=65540\nDelkey=65541\r\n");
}

// CR line ends of the viewer's file meet CR LF lines appended by the plug-in; the keys and the
// lines between them must survive every later start.
TEST_F(IniSettings, LoneCrLineEndsStayStableAcrossStarts) {
  Put(kIni, "; c\rStartkey=65540\r");
  EXPECT_EQ(LoadINI(), 1);
  EXPECT_EQ(Read(kIni), "; c\rStartkey=65540\rDelkey=65574\r\n");
  EXPECT_EQ(LoadINI(), 1);
  EXPECT_EQ(Startkey, 65540u);
  EXPECT_EQ(Read(kIni), "; c\rStartkey=65540\rDelkey=65574\r\n");

  Put(kIni, "Startkey=65540\r; note\r\nDelkey=65541\r\n");
  EXPECT_EQ(LoadINI(), 1);
  EXPECT_EQ(Startkey, 65540u);
  EXPECT_EQ(Read(kIni), "Startkey=65540\r; note\r\nDelkey=65541\r\n");
}

TEST_F(IniSettings, AFileFoundElsewhereIsRewrittenWhereItWasFound) {
  const char* const places[] = {
      "/ProgramFiles/Settings/tb/tb.ini",
      "/ProgramFiles/Settings/tb.ini",
      "/ProgramFiles/tb.ini",
  };
  for (const char* path : places) {
    Put(path, "Startkey=65540\r\n");
    EXPECT_EQ(LoadINI(), 1) << path;
    EXPECT_EQ(Startkey, 65540u) << path;
    EXPECT_EQ(Read(path), "Startkey=65540\r\nDelkey=65574\r\n") << path;
    EXPECT_FALSE(emulator.disk().IsFile(kIni)) << path;
    ASSERT_EQ(std::remove((emulator.disk().root() + path).c_str()), 0);
  }
  ExpectBackInTheSettingsFolder();
}

// A file that exists but is not read whole keeps every byte; the keys are still valid.
TEST_F(IniSettings, AFileThatCannotBeReadWholeIsNotRewritten) {
  const char bytes[] = "Startkey=65540\r\n\0Delkey=65541\r\n; note\r\n";
  const std::string withZero(bytes, sizeof bytes - 1);
  Put(kIni, withZero);
  EXPECT_EQ(LoadINI(), 1);
  EXPECT_EQ(Startkey, 65540u);  // from the text before the zero byte
  EXPECT_EQ(Delkey, 0x10026u);
  EXPECT_EQ(Read(kIni), withZero);
  EXPECT_EQ(Calls("TAP_Hdd_Delete"), 0u);
  ExpectBackInTheSettingsFolder();
}

TEST_F(IniSettings, AFileLargerThanMemoryAllowsIsNotRewritten) {
  const std::string big = "Startkey=65540\r\n; " + std::string(100000, 'c') + "\r\n";
  Put(kIni, big);
  emulator.failAlloc = [](uint32_t size) { return size > 4096; };
  Startkey = 0x1003E;
  EXPECT_EQ(LoadINI(), 1);
  EXPECT_EQ(Startkey, 0x10049u);  // the defaults of a file that exists
  EXPECT_EQ(Delkey, 0x10026u);
  EXPECT_EQ(Read(kIni), big);
  EXPECT_EQ(Calls("TAP_Hdd_Delete"), 0u);
  ExpectBackInTheSettingsFolder();
}

// A read that stops short leaves a buffer with part of the text: saving it would lose the rest.
uint32_t (*realFread)(void*, uint32_t, uint32_t, TapFile*);
uint32_t ShortFread(void* buf, uint32_t size, uint32_t count, TapFile* file) {
  realFread(buf, size / 2, count, file);
  return 0;
}

TEST_F(IniSettings, AShortReadIsNotSaved) {
  const std::string file = "Startkey=65540\r\n; a note the viewer wrote\r\nDelkey=65541\r\n";
  for (const char* path : {kIni, "/ProgramFiles/tb.ini"}) {
    Put(path, file);
    realFread = TAP_Hdd_Fread;
    TAP_Hdd_Fread = ShortFread;
    EXPECT_EQ(LoadINI(), 1) << path;
    TAP_Hdd_Fread = realFread;
    EXPECT_EQ(Startkey, 65540u);
    EXPECT_EQ(Read(path), file) << path;
    EXPECT_FALSE(emulator.disk().IsFile("/ProgramFiles/tb.ini") && path == kIni);
    ExpectBackInTheSettingsFolder();
    ASSERT_EQ(std::remove((emulator.disk().root() + path).c_str()), 0);
  }
}

TEST_F(IniSettings, AnEntryThatCannotBeOpenedLeavesNoStrayFile) {
  ASSERT_TRUE(emulator.disk().MakeFolders(kIni));
  EXPECT_EQ(LoadINI(), 1);
  EXPECT_EQ(Startkey, 0x10049u);
  EXPECT_FALSE(emulator.disk().IsFile("/ProgramFiles/tb.ini"));
  EXPECT_TRUE(emulator.disk().IsFolder(kIni));
  ExpectBackInTheSettingsFolder();
}

}  // namespace
