// Folder navigation against the emulated firmware.
#include "hdd/hdd.h"

#include <gtest/gtest.h>

#include <cstring>

#include "support.h"

using test::CallArgs;
using Strings = std::vector<std::vector<std::string>>;

namespace {

struct Folders : ::testing::TestWithParam<int32_t> {
  emu::Emulator emulator{[] {
    auto options = test::Options();
    options.chdirSuccess = GetParam();
    return options;
  }()};
  void SetUp() override {
    emulator.disk().MakeFolders("/ProgramFiles/Settings/Tobrin");
    emulator.Start(test::IdleInit);
  }
};

TEST_P(Folders, FirstCallProbesTheSuccessValueEvenForANullName) {
  EXPECT_EQ(HDD_ChangeDir(nullptr), 0);
  // Push (no host call), the probe, and the pop back to where the TAP was.
  EXPECT_EQ(CallArgs(emulator, "TAP_Hdd_ChangeDir"),
            (Strings{{"/ProgramFiles"}, {"/ProgramFiles"}}));
  EXPECT_EQ(TAPDirStackDepth, -1);
}

TEST_P(Folders, ResultIsOneForAnExistingFolderAndZeroForAMissingOne) {
  EXPECT_EQ(HDD_ChangeDir("/DataFiles/missing"), 0);
  EXPECT_EQ(emulator.currentFolder(), "/ProgramFiles");
  EXPECT_EQ(HDD_ChangeDir("/ProgramFiles/Settings"), 1);
  EXPECT_EQ(HDD_ChangeDir("Tobrin"), 1);
  EXPECT_EQ(emulator.currentFolder(), "/ProgramFiles/Settings/Tobrin");
  EXPECT_EQ(HDD_ChangeDir("missing"), 0);
}

INSTANTIATE_TEST_SUITE_P(SuccessValue, Folders, ::testing::Values(0, 1));

struct Stack : ::testing::Test {
  emu::Emulator emulator{test::Options()};
  void SetUp() override {
    emulator.disk().MakeFolders("/ProgramFiles/Settings/Tobrin");
    emulator.Start(test::IdleInit);
  }
};

TEST_F(Stack, PushChangeAndPopReturnsToTheFolder) {
  ASSERT_EQ(HDD_ChangeDir("/ProgramFiles/Settings/Tobrin"), 1);
  EXPECT_EQ(HDD_TAP_PushDir(), 1);
  EXPECT_STREQ(TAPDirStack[0], "/ProgramFiles/Settings/Tobrin");
  ASSERT_EQ(HDD_ChangeDir("/DataFiles"), 1);
  EXPECT_EQ(HDD_TAP_PopDir(), 1);
  EXPECT_EQ(emulator.currentFolder(), "/ProgramFiles/Settings/Tobrin");
}

TEST_F(Stack, PushChangeAndPopReturnsToTheRoot) {
  emulator.SetCurrentFolder("/");
  ASSERT_STREQ(emulator.task().currentFolder->path, "/mnt/hd");
  EXPECT_EQ(HDD_TAP_PushDir(), 1);
  ASSERT_EQ(HDD_ChangeDir("/ProgramFiles"), 1);
  EXPECT_EQ(HDD_TAP_PopDir(), 1);
  EXPECT_EQ(emulator.currentFolder(), "/");
}

TEST_F(Stack, SeventeenthPushFailsAndKeepsTheDepth) {
  for (int i = 0; i < 16; i++) EXPECT_EQ(HDD_TAP_PushDir(), 1) << i;
  EXPECT_EQ(HDD_TAP_PushDir(), 0);
  EXPECT_EQ(TAPDirStackDepth, 15);
}

TEST_F(Stack, PopOnAnEmptyStackChangesNothing) {
  size_t calls = emulator.trace().calls().size();
  EXPECT_EQ(HDD_TAP_PopDir(), 0);
  EXPECT_EQ(emulator.trace().calls().size(), calls);
}

TEST_F(Stack, FolderPathsThatDoNotFitOrLackThePrefixAreRefused) {
  std::string longest = "/mnt/hd/" + std::string(TAPDIR_MAX - 2, 'x');  // 199 characters after
  std::string tooLong = longest + "x";
  const struct {
    const char* path;
    const char* expected;
  } cases[] = {
      {longest.c_str(), longest.c_str() + 7},
      {tooLong.c_str(), ""},
      {"/mnt/h", ""},
      {"/mnt/hd", "/"},  // the root
  };
  for (const auto& c : cases) {
    emulator.task().currentFolder->path = c.path;
    char dest[TAPDIR_MAX];
    memset(dest, '?', sizeof dest);
    EXPECT_EQ(HDD_TAP_GetCurrentDir(dest), 0) << c.path;
    EXPECT_STREQ(dest, c.expected) << c.path;
  }
}

TEST_F(Stack, NullFolderRecordLeavesTheDestinationAsItWas) {
  emulator.task().currentFolder = nullptr;
  char dest[TAPDIR_MAX] = "kept";
  EXPECT_EQ(HDD_TAP_GetCurrentDir(dest), 0);
  EXPECT_STREQ(dest, "kept");
  EXPECT_EQ(HDD_TAP_GetCurrentDir(nullptr), 0);
}

TEST_F(Stack, TheRunningTapsIndexIsReadAtEachUse) {
  TapFolderRecord other = {0, "/mnt/hd/DataFiles"};
  emulator.taskTable()[5].currentFolder = &other;
  char dest[TAPDIR_MAX];
  HDD_TAP_GetCurrentDir(dest);
  EXPECT_STREQ(dest, "/ProgramFiles");
  *emulator.currentTaskIndex() = 5;
  HDD_TAP_GetCurrentDir(dest);
  EXPECT_STREQ(dest, "/DataFiles");
}

TEST(StackWithoutTaskTable, EveryPushFailsAndFolderChangesStillWork) {
  auto options = test::Options();
  options.without = {"_tapTask"};
  emu::Emulator emulator(options);
  emulator.Start(test::IdleInit);
  char dest[TAPDIR_MAX] = "x";
  EXPECT_EQ(HDD_TAP_GetCurrentDir(dest), -3);
  EXPECT_STREQ(dest, "");
  EXPECT_EQ(HDD_TAP_GetCurrentDir(nullptr), -3);
  EXPECT_EQ(HDD_TAP_PushDir(), 0);
  EXPECT_EQ(HDD_TAP_PopDir(), 0);
  EXPECT_EQ(HDD_ChangeDir("/DataFiles"), 1);
}

TEST(AbsolutePath, CopiesTheFirmwarePathOrRefuses) {
  std::string tooLong = "/mnt/hd/" + std::string(ABSPATH_MAX, 'x');
  TapFileEntry entry = {{}, "/mnt/hd/DataFiles/a.rec.inf"};
  TapFileEntry noPath = {{}, nullptr};
  TapFileEntry longPath = {{}, tooLong.c_str()};
  TapFileRecord record = {};
  char dest[ABSPATH_MAX];

  EXPECT_EQ(HDD_GetAbsolutePathByTypeFile(nullptr, dest), 0);
  EXPECT_STREQ(dest, "");
  EXPECT_EQ(HDD_GetAbsolutePathByTypeFile(&record, nullptr), 0);
  EXPECT_EQ(HDD_GetAbsolutePathByTypeFile(&record, dest), 0);
  record.entry = &noPath;
  EXPECT_EQ(HDD_GetAbsolutePathByTypeFile(&record, dest), 0);
  record.entry = &longPath;
  EXPECT_EQ(HDD_GetAbsolutePathByTypeFile(&record, dest), 0);
  EXPECT_STREQ(dest, "");
  record.entry = &entry;
  EXPECT_EQ(HDD_GetAbsolutePathByTypeFile(&record, dest), 1);
  EXPECT_STREQ(dest, "/mnt/hd/DataFiles/a.rec.inf");
}

}  // namespace
