// The log file, the network terminals and the time stamps.
#include <gtest/gtest.h>

#include "debug/debug.h"
#include "hdd/hdd.h"
#include "support.h"

namespace {

// A Modified Julian Date: 2026-01-01 is day 61041, and 355 days later is 2026-12-22. The stamps
// expected below all follow from it.
constexpr uint16_t kMjd = 61396;  // 2026-12-22
const char kLog[] = "/ProgramFiles/Settings/Kornex.log";

// The numbers in pts are the terminals that open; opening any other number under /dev/pts fails.
emu::Options WithTerminals(std::set<int> pts) {
  auto options = test::Options();
  options.pts = std::move(pts);
  return options;
}

// Each test gets its own emulator with terminal 0 and no log file yet. The clock is set after the
// start, so stamps read 02:05:09 until a test waits.
struct Log : ::testing::Test {
  emu::Emulator emulator{WithTerminals({0})};
  void SetUp() override {
    emulator.Start(test::IdleInit);
    emulator.SetClock(kMjd, 2, 5, 9);
  }
  // The placeholder keeps a log that was never created distinct from an empty one.
  std::string File() { return emulator.disk().ReadFile(kLog).value_or("<missing>"); }
};

TEST_F(Log, LinesAreAppendedToTheFileAndEchoedByteForByte) {
  LogEntryKornexPrintf(1, "%s", "abc");
  EXPECT_EQ(File(), "2026-12-22 02:05:09 abc\r\n");
  // The echo has its own layout: two spaces and a tag after the stamp, a bare line feed instead of
  // CR LF, and the terminating zero sent along. That zero is appended as a char because a literal
  // would end at it.
  EXPECT_EQ(emulator.terminals()[0], std::string("2026-12-22 02:05:09  KORNEX - abc\n") + '\0');

  emulator.Wait(100);  // one second
  LogEntryKornexPrintf(0, "n=%d", 7);
  EXPECT_EQ(File(), "2026-12-22 02:05:09 abc\r\n2026-12-22 02:05:10 n=7\r\n");
  // Still the first echo alone: 19 for the stamp, 2 spaces, 9 for the tag, 3 for the text, the
  // line feed and the zero.
  EXPECT_EQ(emulator.terminals()[0].size(), 35u);  // no echo asked for
}

// The limit covers the message only. Stamp and line end come on top, so the line in the file has
// 20 + 511 + 2 characters.
TEST_F(Log, LongMessagesAreCutTo511Characters) {
  std::string message(600, 'x');
  LogEntryKornexPrintf(1, "%s", message.c_str());
  std::string cut(511, 'x');
  EXPECT_EQ(File(), "2026-12-22 02:05:09 " + cut + "\r\n");
  EXPECT_EQ(emulator.terminals()[0], "2026-12-22 02:05:09  KORNEX - " + cut + "\n" + '\0');
}

TEST_F(Log, TheFolderIsKeptAndTheSettingsFolderMadeWhenMissing) {
  for (bool settings : {false, true}) {
    if (settings) emulator.disk().MakeFolders("/ProgramFiles/Settings");
    emulator.disk().MakeFolders("/DataFiles/Films");
    ASSERT_EQ(HDD_ChangeDir("/DataFiles/Films"), 1);
    LogEntryKornexPrintf(0, "x");
    EXPECT_EQ(emulator.currentFolder(), "/DataFiles/Films") << settings;
    EXPECT_EQ(TAPDirStackDepth, -1);
    EXPECT_TRUE(emulator.disk().IsFile(kLog)) << settings;
  }
  // Both passes share one emulator and the clock stands still, so the second pass appends an
  // identical line.
  EXPECT_EQ(File(), "2026-12-22 02:05:09 x\r\n2026-12-22 02:05:09 x\r\n");
}

TEST_F(Log, ANullFormatTouchesNothing) {
  // An equal count afterwards shows that the call returned before making any traced host call.
  size_t calls = emulator.trace().calls().size();
  LogEntryKornexPrintf(1, nullptr);
  EXPECT_EQ(emulator.trace().calls().size(), calls);
  EXPECT_FALSE(emulator.disk().IsFile(kLog));
}

TEST_F(Log, ALogThatCannotBeOpenedStillEchoes) {
  emulator.disk().MakeFolders(kLog);  // a folder where the file should be
  LogEntryKornexPrintf(1, "lost");
  EXPECT_EQ(emulator.terminals()[0], std::string("2026-12-22 02:05:09  KORNEX - lost\n") + '\0');
  // The current folder is put back on the failure path too.
  EXPECT_EQ(emulator.currentFolder(), "/ProgramFiles");
}

TEST(Terminals, TextGoesToTheFirstTerminalThatOpens) {
  const struct {
    std::set<int> pts;
    int expected;  // -1: none
    size_t opens;
  } cases[] = {
      {{1}, 1, 2},                                                   // "/dev/pts/0" fails, 1 opens
      {{0, 1}, 0, 1}, {{19}, 19, 20}, {{}, -1, 20}, {{20}, -1, 20},  // only 0 to 19 are tried
  };
  // A terminal that opens ends the search, so n costs n + 1 opens. Terminal 19 and no terminal
  // both cost 20; only the text received tells them apart.
  for (const auto& c : cases) {
    emu::Emulator emulator(WithTerminals(c.pts));
    emulator.Start(test::IdleInit);
    PrintNet("hello");
    auto opens = test::CallArgs(emulator, "open");
    ASSERT_EQ(opens.size(), c.opens);
    EXPECT_EQ(opens[0], (std::vector<std::string>{"/dev/pts/0", "2"}));
    EXPECT_EQ(opens.back()[0], "/dev/pts/" + std::to_string(c.opens - 1));
    std::map<int, std::string> expected;
    if (c.expected >= 0) expected[c.expected] = std::string("hello") + '\0';
    // Comparing the whole map also proves that no other terminal got the text.
    EXPECT_EQ(emulator.terminals(), expected);
    EXPECT_EQ(emulator.trace().Named("close").size(), c.expected >= 0 ? 1u : 0u);
  }
}

TEST(Allocation, AFailureIsReportedOnTheTerminalsWhenTheCallerIsNamed) {
  emu::Emulator emulator(WithTerminals({0}));
  emulator.Start(test::IdleInit);
  // Only requests of exactly 5000 bytes fail, so the 100 byte block below still succeeds.
  emulator.failAlloc = [](uint32_t size) { return size == 5000; };

  void* block = TAP_MemAlloc_Chk("LoadFirmwareDat", 100);
  EXPECT_NE(block, nullptr);
  TAP_MemFree(block);
  // Without a caller's name the failure is silent, and the null result is the only sign of it.
  EXPECT_EQ(TAP_MemAlloc_Chk(nullptr, 5000), nullptr);
  EXPECT_TRUE(emulator.terminals().empty());

  EXPECT_EQ(TAP_MemAlloc_Chk("LoadFirmwareDat", 5000), nullptr);
  EXPECT_EQ(emulator.terminals()[0],
            std::string("TAP_MemAlloc_Chk Warning: TAP_MemAlloc(5000) returned NULL pointer @ "
                        "LoadFirmwareDat\n") +
                '\0');
  EXPECT_FALSE(emulator.disk().IsFile(kLog));  // terminals only

  // A caller's name of any length is cut so that the warning fits its buffer.
  emulator.terminals().clear();
  std::string name(3000, 'n');
  TAP_MemAlloc_Chk(name.c_str(), 5000);
  std::string line = emulator.terminals()[0];
  // 255 characters of the name survive, and the line feed still follows them.
  EXPECT_EQ(line, "TAP_MemAlloc_Chk Warning: TAP_MemAlloc(5000) returned NULL pointer @ " +
                      std::string(255, 'n') + "\n" + '\0');
}

TEST(Time, NowPacksTheDateAndTime) {
  emu::Emulator emulator(test::Options());
  emulator.Start(test::IdleInit);
  emulator.SetClock(kMjd, 2, 5, 9);
  uint8_t second = 0;
  // Day in the upper 16 bits, hour in bits 8 to 15, minute in the low 8. Seconds do not fit and
  // come back through the pointer, which may be null.
  EXPECT_EQ(Now(&second), uint32_t(kMjd) << 16 | 2 << 8 | 5);
  EXPECT_EQ(second, 9);
  EXPECT_EQ(Now(nullptr), uint32_t(kMjd) << 16 | 2 << 8 | 5);
}

TEST(Time, TimeFormatPrintsEachCode) {
  emu::Emulator emulator(test::Options());
  emulator.Start(test::IdleInit);
  const uint32_t at = uint32_t(kMjd) << 16 | 2 << 8 | 5;
  const struct {
    uint32_t dateTime, sec;
    int format;
    const char* expected;
  } cases[] = {
      {at, 9, 0, ""},
      {at, 9, 1, "02:05"},
      {at, 9, 2, "02:05:09"},
      {at, 9, 3, "2026-12-22"},
      {at, 9, 4, "2026-12-22 02:05"},
      {at, 9, 5, "2026-12-22 02:05:09"},
      {at, 9, 6, "20261222_0205"},
      {at, 9, 7, ""},
      {at, 9, 255, ""},
      {at, 9, -1, ""},
      {at, 0x109, 2, "02:05:09"},  // only the low 8 bits of the seconds
      {2 << 8 | 5, 9, 5, "0000-00-00 02:05:09"},
      {0xFFFFFFFF, 255, 5, "2038-04-22 255:255:255"},  // the widest: fits with the log's space
  };
  for (const auto& c : cases) {
    // This compares pointers: the result is the shared buffer itself, so the next call overwrites
    // it.
    EXPECT_EQ(TimeFormat(c.dateTime, c.sec, c.format), sTimeStamp);
    // Codes outside 1 to 6 leave an empty text. Fields are not range checked: an hour of 255
    // prints as three digits, which makes 22 characters the longest stamp here.
    EXPECT_STREQ(sTimeStamp, c.expected) << c.format;
  }
}

}  // namespace
