// The emulator's host services as a TAP sees them.
#include <gtest/gtest.h>

#include <algorithm>

#include "firmware/firmware.h"
#include "support.h"

namespace {

// Calls the TAP_ functions straight from the test, as a TAP would, and compares their results with
// the emulator's own view of its disk, screen, clock and allocations. The fixture starts an
// emulator on an idle TAP; tests that need other options, a recording handler or several emulators
// in turn build their own. The TAP_ calls name no emulator, so a test keeps just one alive at a
// time.
struct Host : ::testing::Test {
  emu::Emulator emulator{test::Options()};
  void SetUp() override { emulator.Start(test::IdleInit); }
};

TEST_F(Host, ClockAndCalendar) {
  uint16_t mjd, year;
  uint8_t hour, minute, second, month, day, weekDay;
  emulator.SetClock(61396, 23, 59, 59);
  emulator.Wait(150);  // 1.5 s: past midnight
  TAP_GetTime(&mjd, &hour, &minute, &second);
  EXPECT_EQ(mjd, 61397);
  // The three are packed into one number, so one comparison with 0 covers them: 23:59:59 and 1.5 s
  // more is 00:00:00 of the next day.
  EXPECT_EQ(hour * 10000 + minute * 100 + second, 0);
  const struct {
    uint16_t mjd, year;
    uint8_t month, day, weekDay;
  } dates[] = {{61396, 2026, 12, 22, 1}, {51544, 2000, 1, 1, 5}, {15079, 1900, 3, 1, 3}};
  // Weekdays count from Monday as 0: 1 January 2000, a Saturday, gives 5. The date is compared as
  // one number, such as 20000101.
  for (const auto& d : dates) {
    TAP_ExtractMjd(d.mjd, &year, &month, &day, &weekDay);
    EXPECT_EQ(year * 10000 + month * 100 + day, d.year * 10000 + d.month * 100 + d.day) << d.mjd;
    EXPECT_EQ(weekDay, d.weekDay) << d.mjd;
  }
}

TEST_F(Host, StateIsNormalUnlessExitNormalIsInForce) {
  uint32_t state, subState;
  TAP_GetState(&state, &subState);
  EXPECT_EQ(state * 100 + subState, 31u);
  TAP_ExitNormal();
  TAP_GetState(&state, &subState);
  EXPECT_NE(state * 100 + subState, 31u);
  TAP_EnterNormal();
  TAP_GetState(&state, &subState);
  EXPECT_EQ(state * 100 + subState, 31u);
}

TEST_F(Host, AllocationsCanBeMadeToFail) {
  // The hook sees the size asked for, and true refuses it: 1001 bytes fail and 1000 pass. The
  // refused request leaves no entry, so one allocation is counted afterwards.
  emulator.failAlloc = [](uint32_t size) { return size > 1000; };
  EXPECT_EQ(TAP_MemAlloc(1001), nullptr);
  void* block = TAP_MemAlloc(1000);
  ASSERT_NE(block, nullptr);
  EXPECT_EQ(emulator.allocations().size(), 1u);
  EXPECT_EQ(TAP_MemFree(block), 1);
  EXPECT_TRUE(emulator.allocations().empty());
}

// The pixels of a deleted region serve later regions, of this screen or the next one made: every
// new region starts transparent all the same.
TEST(HostScreen, ANewRegionStartsTransparentAfterOthersWereDrawnAndDeleted) {
  for (int screen = 0; screen < 2; screen++) {
    emu::Emulator emulator(test::Options());
    emulator.Start(test::IdleInit);
    // 360 x 155 comes back after a smaller region, so pixels of the same size can be handed out
    // again; the last region covers the whole screen.
    for (auto [width, height] : {std::pair{360, 155}, {100, 20}, {360, 155}, {720, 576}}) {
      int region = TAP_Osd_Create(0, 0, width, height, 0, 0);
      ASSERT_GE(region, 0);
      const auto& pixels = emulator.screen().Find(region)->pixels;
      ASSERT_EQ(pixels.size(), size_t(width) * size_t(height));
      EXPECT_EQ(std::count(pixels.begin(), pixels.end(), 0u), std::ptrdiff_t(pixels.size()));
      // Opaque white leaves no pixel at 0, so anything carried over into a later region would show
      // up in its count of transparent pixels.
      TAP_Osd_FillBox(uint16_t(region), 0, 0, width, height, 0xFFFFFFFF);
      if (width != 720) TAP_Osd_Delete(uint16_t(region));  // the screen's end keeps the last
    }
  }
}

TEST(HostFailures, CallsFailAsTheFirmwareFailsThemAtTheirNthCallOrAtEvery) {
  emu::Options options = test::Options();
  // The numbers say which calls of a function fail, counted from 1, and 0 means every call. With
  // {1, 3} the first and third folder changes fail and the second works.
  options.fail = {{"TAP_Hdd_Fopen", {2}},        {"TAP_Hdd_Fwrite", {0}}, {"TAP_Hdd_Fread", {0}},
                  {"TAP_Hdd_ChangeDir", {1, 3}}, {"TAP_Hdd_Create", {0}}, {"TAP_Hdd_Delete", {0}},
                  {"TAP_MemAlloc", {1}}};
  emu::Emulator emulator(options);
  emulator.Start(test::IdleInit);
  // Written through the disk itself, not through the TAP_ calls, so the failures set above do not
  // touch it.
  ASSERT_TRUE(emulator.disk().WriteFile("/ProgramFiles/a.txt", "abc"));

  TapFile* first = TAP_Hdd_Fopen("a.txt");
  EXPECT_NE(first, nullptr);
  EXPECT_EQ(TAP_Hdd_Fopen("a.txt"), nullptr);
  TapFile* third = TAP_Hdd_Fopen("a.txt");
  EXPECT_NE(third, nullptr);
  char buffer[4] = {};
  EXPECT_EQ(TAP_Hdd_Fread(buffer, 3, 1, first), 0u);
  EXPECT_EQ(TAP_Hdd_Fwrite("xyz", 3, 1, first), 0u);
  TAP_Hdd_Fclose(first);
  TAP_Hdd_Fclose(third);
  EXPECT_EQ(emulator.disk().ReadFile("/ProgramFiles/a.txt"), "abc");

  // A nonzero result is a failure here. The current folder is read after the first and third call
  // to show that a failed change leaves it as it was.
  EXPECT_NE(TAP_Hdd_ChangeDir("/DataFiles"), 0);
  EXPECT_EQ(emulator.currentFolder(), "/ProgramFiles");
  EXPECT_EQ(TAP_Hdd_ChangeDir("/DataFiles"), 0);
  EXPECT_NE(TAP_Hdd_ChangeDir("/ProgramFiles"), 0);
  EXPECT_EQ(emulator.currentFolder(), "/DataFiles");

  // The names are relative, so they would land in /DataFiles, the folder the second change set.
  // Both calls return 1, and the disk shows that nothing was made.
  EXPECT_EQ(TAP_Hdd_Create("new", ATTR_FOLDER), 1);
  EXPECT_EQ(TAP_Hdd_Create("new.txt", ATTR_NORMAL), 1);
  EXPECT_FALSE(emulator.disk().IsFolder("/DataFiles/new"));
  EXPECT_FALSE(emulator.disk().IsFile("/DataFiles/new.txt"));
  EXPECT_EQ(TAP_Hdd_Delete("/ProgramFiles/a.txt"), 1);
  EXPECT_TRUE(emulator.disk().IsFile("/ProgramFiles/a.txt"));

  EXPECT_EQ(TAP_MemAlloc(16), nullptr);
  void* block = TAP_MemAlloc(16);
  EXPECT_NE(block, nullptr);
  TAP_MemFree(block);
}

// Shared by the handler and the tests, since a plain function has no other place to put what it
// receives. It outlives each emulator, so it must be cleared before each run.
std::vector<std::array<uint32_t, 3>> events;
uint32_t Record(uint16_t event, uint32_t param1, uint32_t param2) {
  events.push_back({event, param1, param2});
  return param1;
}
int RecordingInit(TapRegistration* registration) {
  registration->main = test::IdleMain;
  registration->eventHandler = Record;
  return 0;
}

TEST(HostEvents, GeneratedEventsGoThroughTheTaskEntryBeforeTheNextIdleEvent) {
  events.clear();
  emu::Emulator emulator(test::Options());
  emulator.Start(RecordingInit);
  TAP_GenerateEvent(EVT_KEY, 0x1003C, 0x1003C);
  EXPECT_TRUE(events.empty());
  // Generating the event only queued it. Over two ticks it is delivered first, followed by one
  // idle event for each tick.
  emulator.Wait(2);
  using E = std::array<uint32_t, 3>;
  EXPECT_EQ(events,
            (std::vector<E>{{EVT_KEY, 0x1003C, 0x1003C}, {EVT_IDLE, 0, 0}, {EVT_IDLE, 0, 0}}));
  // A hook installed in the task entry receives every event.
  emulator.task().eventHandler = [](uint16_t, uint32_t, uint32_t) { return 0u; };
  // Record would return the key code, so a result of 0 shows that the hook replaced it in the task
  // entry.
  EXPECT_EQ(emulator.Key(0x10001), 0u);
}

// A busy firmware holds back every event, the TAP's own among them, while the clock and a growing
// recording go on as they do in a wait: the next idle event sees where a wait would have left them.
TEST(HostEvents, ABusyFirmwareDeliversNothingWhileTheClockAndThePlaybackGoOn) {
  TapPlayInfo busy{}, waited{};
  // Both rounds cover 50 ticks from the same start: 49 busy and 1 waited, then 50 waited. Their
  // play information must agree at the end.
  for (bool isBusy : {true, false}) {
    events.clear();
    emu::Emulator emulator(test::Options());
    emulator.disk().MakeSparseFile("/DataFiles/a.rec", 100LL * emulator.options().blockSize);
    emulator.Start(RecordingInit);
    ASSERT_TRUE(emulator.Play({"/DataFiles/a.rec", 10, 2, 3, false, false}));
    uint32_t tick = emulator.tick();
    TAP_GenerateEvent(EVT_KEY, 0x10001, 0x10001);
    if (isBusy) {
      emulator.Busy(49);
      EXPECT_TRUE(events.empty());
      EXPECT_EQ(emulator.tick(), tick + 49);
      emulator.Wait(1);
      using E = std::array<uint32_t, 3>;
      EXPECT_EQ(events, (std::vector<E>{{EVT_KEY, 0x10001, 0x10001}, {EVT_IDLE, 0, 0}}));
    } else {
      emulator.Wait(50);
    }
    TAP_Hdd_GetPlayInfo(isBusy ? &busy : &waited);
  }
  // Playback started at block 10, so this rules out two runs that agree only because neither
  // moved.
  EXPECT_GT(busy.currentBlock, 10u);
  EXPECT_EQ(busy.currentBlock, waited.currentBlock);
  EXPECT_EQ(busy.totalBlock, waited.totalBlock);
}

TEST(HostFirmware, SymbolsAreFoundByNameUnlessLeftOut) {
  {
    // The inner block ends this emulator before the next one starts with other options.
    emu::Emulator emulator(test::Options());
    EXPECT_EQ(TryResolve("_tapTask"), emulator.taskTable());
    EXPECT_EQ(TryResolve("_curTapTask"), emulator.currentTaskIndex());
    EXPECT_EQ(TryResolve("_osdInfo"), emulator.osdTable());
    EXPECT_NE(TryResolve("_Z20ApplHdd_SelectFolderPvPKc"), nullptr);
    EXPECT_EQ(TryResolve("_Z26Appl_ConvertToValidUTF8StrPhi"), nullptr);  // not a UTF-8 firmware
    EXPECT_EQ(TryResolve("no_such_symbol"), nullptr);
  }
  auto options = test::Options();
  // A name left out is missing for TryResolve and for the FIS_ function that looks it up, while
  // the other symbols stay. The utf8 option adds the converter that was absent above.
  options.without = {"_tapTask"};
  options.utf8 = true;
  emu::Emulator emulator(options);
  EXPECT_EQ(TryResolve("_tapTask"), nullptr);
  EXPECT_EQ(FIS_vTAPTable(), nullptr);
  EXPECT_NE(FIS_vCurTapTask(), nullptr);
  EXPECT_NE(FIS_fwAppl_ConvertToValidUTF8Str(), nullptr);
}

}  // namespace
