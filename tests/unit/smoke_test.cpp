/*
 * Loads the host build of the plug-in and expects its settings folder afterwards.
 */
#include <gtest/gtest.h>

#include "support.h"

TEST(Smoke, LoadsTheHostTap) {
  emu::Emulator emulator(test::Options());
  std::string error;
  ASSERT_TRUE(emulator.Load(test::HostTap(), &error)) << error;
  EXPECT_TRUE(emulator.disk().IsFolder("/ProgramFiles/Settings/Tobrin"));
}
