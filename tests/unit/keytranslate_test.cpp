// The key translation in front of the event handler.
#include <gtest/gtest.h>

#include "firmware/firmware.h"

namespace {

// The param1 of the latest Handler call, so a test can tell what the hook handed on from what the
// hook returned.
uint32_t seen;
uint32_t answer;
// Stands in for the plug-in's own event handler. A key returns the preset answer; other events
// return param1 + param2, so a change to either parameter shows in the result.
uint32_t Handler(uint16_t event, uint32_t param1, uint32_t param2) {
  seen = param1;
  return event == EVT_KEY ? answer : param1 + param2;
}

TEST(KeyTranslateHook, TranslatesForRemoteTypeTwoAndKeepsTheFlags) {
  Original_TAP_EventHandler = Handler;
  // Bit 17 lies above the bits that tell the keys apart: 0x1004A with it is 0x3004A and must
  // arrive as 0x30026.
  const uint32_t flag = 1u << 17;
  // Each key is mapped once, not repeatedly: 0x1004A gives 0x10026 and stops there, although
  // 0x10026 itself maps to 0x10046.
  const struct {
    int32_t remote;
    uint32_t received, handled;
  } cases[] = {
      {2, 0x1004A | flag, 0x10026 | flag},
      {2, 0x10024, 0x10048},
      {2, 0x10025, 0x10045},
      {2, 0x10026, 0x10046},
      {2, 0x1003E, 0x10049},
      {2, 0x1003F, 0x10047},
      {2, 0x10045, 0x10044},
      {2, 0x10047, 0x1003F},
      {2, 0x10048, 0x10024},
      {2, 0x10049, 0x10025},
      {2, 0x10046, 0x10046},
      {2, 0x10044, 0x10044},
      {1, 0x1004A, 0x1004A},
      {1, 0x10024 | flag, 0x10024 | flag},
      // Only type 2 translates.
      {0, 0x1004A, 0x1004A},
      {3, 0x10024, 0x10024},
  };
  for (const auto& c : cases) {
    RemoteType = c.remote;
    answer = 99;  // passed on: the firmware gets the key as it sent it
    EXPECT_EQ(KeyTranslateHook(EVT_KEY, c.received, 0), c.received) << std::hex << c.received;
    EXPECT_EQ(seen, c.handled) << std::hex << c.received;
    // A handler that returns 0 has used up the key, and the hook must return that 0 rather than
    // the key.
    answer = 0;
    EXPECT_EQ(KeyTranslateHook(EVT_KEY, c.received, 0), 0u);
  }
}

TEST(KeyTranslateHook, OtherEventsPassThroughUnchanged) {
  Original_TAP_EventHandler = Handler;
  RemoteType = 2;
  // 0x1004A is a key that type 2 would translate, so the sum 0x1004A + 3 shows that the event type
  // is checked first.
  EXPECT_EQ(KeyTranslateHook(EVT_IDLE, 0x1004A, 3), 0x1004Du);
  EXPECT_EQ(seen, 0x1004Au);
}

}  // namespace
