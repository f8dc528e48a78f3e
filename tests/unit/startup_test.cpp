// Registration and start-up of the plug-in.
#include <gtest/gtest.h>

#include "app/Tobrin.h"
#include "core/model_table.h"
#include "firmware/firmware.h"
#include "plugin_state.h"
#include "support.h"

extern "C" int __TAP_Init_(TapRegistration* registration);

namespace {

TEST(Registration, WritesExactlyTheTwoPointerSlots) {
  // The two pointers behind the slots are a guard: a registration that wrote more than its two
  // fields would change them.
  struct {
    TapRegistration slots;
    void* after[2];
  } record;
  memset(&record, 0xA5, sizeof record);
  EXPECT_EQ(__TAP_Init_(&record.slots), 0);
  EXPECT_EQ(record.slots.main, &TAP_Main);
  EXPECT_EQ(record.slots.eventHandler, &TAP_EventHandler);
  // UINTPTR_MAX / 255 is 0x01 in every byte, so times 0xA5 it is the memset pattern at either
  // pointer width: 0xA5A5A5A5 with 32 bits.
  for (void* slot : record.after)
    EXPECT_EQ(reinterpret_cast<uintptr_t>(slot), UINTPTR_MAX / 255 * 0xA5);
}

TEST(StartUp, LanguageIsGermanOnlyForTwo) {
  for (auto [system, expected] : {std::pair{0u, 0}, {1u, 0}, {2u, 2}, {3u, 0}}) {
    // Each receiver starts the plug-in afresh: its firmware addresses belong to the last one.
    test::LoadedPlugin().Restore();
    auto options = test::Options();
    options.language = system;
    emu::Emulator emulator(options);
    emulator.Start(test::IdleInit);
    // No row expects -1, so a TAP_Main that left the language alone would fail all four.
    lang = -1;
    TAP_Main();
    EXPECT_EQ(lang, expected) << system;
  }
}

TEST(StartUp, CreatesTheSettingsFolderAndStaysResident) {
  emu::Emulator emulator(test::Options());
  // Start-up has to empty this name, which shows only if it is not empty before.
  LastAbsFileName[0] = 'x';
  emulator.Start(__TAP_Init_);
  EXPECT_TRUE(emulator.loaded());
  EXPECT_TRUE(emulator.disk().IsFolder("/ProgramFiles/Settings/Tobrin"));
  EXPECT_EQ(emulator.currentFolder(), "/ProgramFiles/Settings/Tobrin");
  EXPECT_EQ(LastAbsFileName[0], '\0');
  EXPECT_EQ(Startkey, 0x10049u);  // no model table: not a "CRP-2401CI+"
  EXPECT_EQ(Delkey, 0x10026u);
  // The key translation stands in front of the handler and passes keys on.
  EXPECT_EQ(emulator.task().eventHandler, &KeyTranslateHook);
  EXPECT_EQ(Original_TAP_EventHandler, &TAP_EventHandler);
  EXPECT_EQ(emulator.Key(0x10001), 0x10001u);
}

TEST(StartUp, TheModelTableGivesTheQuickStartKeyAndTheRemoteType) {
  auto options = test::Options();
  // The same number as the table's row below: start-up finds its model by it.
  options.systemId = 22010;
  emu::Emulator emulator(options);
  // The table must be on the disk before Start, because the keys and the remote type are set
  // during start-up.
  ASSERT_TRUE(emulator.disk().WriteFile("/ProgramFiles/Settings/FirmwareTMS.dat",
                                        emu::EncodeModelTable({{22010, "CRP-2401CI+", 2}})));
  emulator.Start(__TAP_Init_);
  EXPECT_EQ(Startkey, 0x1003Eu);
  EXPECT_EQ(RemoteType, 2);
  ASSERT_EQ(emulator.allocations().size(), 1u);  // the table is the only block kept
  EXPECT_EQ(emulator.allocations().begin()->first, FWDATBin);
  // Freed while the emulator that handed out the block still exists; the pointer is then cleared
  // so that nothing uses the block again.
  TAP_MemFree(FWDATBin);
  FWDATBin = nullptr;
  RemoteType = 1;
  Startkey = 0x10049;
}

TEST(StartUp, LeavesExistingFoldersAlone) {
  emu::Emulator emulator(test::Options());
  emulator.disk().MakeFolders("/ProgramFiles/Settings/Tobrin");
  emulator.Start(__TAP_Init_);
  EXPECT_TRUE(emulator.trace().Named("TAP_Hdd_Create").size() <= 1);  // tb.ini at most
  // A folder would be created with another attribute, so the one call allowed can only make a
  // plain file.
  for (const emu::Call* call : emulator.trace().Named("TAP_Hdd_Create"))
    EXPECT_EQ(call->args[1].number, ATTR_NORMAL);
}

TEST(StartUp, WithoutTheTaskTableTheHandlerIsCalledDirectly) {
  auto options = test::Options();
  options.without = {"_tapTask", "_curTapTask"};
  emu::Emulator emulator(options);
  emulator.Start(__TAP_Init_);
  EXPECT_EQ(emulator.task().eventHandler, &TAP_EventHandler);
  // Null shows that no hook was put in; the key below still comes back, now straight from the
  // handler.
  EXPECT_EQ(Original_TAP_EventHandler, nullptr);
  EXPECT_EQ(emulator.Key(0x10001), 0x10001u);
}

TEST(StartUp, EveryEventAsksForTheHostStateFirst) {
  emu::Emulator emulator(test::Options());
  emulator.Start(__TAP_Init_);
  // Drops the calls of start-up, so that the front of the trace is the first call of the event
  // itself.
  emulator.trace().Clear();
  EXPECT_EQ(emulator.Deliver(0x1234, 77, 5), 77u);
  ASSERT_FALSE(emulator.trace().calls().empty());
  EXPECT_EQ(emulator.trace().calls().front().name, "TAP_GetState");
}

}  // namespace
